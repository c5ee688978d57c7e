#!/usr/bin/env bash
# bench_transport.sh [BENCH_BUILDDIR] [ROUNDS]: the transport-stream demultiplexer, the parser's
# playback path and the scan-and-seek framework's read steps (a listener on every stream) beside
# their peer and their limits, like for like: libavformat's transport-stream
# demultiplexer in-process on the same bytes in memory (at PES level, the same work as ours, and
# with its frame parsers on), a read of every 64-bit word of the buffer, a walk reading each
# packet's 4-byte header and, for the framework, which reads every byte of the video to find its
# headers, a walk of the buffer for start-code prefixes. All run on one core (BENCH_CPU, else the last one this shell may use),
# interleaved in rounds (ROUNDS, 7 unless given); each figure is the median over the rounds of a
# run's best pass. Two inputs, made with ffmpeg when missing and never checked in: a 152 MB stream,
# larger than the processor's caches, and a 2 MB one that stays in them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
rounds=${2:-7}
if [ -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -DBENCH_BUILD=ON >/dev/null # a tree configured before the peer existed
else
  "$root/tools/build" bench "$build" >/dev/null
fi
cmake --build "$build" --target ts_demux_benchmark parser_benchmark ts_peer_benchmark demux_benchmark >/dev/null
bin=$build/bin
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //; s/.*[,-]//')}

streams=$build/streams
mkdir -p "$streams"
make_stream() { # FILE SECONDS: MPEG-2 video at 7.5 Mbit/s constant rate, MP2 and AC-3
  [ -s "$1" ] && return
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t "$2" \
    -map 0:v -map 1:a -map 1:a -c:v mpeg2video -b:v 7500k -minrate 7500k -maxrate 7500k -bufsize 1835k -g 12 \
    -c:a:0 mp2 -b:a:0 192k -c:a:1 ac3 -b:a:1 192k -f mpegts "$1"
}
make_stream "$streams/large.ts" 150
make_stream "$streams/small.ts" 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The rate of a line "NAME: ... X MB/s (best of N)" of a benchmark's output.
rate() { sed -n "s/^$1: .* \([0-9.]*\) MB\/s.*/\1/p"; }

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() { # FILE PASSES: one round, the four programs in a rotating order
  local file=$1 passes=$2 round=$3 i
  for i in 0 1 2 3; do
    case $(( (round + i) % 4 )) in
      0) taskset -c "$cpu" "$bin/ts_demux_benchmark" "$file" "$passes" >"$work/demux.out"
         rate demultiplex <"$work/demux.out" >>"$work/demux"
         rate "demultiplex with one copy-out" <"$work/demux.out" >>"$work/copied" ;;
      1) taskset -c "$cpu" "$bin/parser_benchmark" "$file" "$passes" | rate parser >>"$work/parser" ;;
      2) taskset -c "$cpu" "$bin/ts_peer_benchmark" "$file" "$passes" >"$work/peer.out"
         rate "libavformat PES level" <"$work/peer.out" >>"$work/pes"
         rate "libavformat frame parsers on" <"$work/peer.out" >>"$work/parsed"
         rate "read of every 64-bit word" <"$work/peer.out" >>"$work/words"
         rate "walk of packet headers" <"$work/peer.out" >>"$work/headers" ;;
      3) taskset -c "$cpu" "$bin/demux_benchmark" "$file" "$passes" >"$work/framework.out"
         rate framework <"$work/framework.out" >>"$work/framework"
         rate "start-code walk" <"$work/framework.out" >>"$work/startcodes" ;;
    esac
  done
}

report() { # LABEL FILE PASSES
  local label=$1 file=$2 passes=$3 r
  rm -f "$work"/demux "$work"/copied "$work"/parser "$work"/pes "$work"/parsed "$work"/words "$work"/headers \
    "$work"/framework "$work"/startcodes
  for r in $(seq 1 "$rounds"); do
    measure "$file" "$passes" "$r"
  done
  local bytes demux copied parser pes parsed words headers framework startcodes
  bytes=$(stat -L -c %s "$file")
  demux=$(median "$work/demux"); copied=$(median "$work/copied")
  parser=$(median "$work/parser"); pes=$(median "$work/pes")
  parsed=$(median "$work/parsed"); words=$(median "$work/words"); headers=$(median "$work/headers")
  framework=$(median "$work/framework"); startcodes=$(median "$work/startcodes")
  awk -v label="$label" -v file="$file" -v bytes="$bytes" -v passes="$passes" -v demux="$demux" \
      -v copied="$copied" -v parser="$parser" -v pes="$pes" -v parsed="$parsed" -v words="$words" -v headers="$headers" \
      -v framework="$framework" -v startcodes="$startcodes" 'BEGIN {
    printf "\n%s: %s, %d bytes (%.1f MB), best of %d passes per run\n", label, file, bytes, bytes / 1e6, passes
    printf "  %-52s %8.0f MB/s\n", "ours: transport-stream demultiplexer", demux
    printf "  %-52s %8.0f MB/s\n", "ours: the same, copying each payload out once", copied
    printf "  %-52s %8.0f MB/s\n", "ours: parser playback path (ProcessBuffer)", parser
    printf "  %-52s %8.0f MB/s\n", "ours: scan-and-seek framework (read steps)", framework
    printf "  %-52s %8.0f MB/s\n", "libavformat, PES level (frame parsers off)", pes
    printf "  %-52s %8.0f MB/s\n", "libavformat, frame parsers on", parsed
    printf "  %-52s %8.0f MB/s\n", "limit: read of every 64-bit word", words
    printf "  %-52s %8.0f MB/s\n", "limit: walk of each packet'"'"'s 4-byte header", headers
    printf "  %-52s %8.0f MB/s\n", "limit: walk of the buffer for start-code prefixes", startcodes
    printf "  ratios            ours / libavformat PES level   ours / header walk\n"
    printf "  demultiplexer     %26.2f   %18.2f\n", demux / pes, demux / headers
    printf "  ... copying out   %26.2f   %18.2f\n", copied / pes, copied / headers
    printf "  parser            %26.2f   %18.2f\n", parser / pes, parser / headers
    printf "  framework         %26.2f   %18.2f\n", framework / pes, framework / headers
    printf "  framework, which finds every picture: ours / libavformat frame parsers on %.2f, ours / start-code walk %.2f\n", \
      framework / parsed, framework / startcodes
  }'
}

echo "transport-stream benchmark: core $cpu, $rounds rounds; each figure the median of the rounds"
echo "load average at start: $(uptime | sed 's/.*load average: //')"
report "large input (larger than the cache)" "$streams/large.ts" 3
report "small input (cache-resident)" "$streams/small.ts" 300
echo
echo "load average at end: $(uptime | sed 's/.*load average: //')"
