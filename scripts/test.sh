#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test
build=${QUORVA_TEST_BUILD:-build-test}
jobs=${QUORVA_TEST_JOBS:-$(nproc)}
cmake -S . -B "$build" -DQUORVA_TESTS=ON -DQUORVA_BENCH=ON ${QUORVA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$jobs"
cd "$build"
# A test that fails gets one more run, so a starved Xvfb on a loaded machine
# does not fail the whole run; a test that fails twice does. Every first
# failure is printed, and so is the count of tests that needed the second
# run: the aim is none.
total=$(ctest -N "$@" | sed -n 's/^Total Tests: //p')
status=0
ctest --output-on-failure -j"$jobs" "$@" || status=$?
retried=()
if [[ $status -ne 0 && -s Testing/Temporary/LastTestsFailed.log ]]; then
  mapfile -t retried < <(sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log)
  echo
  echo "Running again the ${#retried[@]} that failed: ${retried[*]}"
  status=0
  ctest --output-on-failure -j"$jobs" --rerun-failed "$@" || status=$?
fi
failed=0
if [[ $status -ne 0 ]]; then
  failed=$(grep -c . Testing/Temporary/LastTestsFailed.log || true)
  [[ $failed -gt 0 ]] || failed=1
fi
echo
if [[ ${#retried[@]} -eq 0 ]]; then
  echo "Tests that needed a second run: 0"
else
  echo "Tests that needed a second run: ${#retried[@]} (${retried[*]})"
fi
echo "$((total - failed)) passed, $failed failed"
exit "$status"
