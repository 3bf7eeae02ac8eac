#!/bin/sh
# tools/check.sh, the driver of make check: its summary line per stage, the
# verdict line CI reads, and its exit status. Its ctest stage runs here on
# small fake build folders whose only tests are true and false.
#   sh tests/tools/check_driver_test.sh ROOT
set -u
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name | tests of the fake build | exit status | summary line (a pattern) | verdict line
while IFS='|' read -r name tests want_status want_line want_verdict; do
  dir=$tmp/$name
  mkdir -p "$dir"
  : >"$dir/CTestTestfile.cmake"
  for t in $tests; do
    echo "add_test($t-$(wc -l <"$dir/CTestTestfile.cmake") /bin/$t)" >>"$dir/CTestTestfile.cmake"
  done
  BUILD=$dir sh "$root/tools/check.sh" ctest >"$tmp/out" 2>&1
  status=$?
  [ "$status" -eq "$want_status" ] || fail "$name: exit status $status, wanted $want_status"
  grep -q -x -e "$want_line" "$tmp/out" || { fail "$name: no summary line like '$want_line' in:"; cat "$tmp/out"; }
  [ "$(tail -n 1 "$tmp/out")" = "$want_verdict" ] || fail "$name: last line '$(tail -n 1 "$tmp/out")', wanted '$want_verdict'"
  [ -s "$dir/check-logs/ctest.log" ] || fail "$name: no log of the stage"
done <<EOF
pass|true true|0|  ctest       passed  2 of 2 tests passed ([0-9]* s)|check: 1 passed, 0 failed
fail|true false|1|  ctest       FAILED  1 of 2 tests passed; log: $tmp/fail/check-logs/ctest.log ([0-9]* s)|check: 0 passed, 1 failed
none||1|  ctest       FAILED  no test ran; log: $tmp/none/check-logs/ctest.log ([0-9]* s)|check: 0 passed, 1 failed
EOF

# A failed stage does not stop the next one, and the verdict counts both.
mkdir -p "$tmp/two"
echo "add_test(no /bin/false)" >"$tmp/two/CTestTestfile.cmake"
BUILD=$tmp/two sh "$root/tools/check.sh" ctest ctest >"$tmp/out" 2>&1 && fail "two failed stages: exit status 0"
[ "$(grep -c '^  ctest       FAILED' "$tmp/out")" -eq 2 ] || fail "two failed stages: not two summary lines"
[ "$(tail -n 1 "$tmp/out")" = "check: 0 passed, 2 failed" ] || fail "two failed stages: verdict '$(tail -n 1 "$tmp/out")'"

# An unknown stage is refused by name before anything runs.
if sh "$root/tools/check.sh" ctest tsetc >"$tmp/out" 2>&1; then fail "unknown stage accepted"; fi
grep -q "unknown stage 'tsetc'" "$tmp/out" || fail "unknown stage: message '$(cat "$tmp/out")'"
grep -q '^== check' "$tmp/out" && fail "unknown stage: a stage ran"

[ "$failures" -eq 0 ] && echo "check driver: all cases passed"
exit "$failures"
