#!/usr/bin/env bash
# Runs every test of the real window: the program under WebKitWebDriver, on a virtual display
# (Xvfb) with a window manager (openbox). Prints node's test report of each file and then the
# counts of all files together (the last "ℹ pass N" / "ℹ fail N" lines); exits non-zero when a
# test fails.
#   ORVANE_BINARY  the program (default: out/build/bin/orvane-tool)
#   ORVANE_E2E_FILE_TIMEOUT_MS  how long one test file may take (default 10 minutes); a file still
#     running then is ended with every process it started, counts as failed, and the run goes on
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
file_timeout_ms="${ORVANE_E2E_FILE_TIMEOUT_MS:-600000}"
file_timeout_s=$(((file_timeout_ms + 999) / 1000))
tap_dir="$(mktemp -d)"
trap 'kill "$wm" 2>/dev/null || true; rm -rf "$tap_dir"' EXIT

# The processes still running in a session (an ended one not yet reaped does not count).
session_processes() { # session id
  { ps -o pid=,stat= -s "$1" 2>/dev/null || true; } | awk '$2 !~ /^Z/ {print $1}' | tr '\n' ' '
}

# Ends every process still in a file's own session (the test process, WebKitWebDriver, the
# program and its web processes): first asked, then killed.
end_session() { # session id
  local left
  left="$(session_processes "$1")"
  [ -n "${left// /}" ] || return 0
  echo "ending what is left of the file: $(ps -o pid=,comm= -p "$(echo $left | tr ' ' ',')" 2>/dev/null | tr -s ' \n' ' ')"
  # shellcheck disable=SC2086
  kill -TERM $left 2>/dev/null || true
  for _ in $(seq 1 50); do
    left="$(session_processes "$1")"
    [ -n "${left// /}" ] || return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -KILL $left 2>/dev/null || true
}

# One file at a time, each in a session of its own, so that a file that hangs (or leaves a program
# behind) is ended with everything it started and the next file still runs.
# One count ("pass", "fail", ...) of node's TAP report of the file.
count() { grep -E "^# $1 [0-9]+\$" "$tap" 2>/dev/null | tail -n 1 | grep -oE '[0-9]+$' || echo ""; }

total_tests=0 total_pass=0 total_fail=0 total_cancelled=0 total_skipped=0 total_todo=0
status=0
for file in "${files[@]}"; do
  tap="$tap_dir/$(basename "$file").tap"
  # Started in the background, setsid makes the test process the leader of a new session.
  setsid node --test --test-concurrency=1 --test-timeout="$file_timeout_ms" \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$tap" "$file" &
  pid=$!
  timed_out=0
  timeout "$file_timeout_s" tail --pid="$pid" -f /dev/null || timed_out=1
  if [ "$timed_out" -eq 1 ] && kill -0 "$pid" 2>/dev/null; then
    echo "$file did not end within $file_timeout_s s: ending it and every process it started"
    end_session "$pid"
  fi
  file_status=0
  wait "$pid" || file_status=$?
  end_session "$pid"
  pass="$(count pass)"
  fail="$(count fail)"
  if [ -z "$pass" ] || [ -z "$fail" ]; then
    echo "$file ended (status $file_status) without its counts: counted as one failed test"
    total_tests=$((total_tests + 1)); total_fail=$((total_fail + 1)); status=1
    continue
  fi
  total_tests=$((total_tests + $(count tests)+0))
  total_pass=$((total_pass + pass)); total_fail=$((total_fail + fail))
  total_cancelled=$((total_cancelled + $(count cancelled)+0))
  total_skipped=$((total_skipped + $(count skipped)+0))
  total_todo=$((total_todo + $(count todo)+0))
  [ "$file_status" -ne 0 ] && status=1
done

echo
echo "all ${#files[@]} window test files:"
echo "ℹ tests $total_tests"
echo "ℹ pass $total_pass"
echo "ℹ fail $total_fail"
echo "ℹ cancelled $total_cancelled"
echo "ℹ skipped $total_skipped"
echo "ℹ todo $total_todo"
exit "$status"
