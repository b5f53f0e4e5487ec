#!/usr/bin/env bash
# Runs every test of the real window: the program under WebKitWebDriver, on virtual displays
# (Xvfb) each with its own window manager (openbox). Prints node's test report of each file and
# then the counts of all files together (the last "ℹ pass N" / "ℹ fail N" lines); exits non-zero
# when a test fails.
#   ORVANE_BINARY  the program (default: out/build/bin/orvane-tool)
#   ORVANE_E2E_FILE_TIMEOUT_MS  how long one test file may take (default 10 minutes); a file still
#     running then is ended with every process it started, counts as failed, and the run goes on
#   ORVANE_E2E_DISPLAYS  how many displays run files at once (default 1); each display runs one
#     file at a time, so that windows never compete for focus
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

cd "$here"
if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find . -name '*.test.js' -not -path './node_modules/*' | sort)
fi
# The longest files first, so that a display free at the end has only short ones left to take.
longest_first=(./page_batch.test.js ./page_persistence.test.js ./page_import.test.js)
ordered=()
for file in "${longest_first[@]}"; do
  for given in "${files[@]}"; do [ "$given" = "$file" ] && ordered+=("$file"); done
done
for given in "${files[@]}"; do
  [[ " ${longest_first[*]} " == *" $given "* ]] || ordered+=("$given")
done

file_timeout_ms="${ORVANE_E2E_FILE_TIMEOUT_MS:-600000}"
file_timeout_s=$(((file_timeout_ms + 999) / 1000))
displays="${ORVANE_E2E_DISPLAYS:-1}"
[ "$displays" -ge 1 ] 2>/dev/null || displays=1
[ "$displays" -gt "${#ordered[@]}" ] && displays="${#ordered[@]}"
work_dir="$(mktemp -d)"
queue="$work_dir/queue"
printf '%s\n' "${ordered[@]}" >"$queue"
display_pids=()
end_displays() {
  local pid
  for pid in "${display_pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
}
trap 'end_displays; rm -rf "$work_dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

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

# The next file of the queue, taken under its lock; nothing once the queue is empty.
next_file() {
  {
    flock 9
    head -n 1 "$queue"
    sed -i 1d "$queue"
  } 9>"$queue.lock"
}

# One file in a session of its own, so that a file that hangs (or leaves a program behind) is
# ended with everything it started and the next file still runs. Its report goes to its own log,
# shown whole once the file has ended, and its counts to node's TAP report beside it.
run_file() { # file
  local file="$1" name
  name="$(basename "$file")"
  local log="$work_dir/$name.log" tap="$work_dir/$name.tap"
  setsid node --test --test-concurrency=1 --test-timeout="$file_timeout_ms" \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$tap" "$file" >"$log" 2>&1 &
  local pid=$! timed_out=0 file_status=0
  running_file=$pid
  # waited for in the background, so that an ended run.sh ends the file at once
  timeout "$file_timeout_s" tail --pid="$pid" -f /dev/null &
  wait "$!" || timed_out=1
  if [ "$timed_out" -eq 1 ] && kill -0 "$pid" 2>/dev/null; then
    echo "$file did not end within $file_timeout_s s: ending it and every process it started" >>"$log"
    end_session "$pid" >>"$log"
  fi
  wait "$pid" || file_status=$?
  end_session "$pid" >>"$log"
  running_file=""
  echo "$file_status" >"$work_dir/$name.status"
  { flock 9; cat "$log"; } 9>"$work_dir/output.lock"
}

# A display of its own (Xvfb picks a free number and says it once it takes connections), a
# window manager on it (maximize needs one), then files from the queue until none is left.
run_display() {
  local number_file="$work_dir/display-$BASHPID"
  : >"$number_file"  # there before it is read
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  local server=$!
  local number=""
  while [ -z "$number" ] && kill -0 "$server" 2>/dev/null; do
    read -r number <"$number_file" || true
    [ -n "$number" ] || sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "no virtual display started"
    return 1
  fi
  export DISPLAY=":$number"
  openbox >/dev/null 2>&1 &
  local wm=$!
  running_file=""
  # ended from run.sh (its own end, or an interrupted run): the file running now goes too
  trap 'kill "$wm" "$server" 2>/dev/null; [ -z "$running_file" ] || end_session "$running_file"; exit 143' TERM
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  local file
  while file="$(next_file)" && [ -n "$file" ]; do run_file "$file"; done
  kill "$wm" "$server" 2>/dev/null || true
  wait "$wm" "$server" 2>/dev/null || true
}

for _ in $(seq 1 "$displays"); do
  setsid bash -c "$(declare -f session_processes end_session next_file run_file run_display)
    work_dir='$work_dir' queue='$queue' file_timeout_ms='$file_timeout_ms' file_timeout_s='$file_timeout_s'
    run_display" &
  display_pids+=("$!")
done
for pid in "${display_pids[@]}"; do wait "$pid" || true; done
display_pids=()

# One count ("pass", "fail", ...) of node's TAP report of a file.
count() { grep -E "^# $2 [0-9]+\$" "$1" 2>/dev/null | tail -n 1 | grep -oE '[0-9]+$' || echo ""; }

total_tests=0 total_pass=0 total_fail=0 total_cancelled=0 total_skipped=0 total_todo=0
status=0
for file in "${ordered[@]}"; do
  name="$(basename "$file")"
  tap="$work_dir/$name.tap"
  pass="$(count "$tap" pass)"
  fail="$(count "$tap" fail)"
  file_status="$(cat "$work_dir/$name.status" 2>/dev/null || echo "not run")"
  if [ -z "$pass" ] || [ -z "$fail" ]; then
    echo "$file ended (status $file_status) without its counts: counted as one failed test"
    total_tests=$((total_tests + 1)); total_fail=$((total_fail + 1)); status=1
    continue
  fi
  total_tests=$((total_tests + $(count "$tap" tests)+0))
  total_pass=$((total_pass + pass)); total_fail=$((total_fail + fail))
  total_cancelled=$((total_cancelled + $(count "$tap" cancelled)+0))
  total_skipped=$((total_skipped + $(count "$tap" skipped)+0))
  total_todo=$((total_todo + $(count "$tap" todo)+0))
  [ "$file_status" != 0 ] && status=1
done

echo
echo "all ${#ordered[@]} window test files:"
echo "ℹ tests $total_tests"
echo "ℹ pass $total_pass"
echo "ℹ fail $total_fail"
echo "ℹ cancelled $total_cancelled"
echo "ℹ skipped $total_skipped"
echo "ℹ todo $total_todo"
exit "$status"
