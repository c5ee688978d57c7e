#!/usr/bin/env bash
# tools/run's headless start succeeds only when the player's main window shows: a player that
# ends before any window appears is reported with its exit code and its own output; one that
# shows only its fatal box (no engine beside it) with the box's texts and a screenshot of it; the
# player with its engine gives the screenshot of its main window. Run inside tools/with-wine.
#   run_reports_failure.sh RUN_HEADLESS PROBE.exe WINDOW_PROBE.exe BIN_DIR
set -u
run_headless=$1 probe=$2 window_probe=$3 bin=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# run_case NAME EXPECTED_EXIT_CODE SHOT FILE... -- TEXT...: runs the start on a folder holding
# the files and expects its exit code, each text in what it said and, with SHOT "shot", a
# screenshot.
run_case() {
  local name=$1 expected=$2 shot=$3 folder="$work/$1"
  shift 3
  mkdir -p "$folder"
  while [ "$1" != -- ]; do cp "$1" "$folder/"; shift; done
  shift
  rm -f "$work/shot.png"
  "$run_headless" "$folder" "$work/shot.png" "$window_probe" >"$work/said" 2>&1
  local rc=$? bad=0
  [ $rc = "$expected" ] || { echo "$name: exit code $rc, expected $expected"; bad=1; }
  for text in "$@"; do
    grep -qF -- "$text" "$work/said" || { echo "$name: missing: $text"; bad=1; }
  done
  if [ "$shot" = shot ] && [ ! -s "$work/shot.png" ]; then echo "$name: no screenshot"; bad=1; fi
  [ $bad = 0 ] || { echo "--- what it said:"; cat "$work/said"; fail=1; }
}

cp "$probe" "$work/player.exe"
run_case ended 1 - "$work/player.exe" -- \
  "the player ended with exit code 3 before its main window appeared" \
  "probe: the main window could not be created" "probe: giving up"
run_case fatal_box 1 shot "$bin/player.exe" "$bin/gzip.dll" -- \
  "the player shows a message box instead of its main window" "[信息：]" "运行时出错!" "错误代码：4" \
  "错误信息：无法找到指定DLL库文件“APlayerCaller.dll”中的输出命令“APlayer_Create”"
run_case shown 0 shot "$bin/player.exe" "$bin/gzip.dll" "$bin/APlayerCaller.dll" -- "run: screenshot saved"
exit $fail
