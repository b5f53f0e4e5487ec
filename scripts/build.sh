#!/usr/bin/env bash
# Builds the page (into build/) and then the program and its tests (into out/build/); given target
# names (bash scripts/build.sh orvane-tool), only those and what they need.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORVANE_BUILD_DIR:-$here/out/build}"
source "$here/scripts/local-node.sh"
use_local_node

(cd "$here/ui" && npm run --silent build)
cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build "$build_dir" -j"$(nproc)" --target "$@"
else
  cmake --build "$build_dir" -j"$(nproc)"
fi
