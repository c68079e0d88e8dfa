#!/usr/bin/env bash
# expect_skips_listed.sh <reason> <program> [arguments...]
# Runs the test program with VD_TEST_SKIP_LOG set (outside CI, where a
# missing tool skips): passes when it skipped cases and the list names each
# of them once, as "<program>: <Suite.Case>: <reason>", and nothing else.
set -u
reason=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
output=$(env -u CI VD_TEST_SKIP_LOG="$log" "$@" 2>&1)
program=$(basename "$1")
# GoogleTest's own list of the cases it skipped.
skipped=$(sed -n 's/^\[  SKIPPED \] \([^ ]*\)$/\1/p' <<<"$output" | sort)
if [ -z "$skipped" ]; then
  echo "the program skipped nothing:"; echo "$output"; exit 1
fi
expected=$(sed "s|.*|$program: &: $reason|" <<<"$skipped")
listed=$(sort "$log")
if [ "$listed" != "$expected" ]; then
  echo "the skip list holds:"; echo "$listed"; echo "expected:"; echo "$expected"; exit 1
fi
echo "each of the $(wc -l <<<"$skipped") skipped cases is listed with its reason"
