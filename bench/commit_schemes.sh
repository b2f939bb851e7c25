#!/usr/bin/env bash
# What one removal costs under each way of committing it, in the sqlite3
# shell on copies of one database: every stub deleted in a transaction of its
# own, as the stand-in's note_delete does, so that a removal reported done is
# done for good even if the process is killed right after.
#
#   bench/commit_schemes.sh           1M notes, the first 20000 stubs
#   NOTES=200000 STUBS=5000 bench/commit_schemes.sh
#
# The last line, one transaction for all, is the floor; it is not an option
# for the tool, since a kill before its commit loses removals already reported.
#
# Then the tool itself: tarnwick /r removing every stub of a file of
# TOOL_NOTES notes (default 100000, 20% stubs, with the time index) in the
# file's own journal mode, rollback journal and WAL, TOOL_RUNS times each on
# a fresh copy; the median time per stub removed and per million stubs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
NOTES=${NOTES:-1000000}
STUBS=${STUBS:-20000}
TOOL_NOTES=${TOOL_NOTES:-100000}
TOOL_RUNS=${TOOL_RUNS:-3}
BENCH_DIR=${BENCH_DIR:-/tmp/tarnwick-bench}

scripts/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target tarnwick notesdb-make >/dev/null
mkdir -p "$BENCH_DIR"
cd "$BENCH_DIR"
db=commit-$NOTES.ndb
[ -f "$db" ] || "$root/build-bench/notesdb-make" "$db" --notes "$NOTES" --stubs 10 --plain >/dev/null
ids=$(sqlite3 "$db" "SELECT note_id FROM notes WHERE deleted=1 ORDER BY note_id LIMIT $STUBS")

# scheme LABEL PRAGMAS BATCHED
scheme() {
  local label=$1 pragmas=$2 batched=$3
  cp "$db" work.ndb
  rm -f work.ndb-wal work.ndb-shm
  {
    echo "$pragmas"
    [ "$batched" = yes ] && echo "BEGIN IMMEDIATE;"
    for id in $ids; do
      if [ "$batched" = yes ]; then
        echo "DELETE FROM notes WHERE note_id=$id AND deleted=1;"
      else
        echo "BEGIN IMMEDIATE; DELETE FROM notes WHERE note_id=$id AND deleted=1; COMMIT;"
      fi
    done
    [ "$batched" = yes ] && echo "COMMIT;"
  } >script.sql
  local start end
  start=$(date +%s%N)
  sqlite3 work.ndb <script.sql >/dev/null
  end=$(date +%s%N)
  awk -v l="$label" -v ns=$((end - start)) -v n="$STUBS" \
    'BEGIN { printf "%-44s %9.1f us a stub  %8.2f s for 100k\n", l, ns / n / 1000, ns / n * 1e5 / 1e9 }'
}

echo "commit schemes, $(date -u +%Y-%m-%d), $NOTES notes, $STUBS removals, $(nproc) cores"
scheme "rollback journal, synchronous=FULL (the stand-in's)" "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;" no
scheme "rollback journal, synchronous=NORMAL" "PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL;" no
scheme "WAL, synchronous=FULL" "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;" no
scheme "WAL, synchronous=NORMAL (the stand-in's)" "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;" no
scheme "WAL, synchronous=OFF" "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;" no
scheme "one transaction for all (floor, unsafe)" "PRAGMA journal_mode=WAL;" yes
rm -f work.ndb work.ndb-wal work.ndb-shm script.sql

# The tool, removing every stub in the file's own journal mode.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
tool_db=removal-$TOOL_NOTES.ndb
[ -f "$tool_db" ] || "$root/build-bench/notesdb-make" "$tool_db" --notes "$TOOL_NOTES" --stubs 20 \
  --now 2026-12-01T12:00:00Z >/dev/null
stubs=$(sqlite3 "$tool_db" "SELECT count(*) FROM notes WHERE deleted=1")
echo "the tool: tarnwick /r, $TOOL_NOTES notes, $stubs stubs removed, median of $TOOL_RUNS"
for journal in delete wal; do
  times=()
  for ((i = 0; i < TOOL_RUNS; i++)); do
    cp "$tool_db" work.ndb
    rm -f work.ndb-wal work.ndb-shm
    sqlite3 work.ndb "PRAGMA journal_mode=$journal" >/dev/null
    start=$(date +%s%N)
    NOTES_DATA=$PWD "$root/build-bench/tarnwick" work.ndb /r >/dev/null
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  ns=$(printf '%s\n' "${times[@]}" | median)
  awk -v l="$journal" -v ns="$ns" -v n="$stubs" \
    'BEGIN { printf "%-44s %9.1f us a stub  %8.1f s a million\n", "the tool, journal mode " l, ns / n / 1000, ns / n * 1e6 / 1e9 }'
done
rm -f work.ndb work.ndb-wal work.ndb-shm work.ndb-journal
