#!/usr/bin/env bash
# Runs every test of the real window: the program under WebKitWebDriver, on a virtual display
# (Xvfb) with a window manager (openbox). Prints node's test report, which ends with the pass and
# fail counts; exits non-zero when a test fails.
#   ORVANE_BINARY  the program (default: out/build/bin/orvane-tool)
#   ORVANE_E2E_FILE_TIMEOUT_MS  how long one test file may take (default 10 minutes)
#   extra arguments go to node --test (e.g. a single test file)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
export ORVANE_BINARY="${ORVANE_BINARY:-$repo/out/build/bin/orvane-tool}"
source "$repo/scripts/local-node.sh"
use_local_node

if [ ! -x "$ORVANE_BINARY" ]; then
  echo "no program at $ORVANE_BINARY: build it first (or set ORVANE_BINARY)" >&2
  exit 2
fi
if [ ! -d "$here/node_modules/selenium-webdriver" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

if [ -z "${ORVANE_E2E_DISPLAY_READY:-}" ]; then
  export ORVANE_E2E_DISPLAY_READY=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0" "$@"
fi

# Inside the virtual display: a window manager (maximize needs one), then the tests, one file at
# a time so that windows never compete for focus.
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

cd "$here"
if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find . -name '*.test.js' -not -path './node_modules/*' | sort)
fi
# With files named, node's test timeout bounds each file as a whole: a window that stops answering
# fails its file (reported as cancelled) instead of holding the run.
node --test --test-concurrency=1 --test-timeout="${ORVANE_E2E_FILE_TIMEOUT_MS:-600000}" --test-reporter=spec "${files[@]}"
