#!/usr/bin/env bash
# Installs everything, builds, and runs every test: the C++ tests (CTest), the page's tests (Vitest)
# and the tests of the real window (WebKitWebDriver under Xvfb). Ends with "N passed, N failed".
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORVANE_BUILD_DIR:-$here/out/build}"
logs="$build_dir/test-logs"
mkdir -p "$logs"

passed=0
failed=0
summary() {
  echo
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && exit 0 || exit 1
}

if ! bash "$here/scripts/install-deps.sh"; then
  echo "installing the dependencies failed"; failed=$((failed + 1)); summary
fi
if ! ORVANE_BUILD_DIR="$build_dir" bash "$here/scripts/build.sh"; then
  echo "the build failed"; failed=$((failed + 1)); summary
fi

# C++ tests
ctest --test-dir "$build_dir" -j"$(nproc)" --timeout 900 --output-on-failure 2>&1 | tee "$logs/ctest.log"
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$logs/ctest.log" | tail -n 1)
if [ -n "$line" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad)); failed=$((failed + bad))
else
  echo "ctest printed no summary"; failed=$((failed + 1))
fi

# Page tests
if (cd "$here/ui" && npx vitest run --reporter=default --reporter=json --outputFile="$logs/vitest.json") 2>&1 | tee "$logs/vitest.log"; then :; fi
if [ -f "$logs/vitest.json" ]; then
  read -r p f < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.success||r.numFailedTests?0:1))' "$logs/vitest.json")
  passed=$((passed + p)); failed=$((failed + f))
else
  echo "vitest wrote no report"; failed=$((failed + 1))
fi
rm -f "$logs/vitest.json"

# The page's type check (svelte-check): one test, failed by any error it reports
(cd "$here/ui" && npm run --silent check) 2>&1 | tee "$logs/svelte-check.log"
if [ "${PIPESTATUS[0]}" -eq 0 ]; then
  passed=$((passed + 1))
else
  echo "the page's type check failed"; failed=$((failed + 1))
fi

# Tests of the real window
if [ -f "$here/tests/e2e/run.sh" ]; then
  ORVANE_BINARY="$build_dir/bin/orvane-tool" bash "$here/tests/e2e/run.sh" 2>&1 | tee "$logs/e2e.log"
  status=${PIPESTATUS[0]}
  p=$(grep -E '^(# |ℹ )pass [0-9]+' "$logs/e2e.log" | tail -n 1 | grep -oE '[0-9]+$')
  f=$(grep -E '^(# |ℹ )fail [0-9]+' "$logs/e2e.log" | tail -n 1 | grep -oE '[0-9]+$')
  if [ -z "$p" ] || [ -z "$f" ]; then
    echo "the window tests printed no summary"; failed=$((failed + 1))
  else
    passed=$((passed + p)); failed=$((failed + f))
    [ "$status" -ne 0 ] && [ "$f" -eq 0 ] && { echo "the window tests ended with status $status"; failed=$((failed + 1)); }
  fi
fi

summary
