#!/usr/bin/env bash
# Starts player.exe on the test display, waits for MainWindow, saves a screenshot and checks
# pixels of the frame, the top bar, the player area and the bottom bar where the layout puts
# them. Run inside tools/with-wine (it provides the display and the Wine prefix).
#   main_window_screenshot.sh BIN_DIR SHOT_FILE
set -u
bin=$1
shot=$2
work=$(mktemp -d)
cp "$bin/player.exe" "$bin/APlayerCaller.dll" "$work/"
mkdir -p "$(dirname "$shot")"

# Compact mode centres the stored 1367 x 698 window and paints its 3-pixel frame in colour 128.
W=1367; H=698
pixel() { convert "$shot" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null; }

( cd "$work" && exec wine ./player.exe ) >/dev/null 2>&1 &
pid=$!
cleanup() { kill "$pid" >/dev/null 2>&1; wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

for _ in $(seq 1 60); do
  sleep 0.5
  import -window root "$shot" 2>/dev/null || continue
  read -r SW SH < <(identify -format '%w %h' "$shot")
  L=$(( (SW - W) / 2 )); T=$(( (SH - H) / 2 ))
  [ "$(pixel $L $T)" = "srgb(128,0,0)" ] && break
done
sleep 1  # let every control finish painting
import -window root "$shot"

fail=0
check() {  # name x y expected
  local got; got=$(pixel "$2" "$3")
  if [ "$got" != "$4" ]; then echo "$1 at $2,$3: $got, expected $4"; fail=1; fi
}
check "frame, top-left corner" $L $T "srgb(128,0,0)"
check "frame, bottom-right corner" $((L + W - 1)) $((T + H - 1)) "srgb(128,0,0)"
check "frame, left edge" $L $((T + H / 2)) "srgb(128,0,0)"
check "top bar" $((L + 200)) $((T + 25)) "srgb(128,0,0)"
check "player area" $((L + 400)) $((T + 100)) "srgb(0,0,0)"
check "bottom bar" $((L + 10)) $((T + H - 3 - 40)) "srgb(30,30,34)"
check "right panel, page buttons" $((L + W - 3 - 301 + 10)) $((T + 53 + 2)) "srgb(30,30,34)"
[ $fail = 0 ] && echo "screenshot: $shot"
exit $fail
