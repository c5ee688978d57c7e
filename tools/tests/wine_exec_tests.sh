#!/usr/bin/env bash
# tools/wine-exec holds a GoogleTest runner to its summary: a run that ends without it, or a
# listing that names no test, fails with a line that says so, whatever the exit code; a whole run
# ends as the runner says. Run inside tools/with-wine.
#   wine_exec_tests.sh WINE_EXEC PROBE.exe
set -u
wine_exec=$1 probe=$2
said=$(mktemp)
stub=$(mktemp -d)
trap 'rm -rf "$said" "$stub"' EXIT
fail=0
# expect CODE(0|nonzero) LINE(text or "") ARGS...
expect() {
  local code=$1 line=$2
  shift 2
  "$wine_exec" "$@" >"$said" 2>&1
  local rc=$?
  if { [ "$code" = 0 ] && [ $rc != 0 ]; } || { [ "$code" = nonzero ] && [ $rc = 0 ]; }; then
    echo "wine-exec $*: exit code $rc, expected $code"; fail=1
  fi
  if [ -n "$line" ] && ! grep -qF -- "$line" "$said"; then
    echo "wine-exec $*: missing \"$line\""; fail=1
  fi
  if [ -z "$line" ] && grep -q '^wine-exec:' "$said"; then
    echo "wine-exec $*: said $(grep '^wine-exec:' "$said")"; fail=1
  fi
}
summary="without the test runner's summary"
expect 0 "" --gtest "$probe" --gtest_filter=Probe.Passes
expect nonzero "" --gtest "$probe" --gtest_filter=Probe.Fails
expect nonzero "$(basename "$probe") ended after" --gtest "$probe" --gtest_filter=Probe.EndsTheProcess
expect nonzero "with exit code 0 $summary" --gtest "$probe" --gtest_filter=Probe.EndsTheProcess
expect nonzero "with exit code 0 $summary" --gtest "$probe" --end-at-once --gtest_filter=Probe.Passes
expect 0 "" --gtest "$probe" --gtest_list_tests
expect nonzero "without listing a test" --gtest "$probe" --end-at-once --gtest_list_tests
# A program that is no test runner is not held to a runner's summary.
expect 0 "" "$probe" --end-at-once

# A start that Wine ends at once (exit code 1, nothing written, before the program could run) is
# made once more and noted; a second such end fails as any end without the summary. A stand-in
# for wine ends the first ENDS_AT_ONCE starts so.
real_wine=$(command -v wine)
cat >"$stub/wine" <<EOF
#!/bin/sh
n=\$(cat "$stub/starts" 2>/dev/null || echo 0)
echo \$((n + 1)) >"$stub/starts"
[ "\$n" -lt "\$ENDS_AT_ONCE" ] && exit 1
exec "$real_wine" "\$@"
EOF
chmod +x "$stub/wine"
for ends in 1 2; do
  rm -f "$stub/starts" "$stub/restarts"
  expected=0 line=""
  [ $ends = 2 ] && expected=nonzero line="with exit code 1 $summary"
  PATH="$stub:$PATH" ENDS_AT_ONCE=$ends WINE_EXEC_RESTARTS="$stub/restarts" \
    expect $expected "$line" --gtest "$probe" --gtest_filter=Probe.Passes
  if [ "$(grep -c "ms with exit code 1 and no output, before its program ran; started again" \
      "$stub/restarts" 2>/dev/null)" != 1 ]; then
    echo "wine-exec with $ends quick ends: the restart is not noted once"; fail=1
  fi
done
exit $fail
