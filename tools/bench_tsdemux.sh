#!/usr/bin/env bash
# bench_tsdemux.sh BENCH_BUILDDIR [FILE]: the transport-stream demultiplexer against ffmpeg's own
# stream copy on the same file. Makes a 150 MB stream (MPEG-2 video, MPEG audio, AC-3) when the
# file does not exist yet; it is never checked in.
set -eu
build=${1:?usage: bench_tsdemux.sh BENCH_BUILDDIR [FILE]}
file=${2:-/tmp/tsdemux-bench.ts}
if [ ! -s "$file" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 150 \
    -map 0:v -map 1:a -map 1:a -c:v mpeg2video -b:v 7500k -minrate 7500k -maxrate 7500k -bufsize 1835k -g 12 \
    -c:a:0 mp2 -b:a:0 192k -c:a:1 ac3 -b:a:1 192k -f mpegts "$file"
fi
"$build/bin/ts_demux_benchmark" "$file" 5 | tee /tmp/tsdemux-bench.out
best=
for i in 1 2 3; do
  start=$(date +%s.%N)
  ffmpeg -nostdin -hide_banner -loglevel error -i "$file" -map 0 -c copy -f null -
  end=$(date +%s.%N)
  best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
done
ours=$(sed -n 's/.* \([0-9.]*\) MB\/s.*/\1/p' /tmp/tsdemux-bench.out)
awk -v bytes="$(stat -c %s "$file")" -v t="$best" -v ours="$ours" 'BEGIN {
  theirs = bytes / 1e6 / t
  printf "ffmpeg -c copy -f null: %.3f s, %.0f MB/s (best of 3)\n", t, theirs
  printf "ratio: %.1fx\n", ours / theirs
}'
