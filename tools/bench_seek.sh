#!/usr/bin/env bash
# bench_seek.sh [BENCH_BUILDDIR] [TARGETS] [CONNECTIONS]: what opening a stream and seeking in it
# cost, beside libavformat in-process on the same bytes in memory: the seek tests' long.ts at
# 10 MB and 1 GB, their streams of long groups (gop100.ts, gop90.ts, whose headers declare the
# "unknown" rate, and gop90.vob) and their bare video that declares 5 Mbit/s over 1.9
# (es_maxrate.m2v) at 1 MB and 1 GB; their streams in groups of 8 s and 12 s (gop8s.ts, gop12s.ts)
# at 10 MB and 1 GB. Each copy is its stream (made with ffmpeg when
# missing, never checked in) played again and again with its clocks moved on, made into memory
# before anything is timed. Ours: the parser's head analysis, then the probe, the start and end
# scans and the rate choice the engine runs when a source connects; a seek is the seek operation in
# time-stamp mode with its probe reads. libavformat: avformat_open_input +
# avformat_find_stream_info; av_seek_frame (backward) to the same targets and reading to the first
# video key frame. The limit: our reads alone, copied again from the same positions. One process on
# one core (BENCH_CPU, else the last one this shell may use); each figure the median and the worst
# over fresh connections (15 unless given) and random targets (101 unless given), each after a walk
# that empties the caches.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
targets=${2:-101}
connections=${3:-15}
if [ -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -DBENCH_BUILD=ON >/dev/null # a tree configured before the peer existed
else
  "$root/tools/build" bench "$build" >/dev/null
fi
cmake --build "$build" --target seek_benchmark >/dev/null
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //; s/.*[,-]//')}

runs=("long.ts 10M 1G" "gop100.ts 1M 1G" "gop90.ts 1M 1G" "gop90.vob 1M 1G" "es_maxrate.m2v 1M 1G"
      "gop8s.ts 10M 1G" "gop12s.ts 10M 1G")
streams=$build/streams/seek
for run in "${runs[@]}"; do
  [ -s "$streams/${run%% *}" ] || { "$root/tools/fixtures/make_seek_streams.sh" "$streams"; break; }
done

echo "connect and seek benchmark: core $cpu"
echo "load average at start: $(uptime | sed 's/.*load average: //')"
for run in "${runs[@]}"; do
  read -r stream sizes <<<"$run"
  echo
  # shellcheck disable=SC2086 # the sizes are words
  taskset -c "$cpu" "$build/bin/seek_benchmark" "$streams/$stream" "$targets" "$connections" $sizes
done
echo
echo "load average at end: $(uptime | sed 's/.*load average: //')"
