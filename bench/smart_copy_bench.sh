#!/bin/bash
# Smart copy (both modes) and HiRes through the page commands against their floors, on clips
# generated at run time (40 s 720p, 60 s 1080p, 5 min 1080p); prints medians and ratios. Not a
# test: nothing is asserted. See bench/smart_copy_render_bench.cpp for what each floor is.
#
#   bench/smart_copy_bench.sh [RUNS [CASE...]]   (default 3 runs, every case; BUILD_DIR=out/bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/out/bench}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCHMARKS=ON >/dev/null 2>&1
cmake --build "$build" -j"$(nproc)" --target smart_copy_render_bench >/dev/null 2>&1 || { echo "build failed" >&2; exit 1; }
exec "$build/bench/smart_copy_render_bench" "$@"
