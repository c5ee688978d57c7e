#!/usr/bin/env bash
# bench_seek.sh [BENCH_BUILDDIR] [TARGETS] [CONNECTIONS]: what opening a transport stream and
# seeking in it cost, for a 10 MB and a 1 GB stream, beside libavformat in-process on the same
# bytes in memory. Both streams are the seek tests' long.ts (made with ffmpeg when missing, never
# checked in) played again and again with its clocks moved on, made into memory before anything is
# timed. Ours: the parser's head analysis, then the probe, the start and end scans and the rate
# choice the engine runs when a source connects; a seek is the seek operation in time-stamp mode
# with its probe reads. libavformat: avformat_open_input + avformat_find_stream_info; av_seek_frame
# (backward) to the same targets and reading to the first video key frame. The limit: our reads
# alone, copied again from the same positions. One process on one core (BENCH_CPU, else the last
# one this shell may use); each figure the median and the worst over fresh connections (15 unless
# given) and random targets (101 unless given), each after a walk that empties the caches.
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

streams=$build/streams/seek
[ -s "$streams/long.ts" ] || "$root/tools/fixtures/make_seek_streams.sh" "$streams"

echo "connect and seek benchmark: core $cpu"
echo "load average at start: $(uptime | sed 's/.*load average: //')"
taskset -c "$cpu" "$build/bin/seek_benchmark" "$streams/long.ts" "$targets" "$connections"
echo
echo "load average at end: $(uptime | sed 's/.*load average: //')"
