#!/usr/bin/env bash
# Starts player.exe on the test display, waits for MainWindow, saves a screenshot and checks
# pixels of the frame, the top bar, the player area, the bottom bar and the right panel where the
# layout puts them. The first picture of the window on the screen is kept too: the window shows
# only once it is placed, centred, so nothing of it may show anywhere else (it used to flash half
# drawn at its stored place first). Whether it was laid out when it showed is checked inside the
# program by the start-up tests; the first picture may catch its first painting under way.
# Run inside tools/with-wine (it provides the display and the Wine prefix).
#   main_window_screenshot.sh BIN_DIR SHOT_FILE
set -u
bin=$1
shot=$2
work=$(mktemp -d)
cp "$bin/player.exe" "$bin/APlayerCaller.dll" "$work/"
mkdir -p "$(dirname "$shot")"
first="${shot%.png}_first_picture.png"

# Without a settings file start-up makes the window 1300 x 650; compact mode centres it and paints
# its 3-pixel frame in colour 128.
W=1300; H=650
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null; }

# The display before the player starts; any later difference is the window.
xwd -root -silent >"$work/empty.xwd"

( cd "$work" && exec wine ./player.exe ) >/dev/null 2>&1 &
pid=$!
cleanup() { kill "$pid" >/dev/null 2>&1; wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# The first screen that differs from the empty one, taken as fast as the display allows.
for _ in $(seq 1 600); do
  xwd -root -silent >"$work/now.xwd" 2>/dev/null || continue
  if ! cmp -s "$work/now.xwd" "$work/empty.xwd"; then
    convert "xwd:$work/now.xwd" "$first"
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
done

for _ in $(seq 1 60); do
  sleep 0.5
  import -window root "$shot" 2>/dev/null || continue
  read -r SW SH < <(identify -format '%w %h' "$shot")
  L=$(( (SW - W) / 2 )); T=$(( (SH - H) / 2 ))
  [ "$(pixel "$shot" $L $T)" = "srgb(128,0,0)" ] && break
done
sleep 1  # let every control finish painting
import -window root "$shot"

fail=0
check() {  # picture name x y expected
  local got; got=$(pixel "$1" "$3" "$4")
  if [ "$got" != "$5" ]; then echo "$(basename "$1"): $2 at $3,$4: $got, expected $5"; fail=1; fi
}
check_layout() {  # picture
  check "$1" "frame, top-left corner" $L $T "srgb(128,0,0)"
  check "$1" "frame, bottom-right corner" $((L + W - 1)) $((T + H - 1)) "srgb(128,0,0)"
  check "$1" "frame, left edge" $L $((T + H / 2)) "srgb(128,0,0)"
  check "$1" "top bar" $((L + 200)) $((T + 25)) "srgb(128,0,0)"
  check "$1" "player area" $((L + 400)) $((T + 100)) "srgb(0,0,0)"
  check "$1" "bottom bar" $((L + 10)) $((T + H - 3 - 40)) "srgb(30,30,34)"
  check "$1" "right panel, page buttons" $((L + W - 3 - 301 + 10)) $((T + 53 + 2)) "srgb(30,30,34)"
}
check_layout "$shot"
if [ -f "$first" ]; then
  # Blacken where the window settles; whatever else is not black showed elsewhere first.
  elsewhere=$(convert "$first" -fill black -draw "rectangle $L,$T $((L + W - 1)),$((T + H - 1))" \
    -format '%k' info:)
  if [ "$elsewhere" != 1 ]; then
    echo "$(basename "$first"): the window showed outside its centred place first"; fail=1
  fi
else
  echo "the window never appeared on the display"; fail=1
fi
[ $fail = 0 ] && echo "screenshots: $first $shot"
exit $fail
