#!/usr/bin/env bash
# Builds the two sanitizer trees of this checkout and runs both whole
# suites once each, with no second runs: AddressSanitizer with the
# undefined-behaviour checks in build-asan, ThreadSanitizer in build-tsan
# (with GLib, GObject and GIO built with it into build-tsan/glib-tsan, by
# scripts/tsan-glib.sh, the first time). Prints each suite's pass count,
# every test that failed, and every report a sanitizer made in any test;
# ends with 0 only when both suites passed whole and no test but the
# sanitizer probes (whose reports are made on purpose) has a report.
#
#   scripts/sanitizers.sh [asan] [tsan]      (default: both, in that order)
#
# Runs as root on Debian 12 the first time: it installs what the tests
# need and builds GLib. QUORVA_BUILD_JOBS and QUORVA_TEST_JOBS set how
# many compilers and tests run at once (default: the number of cores).
# Each suite's whole output is kept in its tree, Testing/sanitizers.log.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${QUORVA_BUILD_JOBS:-$(nproc)}
test_jobs=${QUORVA_TEST_JOBS:-$(nproc)}
suites=("$@")
[[ ${#suites[@]} -gt 0 ]] || suites=(asan tsan)
for s in "${suites[@]}"; do
  [[ $s == asan || $s == tsan ]] || { echo "usage: $0 [asan] [tsan]" >&2; exit 2; }
done

started=$SECONDS
elapsed() { local s=$((SECONDS - $1)); printf '%dh%02dm%02ds' $((s / 3600)) $((s % 3600 / 60)) $((s % 60)); }

./scripts/install-deps.sh test || exit 1

# Configures and builds one tree; the ThreadSanitizer tree gets its GLib
# first, in its own folder (an absolute path, whatever folder this runs
# from), and is configured after it, so its programs load that copy.
build_tree() {
  local suite=$1 build=$root/build-$1 t=$SECONDS
  local options=(-DQUORVA_TESTS=ON -DQUORVA_BENCH=OFF -DQUORVA_ASAN=OFF -DQUORVA_TSAN=OFF)
  if [[ $suite == tsan ]]; then
    QUORVA_BUILD_JOBS=$jobs "$root/scripts/tsan-glib.sh" "$build" || return 1
    options+=(-DQUORVA_TSAN=ON)
  else
    options+=(-DQUORVA_ASAN=ON)
  fi
  echo "== $suite: building in $build"
  mkdir -p "$build"
  cmake -S "$root" -B "$build" "${options[@]}" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; return 1; }
  cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 || { tail -n 60 "$build/build.log"; return 1; }
  if [[ $suite == tsan ]]; then
    # The suite means nothing with the system's GLib: its locks read as races.
    local glib
    glib=$(ldd "$build/quorva-for-reddit" | sed -n 's/^\s*libglib-2.0.so.0 => \(\S*\).*/\1/p')
    if [[ $glib != "$build/glib-tsan/lib/"* ]]; then
      echo "$suite: the program loads GLib from ${glib:-nowhere}, not from $build/glib-tsan/lib" >&2
      return 1
    fi
  fi
  echo "== $suite: built in $(elapsed "$t")"
}

# Runs one whole suite once, then says how many passed, which failed, and
# every sanitizer report in every test's output.
run_suite() {
  local suite=$1 build=$root/build-$1 t=$SECONDS status=0
  echo "== $suite: running the whole suite ($test_jobs at once)"
  mkdir -p "$build/Testing"
  (cd "$build" && ctest -j"$test_jobs" --output-on-failure) >"$build/Testing/sanitizers.log" 2>&1 || status=$?
  sed -n '/tests passed, /p' "$build/Testing/sanitizers.log" | sed "s/^/== $suite: /"
  sed -n '/^The following tests FAILED:/,$p' "$build/Testing/sanitizers.log"
  python3 - "$build/Testing/Temporary/LastTest.log" "$suite" <<'EOF' || status=1
import re
import sys

log, suite = sys.argv[1], sys.argv[2]
starts = re.compile(r"WARNING: ThreadSanitizer:|ERROR: AddressSanitizer:|ERROR: LeakSanitizer:|runtime error:")
ends = re.compile(r"^SUMMARY: (AddressSanitizer|ThreadSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)")
tests = []  # [name, lines]
with open(log, errors="replace") as f:
    for line in f:
        line = line.rstrip("\n")
        m = re.match(r"^\d+/\d+ Test: (\S+)", line)
        if m:
            tests.append([m.group(1), []])
        elif tests:
            tests[-1][1].append(line)
probes = 0
reports = 0
for name, lines in tests:
    found = []
    current = None
    for line in lines:
        if current is None and starts.search(line):
            current = [line]
            found.append(current)
        elif current is not None:
            current.append(line)
            if ends.search(line) or line == "<end of output>":
                current = None
    if name.startswith("sanitizer_probe_"):
        probes += len(found)
        continue
    for report in found:
        reports += 1
        print(f"---- {suite}: a report in {name}")
        print("\n".join(report))
    if "Test Passed." not in lines:
        failures = [i for i, l in enumerate(lines) if re.search(r": Failure$|\[  FAILED  \]|Timeout|Exception", l)]
        print(f"---- {suite}: {name} failed" + ("; where:" if failures else ""))
        shown = -1
        for i in failures[:12]:
            print("\n".join(lines[max(i, shown):i + 4]))
            shown = i + 4
print(f"== {suite}: {reports} sanitizer reports outside the probes"
      f" ({probes} in the sanitizer probes, made on purpose, not shown)")
sys.exit(1 if reports else 0)
EOF
  echo "== $suite: ran in $(elapsed "$t"); whole output in $build/Testing/sanitizers.log"
  return $status
}

failed=0
for s in "${suites[@]}"; do
  build_tree "$s" || { echo "== $s: the build failed" >&2; exit 1; }
done
for s in "${suites[@]}"; do
  run_suite "$s" || failed=1
done
echo "== all in $(elapsed "$started"): $([[ $failed -eq 0 ]] && echo "both suites passed whole, no report" || echo "not clean")"
exit $failed
