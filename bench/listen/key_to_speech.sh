#!/usr/bin/env bash
# Key to speech with the Orca screen reader: a list of the program, reached
# as a user reaches it (started, logged in, walked to the list by the setup
# keys, so the screens passed on the way are behind it), against a bare
# GtkTreeView holding the same rows under the same name (plain_list).
#
#   bench/listen/key_to_speech.sh [--presses N] [--setup "KEY KEY..."] [--tree] [--keep DIR] -- COMMAND...
#
# COMMAND starts the program (run from its own folder); the setup keys go to
# it first, each followed by a pause, and must leave the focus in the list
# to measure (e.g. "Return" logs in to the fake Reddit of tests/support/listen
# and leaves the home list focused). The rows of the focused list are read
# from the program's accessibility tree, over the accessibility bus so that
# the reading leaves nothing behind in the program (key_to_speech.py tree),
# and given to the plain list, which is then read the same way; --tree
# makes the plain list a tree with an expander on every row that has one.
# Then Down and Up walk each list in turn, in rounds of 20 presses (10
# Down, 10 Up), rounds alternating between the two windows, N presses in
# each window in all (default 40).
#
# What is timed is what the user waits for: from the moment the key is sent
# to the moment speech-dispatcher hands the screen reader's words to its
# voice, from speech-dispatcher's own log. Orca runs as a user runs it,
# without its debug log: its bookkeeping for that log grows with the depth
# of the focused object and would be counted as the program's.
# Prints each side's median and quartiles and the ratio of the medians.
# Needs: xvfb dbus-x11 at-spi2-core python3-pyatspi orca xdotool speech-dispatcher espeak-ng.
set -u
presses=40
setup=""
tree=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --presses) presses=$2; shift 2 ;;
    --setup) setup=$2; shift 2 ;;
    --tree) tree=--tree; shift ;;
    --keep) keep=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--presses N] [--setup KEYS] [--tree] [--keep DIR] -- COMMAND..." >&2; exit 2; }
here=$(dirname "$(readlink -f "$0")")
plain=${PLAIN_LIST:-$(dirname "$(readlink -f "$1")")/plain_list}
[ -x "$plain" ] || { echo "no plain list program at $plain (set PLAIN_LIST)" >&2; exit 2; }
work=${keep:-$(mktemp -d /tmp/key-to-speech.XXXX)}
mkdir -p "$work"

. "$here/orca_session.sh"
# speech-dispatcher logs each message it hands to a voice (level 4).
session_start "$work" 4
session_program "$@"
sleep 3
for k in $setup; do xdotool key "$k"; sleep 3; done
app_win=$(window_of $app_pid)
/usr/bin/python3 "$here/key_to_speech.py" tree "$app_pid" > "$work/program-tree.json"
mapfile -t rows < <(python3 "$here/key_to_speech.py" rows "$work/program-tree.json")
name=${rows[0]:-Home.}
"$plain" --name "$name" $tree "${rows[@]:1}" >/dev/null 2>&1 & plain_pid=$!
plain_win=$(window_of $plain_pid)
# Read as the program was: each row's object is there before its first key
# in both lists.
/usr/bin/python3 "$here/key_to_speech.py" tree "$plain_pid" > "$work/plain-tree.json"

: > "$work/keys"
round=20
for r in $(seq 0 $(((presses + round - 1) / round * 2 - 1))); do
  if [ $((r % 2)) -eq 0 ]; then w=$plain_win; side=plain; else w=$app_win; side=program; fi
  xdotool windowfocus --sync "$w" 2>/dev/null
  sleep 3
  for i in $(seq 0 $((round - 1))); do
    if [ $((i / 10)) -eq 0 ]; then key=Down; else key=Up; fi
    echo "$side $key $(date +%s.%N)" >> "$work/keys"
    xdotool key "$key"
    sleep 1.5
  done
done
kill $plain_pid 2>/dev/null
session_stop
python3 "$here/key_to_speech.py" times "$work/keys" "$work/speechd/speech-dispatcher.log"
[ -n "$keep" ] || rm -rf "$work"
