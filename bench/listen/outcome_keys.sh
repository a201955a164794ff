#!/usr/bin/env bash
# Whether an outcome holds the screen reader back: two transcripts from
# speech-dispatcher's log with Orca running, the program against the fake
# Reddit of tests/support/listen, on the moderation screen of r/books
# (its queued post's actions):
#   approve   "Approve", then Tab 0.3 s later
#   error     "lock", which the fake Reddit refuses, then Up while the
#             error's first sentence is being said
#   tab, up   the same keys with no outcome before them: the floor, what
#             the screen reader takes for those keys by itself
# The Tab's and the Up's words must be voiced within 0.5 s of the key.
#
#   bench/listen/outcome_keys.sh BUILD_DIR [approve|error]...
#
# Exits 1 when a key's words came later or never.
set -u
build=$(readlink -f "${1:?usage: $0 BUILD_DIR [approve|error]...}"); shift
cases=${*:-approve error}
here=$(dirname "$(readlink -f "$0")")
resources=$(mktemp -d /tmp/outcome-keys.XXXX)
"$build/fake-reddit" "$resources/data" >"$resources/fake-reddit.out" 2>&1 & fake=$!
for _ in $(seq 100); do grep -q http "$resources/fake-reddit.out" 2>/dev/null && break; sleep 0.1; done
# Logged in, My Subscriptions., r/books, its Moderation. button, the
# Queue. category, its one post, the Actions list on "Approve.".
to_actions="Return Down Down Down Return Down Down Return Tab Tab Tab Tab Tab space Down Return Tab Return Tab"
status=0
for c in $cases; do
  echo "== $c"
  case "$c" in
    approve) setup=$to_actions steps="Return +0.3 Tab!" ;;
    error) setup="$to_actions Down Down Down Down Down" steps="Return ~cropped Up!" ;;
    tab) setup=$to_actions steps="Tab!" ;;
    up) setup="$to_actions Down Down Down Down Down" steps="Up!" ;;
    *) echo "no case $c" >&2; status=2; continue ;;
  esac
  # A run where Orca could not start is tried again.
  for _ in 1 2 3; do
    QUORVA_RESOURCES=$resources/data "$here/speech_transcript.sh" --setup "$setup" --steps "$steps" -- \
      "$build/quorva-for-reddit"
    result=$?
    [ $result = 3 ] || break
  done
  [ $result = 0 ] || status=1
done
kill $fake 2>/dev/null
wait $fake 2>/dev/null
rm -rf "$resources"
exit $status
