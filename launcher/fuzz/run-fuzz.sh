#!/usr/bin/env bash
# Runs one fuzz target with its arguments, keeping the fuzzer's running log in
# a file beside the corpus, and prints the final statistics (and, on failure,
# the end of the log).
#   run-fuzz.sh <log file> <fuzzer> [libFuzzer arguments...]
set -uo pipefail
log=$1
shift
"$@" >"$log" 2>&1
status=$?
grep -E '^stat::|^Done|^INFO: Seed|==ERROR|SUMMARY' "$log"
if [ $status -ne 0 ]; then
  echo "fuzzer failed with status $status; the end of its log:"
  tail -n 60 "$log"
fi
exit $status
