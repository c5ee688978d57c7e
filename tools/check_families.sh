#!/usr/bin/env bash
# check_families.sh [FAMILY...]: makes each random family of streams (tools/fixtures/families.py;
# all of them unless named) into build/families/FAMILY with the fixed seed and count below (with
# SEED set, every family with that seed instead, into build/families/FAMILY-SEED), builds
# the checker (family_check, native configuration) if needed, runs it over every stream with
# SEEKS random seeks each (100 unless set), JOBS files at a time (every core unless set), and
# prints each failing file's line, a line per family and the totals; every file's line is kept in
# build/families/FAMILY/results.txt. A family already made with the same seed and count by the
# same scripts is not made again. Exits 1 when any file fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/native}
out=${FAMILIES_DIR:-$root/build/families}
seeks=${SEEKS:-100}
jobs=${JOBS:-$(nproc)}
# family seed count
table=(
  "gop 36 30"
  "mixed 36 60"
  "pulldown 36 40"
  "ps_audio 36 40"
  "es_groups 36 40"
  "cut 36 40"
  "ps_tail 36 40"
  "ps_split 36 40"
  "es_cut_gop 36 30"
  "timecode 36 40"
)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(gop mixed pulldown ps_audio es_groups cut ps_tail ps_split es_cut_gop timecode)

CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs} "$root/tools/build" native "$build" family_check >/dev/null

status=0
all_files=0
all_failed=0
summary=()
for family in "${wanted[@]}"; do
  line=$(printf '%s\n' "${table[@]}" | awk -v f="$family" '$1 == f')
  [ -n "$line" ] || { echo "check_families: no family $family" >&2; exit 2; }
  read -r _ seed count <<<"$line"
  dir=$out/$family
  if [ -n "${SEED:-}" ]; then
    seed=$SEED
    dir=$out/$family-$seed
  fi
  header="# families.py make $family OUTDIR --seed $seed --count $count, run in OUTDIR"
  made=$dir/$family.list
  if [ ! -f "$made" ] || [ "$(head -1 "$dir/$family.commands" 2>/dev/null)" != "$header" ] ||
     [ "$made" -ot "$root/tools/fixtures/families.py" ] || [ "$made" -ot "$root/tools/fixtures/ffprobe_keyframes.py" ] ||
     [ "$made" -ot "$root/tools/fixtures/soft_pulldown.py" ]; then
    rm -rf "$dir"
    echo "making $family: $count streams (seed $seed)" >&2
    "$root/tools/fixtures/families.py" make "$family" "$dir" --seed "$seed" --count "$count" --jobs "$jobs" ||
      status=1
  fi
  results=$dir/results.txt
  failed=0
  sed "s|^|$dir/|" "$dir/$family.list" | xargs "$build/bin/family_check" --seeks "$seeks" --jobs "$jobs" \
    >"$results" || failed=1
  grep '^FAIL' "$results" | sed "s|$dir/||" || true
  totals=$(sed -n "s/^summary: /$family: /p" "$results")
  summary+=("$totals")
  all_files=$((all_files + $(grep -c '^pass\|^FAIL' "$results" || true)))
  all_failed=$((all_failed + $(grep -c '^FAIL' "$results" || true)))
  [ "$failed" -eq 0 ] || status=1
done
printf '%s\n' "${summary[@]}"
echo "all: $all_files files, $all_failed failed"
exit $status
