#!/bin/bash
# Times the queue rebuild (pairing, rows, output names) in the program's real web view at 100,
# 300, 500 and 1000 cover/video pairs, with related names, with names that share nothing and with
# half of each, and prints page-thread milliseconds. Not a test: nothing is asserted.
#
#   bench/rebuild_bench.sh            (ORVANE_BINARY: the program; built into out/build when unset
#                                      and missing. ORVANE_BENCH_SIZES=100,500 and
#                                      ORVANE_BENCH_RUNS=5 change the sizes and repeats.)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export ORVANE_BINARY=${ORVANE_BINARY:-$root/out/build/bin/orvane-tool}
source "$root/scripts/local-node.sh"
use_local_node
if [ ! -x "$ORVANE_BINARY" ]; then
	echo "building the program..." >&2
	bash "$root/scripts/build.sh" >/dev/null
fi
[ -d "$root/tests/e2e/node_modules/selenium-webdriver" ] ||
	(cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)

exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" node "$root/bench/rebuild_bench.mjs"
