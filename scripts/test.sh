#!/usr/bin/env bash
# Installs everything, builds, and runs every test: the C++ tests (CTest), the page's tests (Vitest)
# and the tests of the real window (WebKitWebDriver under Xvfb). The tests that run FFmpeg run on
# two versions: the machine's own (Debian 12: 5.1) and Debian 13's 7.1, which
# scripts/install-ffmpeg7.sh installs once outside the repository. Ends with "N passed, N failed".
#
# On a machine with six cores or more three lanes run at once: the C++ passes in a session of
# their own, so that the scheduler shares the processor between the sessions and the windows never
# wait behind a dozen test processes; the page's tests; and the window tests, their files on two
# displays at once. On a smaller machine one part after another. Each part's output is kept in its log under out/build/test-logs.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORVANE_BUILD_DIR:-$here/out/build}"
logs="$build_dir/test-logs"
mkdir -p "$logs"
counts="$logs/counts"
: >"$counts"
own_sessions="$logs/sessions"
: >"$own_sessions"
end_own_sessions() {
  local group
  while read -r group; do kill -TERM -- "-$group" 2>/dev/null; done <"$own_sessions"
}
trap 'end_own_sessions; exit 130' INT
trap 'end_own_sessions; exit 143' TERM
started=$SECONDS

# The window tests whose results come from FFmpeg runs (probes, renders, tool checks).
media_window_tests=(./dependency_commands.test.js ./render_commands.test.js ./page_import.test.js ./page_batch.test.js)
# The cross-version tests render with every FFmpeg of ORVANE_TEST_FFMPEG_FOLDERS whichever is first
# on PATH: the pass on the second FFmpeg would only repeat them. Those with cases are one test per
# case ("EveryFfmpeg/SmartCopy.GivesTheReferencesResult/HardCutAtAKeyFrame").
cross_version_tests='^EveryFfmpeg[./]'
# The platform's test programs (labelled after them) start no FFmpeg: on the second FFmpeg they
# would only repeat themselves.
ffmpeg_free_programs='^platform'

cores="$(nproc)"
side_by_side=0
[ "$cores" -ge 6 ] && side_by_side=1

summary() {
  echo
  local passed=0 failed=0 skipped=0 name p f k
  while IFS=$'\t' read -r name p f k; do
    k="${k:-0}"
    if [ "$k" -gt 0 ]; then
      echo "$name: $p passed, $f failed, $k skipped"
    else
      echo "$name: $p passed, $f failed"
    fi
    passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + k))
  done <"$counts"
  echo "(all parts took $((SECONDS - started)) s)"
  # Skipped tests ran no check: they are neither passed nor failed.
  [ "$skipped" -gt 0 ] && echo "$skipped skipped"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && exit 0 || exit 1
}
# Adds one part's counts to the summary (safe from parts running side by side: one short line each).
count() { # name passed failed [skipped]
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "${4:-0}" >>"$counts"
}

# "ffmpeg version 5.1.9-0+deb12u1" of the ffmpeg first on the current PATH.
ffmpeg_name() { ffmpeg -version 2>/dev/null | head -n 1 | awk '{print $1, $2, $3}'; }

if ! bash "$here/scripts/install-deps.sh"; then
  echo "installing the dependencies failed"; count "installing the dependencies" 0 1; summary
fi
# the Node.js that the installation may have brought into the checkout, for the page and window tests
source "$here/scripts/local-node.sh"
use_local_node
if ! ORVANE_BUILD_DIR="$build_dir" bash "$here/scripts/build.sh"; then
  echo "the build failed"; count "the build" 0 1; summary
fi

system_ffmpeg="$(ffmpeg_name)"
system_ffmpeg_dir="$(dirname "$(command -v ffmpeg)")"
machine_path="$PATH"
ffmpeg7_dir=""
if ffmpeg7_dir="$(bash "$here/scripts/install-ffmpeg7.sh")" && [ -x "$ffmpeg7_dir/ffmpeg" ]; then
  # The cross-version render tests compare every listed FFmpeg with the first.
  export ORVANE_TEST_FFMPEG_FOLDERS="$system_ffmpeg_dir:$ffmpeg7_dir"
  ffmpeg7="$(PATH="$ffmpeg7_dir:$PATH" ffmpeg_name)"
else
  echo "installing FFmpeg 7.1 failed: the tests run on $system_ffmpeg only"
  count "FFmpeg 7.1 for the second run" 0 1
  ffmpeg7_dir=""
fi

# Runs a command with its output in `log`; gives the command's status. Run one after another, the
# log is shown as it comes; side by side, once the command has ended. Never a pipe into tee: a
# process left behind by a test (holding the output open) would keep tee, and so the whole suite,
# waiting for good.
logged() { # log command...
  local log="$1"
  shift
  : >"$log"  # there before tail looks for it
  "$@" >>"$log" 2>&1 &
  local pid=$!
  # a command in a session of its own leads its own group, which an interrupted suite ends too
  [ "$1" = setsid ] && echo "$pid" >>"$own_sessions"
  if [ "$side_by_side" -eq 0 ]; then
    tail --pid="$pid" -n +1 -f "$log"
    wait "$pid"
  else
    wait "$pid"
    local status=$?
    echo "==== $(basename "$log") ended after $((SECONDS - started)) s"
    cat "$log"
    return "$status"
  fi
}

run_cpp_tests() { # log name [ctest options]
  local log="$1" name="$2"
  shift 2
  # Beside the window tests, in a session of their own: the kernel's autogroups then give the two
  # lanes equal shares. Not a lower priority: a load started in the suite's own session (busy loops
  # beside .ci/run) would starve a niced lane for hours.
  local session=()
  [ "$side_by_side" -eq 1 ] && session=(setsid -w)
  logged "$logs/$log" "${session[@]}" ctest --test-dir "$build_dir" -j"$cores" --timeout 900 --output-on-failure "$@"
  local line total bad skipped
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$logs/$log" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    # CTest counts a skipped test as not failed; its list of tests that did not run names them.
    skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$logs/$log")
    count "$name" $((total - bad - skipped)) "$bad" "$skipped"
  else
    echo "ctest printed no summary"; count "$name" 0 1
  fi
}

run_window_tests() { # log name [test files]
  local log="$1" name="$2"
  shift 2
  # Each file has its own bound (run.sh ends a file that overruns it, with what it started, and goes
  # on); this one is a last guard on the whole run: nothing here may hold the suite for good.
  ORVANE_BINARY="$build_dir/bin/orvane-tool" logged "$logs/$log" timeout -k 30 3600 bash "$here/tests/e2e/run.sh" "$@"
  local status=$? p f c k
  [ "$status" -eq 124 ] && echo "the window tests did not end within their bound"
  p=$(grep -E '^(# |ℹ )pass [0-9]+' "$logs/$log" | tail -n 1 | grep -oE '[0-9]+$')
  f=$(grep -E '^(# |ℹ )fail [0-9]+' "$logs/$log" | tail -n 1 | grep -oE '[0-9]+$')
  # a test cut short by the file's time limit counts as failed
  c=$(grep -E '^(# |ℹ )cancelled [0-9]+' "$logs/$log" | tail -n 1 | grep -oE '[0-9]+$')
  k=$(grep -E '^(# |ℹ )(skipped|todo) [0-9]+' "$logs/$log" | tail -n 2 | grep -oE '[0-9]+$' | awk '{s += $1} END {print s + 0}')
  [ -n "$f" ] && f=$((f + ${c:-0}))
  if [ -z "$p" ] || [ -z "$f" ]; then
    echo "the window tests printed no summary"; count "$name" 0 1
  else
    if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
      echo "the window tests ended with status $status"; f=1
    fi
    count "$name" "$p" "$f" "${k:-0}"
  fi
}

page_tests() {
  (cd "$here/ui" && logged "$logs/vitest.log" npx vitest run --reporter=default --reporter=json --outputFile="$logs/vitest.json")
  if [ -f "$logs/vitest.json" ]; then
    read -r p f k < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.success||r.numFailedTests?0:1), r.numPendingTests + r.numTodoTests)' "$logs/vitest.json")
    count "page tests" "$p" "$f" "$k"
  else
    echo "vitest wrote no report"; count "page tests" 0 1
  fi
  rm -f "$logs/vitest.json"

  # The page's type check (svelte-check): one test, failed by any error it reports
  if (cd "$here/ui" && logged "$logs/svelte-check.log" npm run --silent check); then
    count "page type check" 1 0
  else
    echo "the page's type check failed"; count "page type check" 0 1
  fi
}

# The C++ tests with the machine's FFmpeg, and those that run FFmpeg again with Debian 13's first
# on PATH: the engine's tool choice and the fixtures take it from there.
cpp_ffmpeg5() { run_cpp_tests ctest.log "C++ tests with $system_ffmpeg"; }
cpp_ffmpeg7() {
  [ -n "$ffmpeg7_dir" ] || return 0
  export PATH="$ffmpeg7_dir:$machine_path"
  run_cpp_tests ctest-ffmpeg7.log "C++ tests with $ffmpeg7" -E "$cross_version_tests" -LE "$ffmpeg_free_programs"
}

# The tests of the real window with the machine's FFmpeg, and the window tests whose results come
# from FFmpeg with Debian 13's first on PATH: the fixtures and the tools folder that the window
# tests' mirror fills take it from there. Each display shows one window at a time.
windows_ffmpeg5() {
  [ -f "$here/tests/e2e/run.sh" ] || return 0
  ORVANE_E2E_DISPLAYS="$window_displays" run_window_tests e2e.log "window tests with $system_ffmpeg"
}
windows_ffmpeg7() {
  [ -f "$here/tests/e2e/run.sh" ] && [ -n "$ffmpeg7_dir" ] || return 0
  export PATH="$ffmpeg7_dir:$machine_path"
  ORVANE_E2E_DISPLAYS="$window_displays_ffmpeg7" run_window_tests e2e-ffmpeg7.log "window tests with $ffmpeg7" "${media_window_tests[@]}"
}

# The C++ passes one after another at full width: run at once, their tests only add FFmpeg
# threads that wait for each other, and both took half again as long.
cpp_lane() { cpp_ffmpeg5; cpp_ffmpeg7; }
# The window files share displays (the longest file takes about a third of those on the machine's
# FFmpeg); two are enough to end before the C++ lane.
window_lane() { windows_ffmpeg5; windows_ffmpeg7; }

if [ "$side_by_side" -eq 1 ]; then
  window_displays=2 window_displays_ffmpeg7=2
  pids=()
  for lane in cpp_lane page_tests window_lane; do
    ("$lane") &
    pids+=("$!")
  done
  wait "${pids[@]}"
else
  window_displays=1 window_displays_ffmpeg7=1
  for lane in cpp_lane page_tests window_lane; do ("$lane"); done
fi

summary
