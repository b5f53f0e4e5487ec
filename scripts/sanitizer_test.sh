#!/usr/bin/env bash
# Builds the program with AddressSanitizer and UndefinedBehaviorSanitizer (into out/asan, never the
# shipped build) and runs the shell's and the commands' C++ tests, the window tests and the
# 100-row batch (tests/e2e/long_batch.soak.js) against it. Every fault the sanitizers find is written to a report under out/asan/reports and
# fails the run. Extra arguments name the window test files to run instead of all of them.
# Takes about half an hour.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORVANE_SANITIZE_BUILD_DIR:-$here/out/asan}"
reports="$build_dir/reports"

(cd "$here/ui" && npm run --silent build) || exit 1
cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON >/dev/null || exit 1
cmake --build "$build_dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target orvane-tool orvane-tool-test platform_tests platform_gui_tests app_tests app_without_gui_tests || exit 1

rm -rf "$reports"
mkdir -p "$reports"
# GTK, fontconfig and WebKit keep what they allocate until the process ends: leaks are not
# looked for. Each report goes to a file of its own, named after the process.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
# GLib 2.74 (Debian 12) hands out GObjects and boxed values from its own slice allocator, where
# AddressSanitizer cannot see an object used after its last reference went: here each one comes
# from malloc and goes back to free.
export G_SLICE=always-malloc
# WebKit and JavaScriptCore take their own objects from bmalloc/libpas, where AddressSanitizer sees
# no bad access (a fault there shows only later, as libpas finding its heap corrupted); with
# Malloc=1 they take them from malloc.
export Malloc=1
export ORVANE_BINARY="$build_dir/bin/orvane-tool"
export ORVANE_TEST_BINARY="$build_dir/bin/orvane-tool-test"
# The sanitized program is slower: each window test file may take longer, and the waits for a
# batch's work are this many times longer (tests/e2e/support/program.js, slowBound).
export ORVANE_E2E_FILE_TIMEOUT_MS="${ORVANE_E2E_FILE_TIMEOUT_MS:-1800000}"
export ORVANE_E2E_SLOWDOWN="${ORVANE_E2E_SLOWDOWN:-4}"
# The 100-row batch alone may take up to its own bound (20 minutes, slowed as above).
soak_timeout_ms=$((ORVANE_E2E_SLOWDOWN * 20 * 60 * 1000 + 10 * 60 * 1000))

status=0
if [ "$#" -eq 0 ]; then
  for tests in platform_tests platform_gui_tests app_tests app_without_gui_tests; do
    log="$build_dir/$tests.log"
    (cd "$build_dir" && LC_ALL=C "./$tests") >"$log" 2>&1 || { echo "$tests failed (see $log)"; status=1; }
    # A test that skips itself when an earlier test of the same process has set what it checks
    # runs again alone (scripts/test.sh gives every test a process of its own).
    for name in $(sed -n 's/^\[  SKIPPED \] \([^ ]*\) ([0-9]* ms)$/\1/p' "$log"); do
      (cd "$build_dir" && LC_ALL=C "./$tests" --gtest_filter="$name") >>"$log" 2>&1 ||
        { echo "$tests $name failed alone (see $log)"; status=1; }
    done
  done
fi
if [ "$#" -gt 0 ]; then
  bash "$here/tests/e2e/run.sh" "$@" || status=1
else
  bash "$here/tests/e2e/run.sh" || status=1
  ORVANE_E2E_FILE_TIMEOUT_MS="$soak_timeout_ms" bash "$here/tests/e2e/run.sh" ./long_batch.soak.js || status=1
fi

if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports:"
  for report in "$reports"/*; do
    echo "== $report"
    cat "$report"
  done
  status=1
else
  echo "no sanitizer report"
fi
echo "sanitizer run: $((SECONDS / 60)) min $((SECONDS % 60)) s, $([ "$status" -eq 0 ] && echo clean || echo failed)"
exit "$status"
