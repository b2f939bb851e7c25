#!/usr/bin/env bash
# How long a writer waits for the tool reading the file, in each journal
# mode, and 30 ms after the tool has started another process commits one row
# with the sqlite3 shell (a 10-second timeout). Prints the writer's median
# wait over the runs and the tool's own time.
#
#   count:  the tool counts every stub (no bound, so its query reads the
#           whole table);
#   remove: the tool removes the one stub of a file with the time index
#           (/r /s:1: its query reads a few index entries), so the writer
#           waits for the integrity check made before the first removal.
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

# A stub deleted an hour before NOW, in the files of the remove rows.
STUB="INSERT OR REPLACE INTO notes VALUES (2147483646, 1, 1796122800000, 1)"

printf '%-10s %-8s %-7s %12s %12s\n' notes journal run "writer wait" "tool time"
for n in $SIZES; do
  for journal in delete wal; do
    for run in count remove; do
      if [ "$run" = count ]; then
        file=lockwait-$n-$journal.ndb
        args=()
        if [ ! -f "$file" ]; then
          "$make" "$file" --notes "$n" --now "$NOW" --plain >/dev/null
          sqlite3 "$file" "PRAGMA journal_mode=$journal" >/dev/null
        fi
      else
        file=lockwait-$n-$journal-indexed.ndb
        args=(/r /s:1)
        if [ ! -f "$file" ]; then
          "$make" "$file" --notes "$n" --now "$NOW" --stubs 0 >/dev/null
          sqlite3 "$file" "PRAGMA journal_mode=$journal" >/dev/null
        fi
      fi
      waits=()
      tools=()
      for ((i = 0; i < RUNS; i++)); do
        [ "$run" = remove ] && sqlite3 "$file" "$STUB" >/dev/null
        start=$(now_ns)
        "$tool" "$file" "${args[@]}" >/dev/null &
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
      printf '%-10s %-8s %-7s %9s ms %9s ms\n' "$n" "$journal" "$run" \
        "$(printf '%s\n' "${waits[@]}" | median)" "$(printf '%s\n' "${tools[@]}" | median)"
    done
  done
done
