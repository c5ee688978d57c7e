#!/usr/bin/env bash
# bench_lists.sh: builds list_view_benchmark and site_list_benchmark (win64) and runs them under
# Wine on their own display: a 100,000-row list file imported into the shown play list, duplicate
# removal over 20,000 rows, and the search alone beside the row-by-row search of the joined text;
# then 5,000 rooms and 5,000 categories appended to the shown site lists, with the window's
# slowest answer meanwhile, and a close asked as a room list began to fill. Prints the load
# average before and after, since the machine may be shared.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win64
"$root/tools/build" win64 "$build" list_view_benchmark site_list_benchmark >/dev/null
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$root/tools/with-wine" "$build" bash -c 'cd "$0" && wine ./list_view_benchmark.exe && wine ./site_list_benchmark.exe' \
  "$build/bin"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
