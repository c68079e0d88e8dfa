#!/usr/bin/env bash
# expect_named_failure.sh <text> <program> [arguments...]
# Passes when the program fails and its output names <text>.
set -u
text=$1
shift
output=$("$@" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "expected a failure, but the program passed:"; echo "$output"; exit 1
fi
if ! grep -qF -- "$text" <<<"$output"; then
  echo "the failure does not name \"$text\":"; echo "$output"; exit 1
fi
echo "failed as expected, naming \"$text\""
