#!/usr/bin/env bash
# Whether an outcome holds the screen reader back: transcripts from
# speech-dispatcher's log with Orca running, the program against the fake
# Reddit of tests/support/listen, on the moderation screen of r/books
# (its queued post's actions):
#   approve     "Approve", then Tab 0.3 s later
#   error       "lock", which the fake Reddit refuses, then Up while the
#               error's first sentence is being said
#   approve_kp  "Approve", then KP_Enter 0.3 s later
#   error_kp    "lock", then KP_Enter while the error's first sentence is
#               being said
#   tab, up     the same keys with no outcome before them: the floor, what
#               the screen reader takes for those keys by itself
#   kp, kp_lock KP_Enter with no outcome before it, on "Approve" and on
#               "lock": the floors of approve_kp and error_kp
# Tab and Up reach the program's window; KP_Enter is the screen reader's
# own "where am I", which it keeps: the program's window never gets it.
# Each key's words must be voiced within 0.5 s of the key.
#
#   bench/listen/outcome_keys.sh [--runs N] BUILD_DIR [CASE]...
#
# With --runs, each case runs N times and ends with its figures: the median
# and the spread of the time from the key to its words, and the load
# average when it ran. Exits 1 when a key's words came later or never.
set -u
runs=1
if [ "${1:-}" = --runs ]; then
  runs=$2
  shift 2
fi
build=$(readlink -f "${1:?usage: $0 [--runs N] BUILD_DIR [CASE]...}"); shift
cases=${*:-approve error}
here=$(dirname "$(readlink -f "$0")")
resources=$(mktemp -d /tmp/outcome-keys.XXXX)
"$build/fake-reddit" "$resources/data" >"$resources/fake-reddit.out" 2>&1 & fake=$!
for _ in $(seq 100); do grep -q http "$resources/fake-reddit.out" 2>/dev/null && break; sleep 0.1; done
# Logged in, My Subscriptions., r/books, its Moderation. button, the
# Queue. category, its one post, the Actions list on "Approve.".
to_actions="Return Down Down Down Return Down Down Return Tab Tab Tab Tab Tab space Down Return Tab Return Tab"
to_lock="$to_actions Down Down Down Down Down"
status=0
summary=""
for c in $cases; do
  case "$c" in
    approve) setup=$to_actions steps="Return +0.3 Tab!" ;;
    error) setup=$to_lock steps="Return ~cropped Up!" ;;
    approve_kp) setup=$to_actions steps="Return +0.3 KP_Enter!" ;;
    error_kp) setup=$to_lock steps="Return ~cropped KP_Enter!" ;;
    tab) setup=$to_actions steps="Tab!" ;;
    up) setup=$to_lock steps="Up!" ;;
    kp) setup=$to_actions steps="KP_Enter!" ;;
    kp_lock) setup=$to_lock steps="KP_Enter!" ;;
    *) echo "no case $c" >&2; status=2; continue ;;
  esac
  times=""
  loads=""
  for run in $(seq "$runs"); do
    label=""
    [ "$runs" -gt 1 ] && label=" (run $run of $runs)"
    echo "== $c$label"
    loads="$loads $(cut -d' ' -f1 /proc/loadavg)"
    # A run where Orca could not start is tried again.
    for _ in 1 2 3; do
      out=$(QUORVA_RESOURCES=$resources/data "$here/speech_transcript.sh" --setup "$setup" --steps "$steps" -- \
        "$build/quorva-for-reddit")
      result=$?
      [ $result = 3 ] || break
    done
    echo "$out"
    [ $result = 0 ] || status=1
    ms=$(echo "$out" | sed -n 's/^[^ ]*: its words voiced \([0-9-]*\) ms after the key.*/\1/p' | tail -1)
    times="$times ${ms:-never}"
  done
  summary="$summary$(python3 - "$c" "$times" "$loads" <<'EOF'
import statistics, sys
case, times, loads = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
heard = sorted(int(t) for t in times if t != "never")
line = f"{case}: key to its words, {len(heard)} of {len(times)} runs heard"
if heard:
    line += f": median {statistics.median(heard):.0f} ms, spread {heard[0]}-{heard[-1]} ms ({' '.join(times)})"
print(line + f"; load average {' '.join(loads)}")
EOF
)
"
done
echo
printf '%s' "$summary"
kill $fake 2>/dev/null
wait $fake 2>/dev/null
rm -rf "$resources"
exit $status
