#!/usr/bin/env bash
# Builds the page (into build/) and then the program and its tests (into out/build/); given target
# names (bash scripts/build.sh orvane-tool), only those and what they need. What is up to date is
# not built again: the page build runs only when its inputs changed since the last one (a digest of
# them in out/page-build.stamp), CMake configures once and then checks its own inputs.
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORVANE_BUILD_DIR:-$here/out/build}"
source "$here/scripts/local-node.sh"
use_local_node

# A digest of everything the page build reads: the page's sources and settings, its npm packages
# (by their lock file), the program's configuration and icons, and the Node.js that builds it.
page_inputs_digest() {
  (
    cd "$here"
    find ui config -type f -not -path 'ui/node_modules/*' -not -path '*/.svelte-kit/*' -print0 |
      LC_ALL=C sort -z | xargs -0 sha256sum
    node --version
  ) | sha256sum | cut -d' ' -f1
}

page_stamp="$here/out/page-build.stamp"
page_digest="$(page_inputs_digest)"
if [ -f "$page_stamp" ] && [ "$(cat "$page_stamp")" = "$page_digest" ] && [ -d "$here/build" ]; then
  echo "the page build is up to date"
else
  rm -f "$page_stamp"
  (cd "$here/ui" && npm run --silent build)
  mkdir -p "$(dirname "$page_stamp")"
  echo "$page_digest" >"$page_stamp"
fi

# Configured once; afterwards `cmake --build` reconfigures by itself when a CMake input changed.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
if [ "$#" -gt 0 ]; then
  cmake --build "$build_dir" -j"$jobs" --target "$@"
else
  cmake --build "$build_dir" -j"$jobs"
fi
