#!/bin/bash
# Smart copy against the full re-encode and against the floor of what any smart copy must do (a
# plain stream-copy remux of the source plus the encode of the opening alone), on a generated
# 60 s 1080p H.264 clip. Prints the three times and their ratios. Not a test: nothing is asserted.
#
#   bench/smart_copy_bench.sh [BUILD_DIR]     (default: out/bench; configured and built here)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/out/bench}
cover=3

# The renders go through the engine itself (bench/smart_copy_render_bench.cpp).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCHMARKS=ON >/dev/null 2>&1
cmake --build "$build" -j"$(nproc)" --target smart_copy_render_bench >/dev/null 2>&1 || { echo "build failed" >&2; exit 1; }
driver=$build/bench/smart_copy_render_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "generating a 60 s 1080p H.264 clip with AAC audio..." >&2
ffmpeg -hide_banner -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 -map 0:v -map 1:a \
    -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k "$work/source.mp4"
ffmpeg -hide_banner -v error -y -f lavfi -i testsrc2=size=1280x720:rate=1 -frames:v 1 "$work/cover.png"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

smart=$("$driver" "$work/cover.png" "$work/source.mp4" "$work/smart.mp4" smart_copy "$cover")
full=$("$driver" "$work/cover.png" "$work/source.mp4" "$work/full.mp4" full_reencode "$cover")

# The floor: the source remuxed as it is, plus the opening alone encoded as the smart copy does.
t0=$(now)
ffmpeg -hide_banner -v error -y -i "$work/source.mp4" -map 0 -c copy "$work/remux.mp4"
ffmpeg -hide_banner -v error -y -f image2 -loop 1 -pattern_type none -i "$work/cover.png" \
    -vf "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,setsar=1,fps=30,format=yuv420p" \
    -t "$cover" -c:v libx264 -preset medium -crf 18 -f mpegts "$work/opening.ts"
t1=$(now)
floor=$(elapsed "$t0" "$t1")

printf 'smart copy      %8.3f s\n' "$smart"
printf 'full re-encode  %8.3f s\n' "$full"
printf 'floor           %8.3f s  (remux + opening encode)\n' "$floor"
printf 'full / smart    %8.2f x\n' "$(echo "$full / $smart" | bc -l)"
printf 'smart / floor   %8.2f x\n' "$(echo "$smart / $floor" | bc -l)"
printf 'full / floor    %8.2f x\n' "$(echo "$full / $floor" | bc -l)"
