#!/usr/bin/env bash
# tools/run's headless start, given a player that ends before any window appears, reports its
# exit code and its own output. Run inside tools/with-wine.
#   run_reports_failure.sh RUN_HEADLESS PROBE.exe
set -u
run_headless=$1 probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$probe" "$work/player.exe"
"$run_headless" "$work" "$work/shot.png" >"$work/said" 2>&1
rc=$?
fail=0
expect() {
  if ! grep -qF -- "$1" "$work/said"; then echo "missing: $1"; fail=1; fi
}
[ $rc = 1 ] || { echo "exit code $rc, expected 1"; fail=1; }
expect "the player ended with exit code 3 before its main window appeared"
expect "probe: the main window could not be created"
expect "probe: giving up"
[ $fail = 0 ] || { echo "--- what it said:"; cat "$work/said"; }
exit $fail
