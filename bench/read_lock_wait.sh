#!/usr/bin/env bash
# How long a writer waits for a count that is reading the file, in each
# journal mode: the tool counts every stub (no bound, so its query reads the
# whole table), and 30 ms after it has started another process commits one
# row with the sqlite3 shell (a 10-second timeout). Prints the writer's
# median wait over the runs and the tool's own time.
#
#   bench/read_lock_wait.sh                   1M notes, 5 runs
#   SIZES="1000000 3000000" RUNS=3 bench/read_lock_wait.sh
#   TOOL_DIR=$PWD/build bench/read_lock_wait.sh
#
# Databases are made once into $BENCH_DIR (default /tmp/tarnwick-bench) and
# kept. Figures only: nothing here fails on a slow machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

SIZES=${SIZES:-"1000000"}
RUNS=${RUNS:-5}
BENCH_DIR=${BENCH_DIR:-/tmp/tarnwick-bench}
NOW=2026-12-01T12:00:00Z

# TOOL_DIR: a build that has tarnwick and notesdb-make already (default: one
# made here, in build-bench/).
if [ -z "${TOOL_DIR:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target tarnwick notesdb-make >/dev/null
  TOOL_DIR=$root/build-bench
fi
tool=$TOOL_DIR/tarnwick
make=$TOOL_DIR/notesdb-make

mkdir -p "$BENCH_DIR"
export NOTES_DATA=$BENCH_DIR NOTES_NOW=$NOW
cd "$BENCH_DIR"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
now_ns() { date +%s%N; }

printf '%-10s %-8s %12s %12s\n' notes journal "writer wait" "tool time"
for n in $SIZES; do
  for journal in delete wal; do
    file=lockwait-$n-$journal.ndb
    if [ ! -f "$file" ]; then
      "$make" "$file" --notes "$n" --now "$NOW" --plain >/dev/null
      sqlite3 "$file" "PRAGMA journal_mode=$journal" >/dev/null
    fi
    waits=()
    tools=()
    for ((i = 0; i < RUNS; i++)); do
      start=$(now_ns)
      "$tool" "$file" >/dev/null &
      pid=$!
      sleep 0.03
      w0=$(now_ns)
      sqlite3 -cmd ".timeout 10000" "$file" \
        "INSERT INTO notes VALUES (2147483647, 1, 0, 0); DELETE FROM notes WHERE note_id = 2147483647" \
        >/dev/null
      w1=$(now_ns)
      wait "$pid"
      t1=$(now_ns)
      waits+=($(((w1 - w0) / 1000000)))
      tools+=($(((t1 - start) / 1000000)))
    done
    printf '%-10s %-8s %9s ms %9s ms\n' "$n" "$journal" \
      "$(printf '%s\n' "${waits[@]}" | median)" "$(printf '%s\n' "${tools[@]}" | median)"
  done
done
