#!/usr/bin/env bash
# Builds the program with AddressSanitizer and UndefinedBehaviorSanitizer (into out/asan, never the
# shipped build) and runs the shell's and the commands' C++ tests, the window tests and the
# 100-row batch (tests/e2e/long_batch.soak.js) against it. Every fault the sanitizers find is written to a report under out/asan/reports and
# fails the run. Extra arguments name the window test files to run instead of all of them.
# Takes about four times as long as the window tests alone.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORVANE_SANITIZE_BUILD_DIR:-$here/out/asan}"
reports="$build_dir/reports"

(cd "$here/ui" && npm run --silent build) || exit 1
cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON >/dev/null || exit 1
cmake --build "$build_dir" -j"$(nproc)" --target orvane-tool orvane-tool-test platform_tests app_tests || exit 1

rm -rf "$reports"
mkdir -p "$reports"
# GTK, fontconfig and WebKit keep what they allocate until the process ends: leaks are not
# looked for. Each report goes to a file of its own, named after the process.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export ORVANE_BINARY="$build_dir/bin/orvane-tool"
export ORVANE_TEST_BINARY="$build_dir/bin/orvane-tool-test"
# A slower program needs longer for each window test file.
export ORVANE_E2E_FILE_TIMEOUT_MS="${ORVANE_E2E_FILE_TIMEOUT_MS:-1800000}"

status=0
if [ "$#" -eq 0 ]; then
  for tests in platform_tests app_tests; do
    (cd "$build_dir" && LC_ALL=C "./$tests") >"$reports/../$tests.log" 2>&1 || { echo "$tests failed (see $build_dir/$tests.log)"; status=1; }
  done
fi
if [ "$#" -gt 0 ]; then
  bash "$here/tests/e2e/run.sh" "$@" || status=1
else
  bash "$here/tests/e2e/run.sh" || status=1
  bash "$here/tests/e2e/run.sh" ./long_batch.soak.js || status=1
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
exit "$status"
