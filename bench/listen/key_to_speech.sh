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
# from the program's accessibility tree and given to the plain list; --tree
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

disp=:$((100 + RANDOM % 800))
Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
export DISPLAY=$disp GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0
export XDG_RUNTIME_DIR=$(mktemp -d) HOME=$(mktemp -d)
# speech-dispatcher logs each message it hands to a voice (level 4), to a
# folder of this run; the voice's sound goes nowhere.
mkdir -p "$HOME/.config/speech-dispatcher" "$work/speechd"
sed -e 's/^#* *AudioOutputMethod.*/AudioOutputMethod "libao"/' -e 's/^#* *LogLevel.*/LogLevel 4/' \
    -e "s|^#* *LogDir .*|LogDir \"$work/speechd\"|" /etc/speech-dispatcher/speechd.conf \
  > "$HOME/.config/speech-dispatcher/speechd.conf"
grep -q '^AudioOutputMethod' "$HOME/.config/speech-dispatcher/speechd.conf" ||
  echo 'AudioOutputMethod "libao"' >> "$HOME/.config/speech-dispatcher/speechd.conf"
cp -r /etc/speech-dispatcher/modules "$HOME/.config/speech-dispatcher/" 2>/dev/null
echo "default_driver=null" > "$HOME/.libao"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
eval "$(dbus-launch --sh-syntax)"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & apid=$!
sleep 1
# Orca is up once it has said so; on a busy machine its own watchdog may
# end it while it starts, so it gets a few tries.
for attempt in 1 2 3 4 5; do
  PYTHONUNBUFFERED=1 orca >"$work/orca.out" 2>&1 & opid=$!
  up=0
  for _ in $(seq 600); do
    grep -q "Module speak" "$work/speechd/speech-dispatcher.log" 2>/dev/null && { up=1; break; }
    kill -0 $opid 2>/dev/null || break
    sleep 0.2
  done
  [ $up = 1 ] && break
  echo "Orca did not start (try $attempt): $(tail -c 200 "$work/orca.out")" >&2
done
sleep 2

program=$(readlink -f "$1"); shift
( cd "$(dirname "$program")" && exec "$program" "$@" ) >"$work/program.out" 2>&1 & app_pid=$!
window_of() { xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -1; }
app_win=$(window_of $app_pid)
xdotool windowfocus --sync "$app_win" 2>/dev/null
sleep 3
for k in $setup; do xdotool key "$k"; sleep 3; done
app_win=$(window_of $app_pid)
/usr/bin/python3 "$here/../../tests/support/atspi_dump.py" "$app_pid" > "$work/program-tree.json"
mapfile -t rows < <(python3 "$here/key_to_speech.py" rows "$work/program-tree.json")
name=${rows[0]:-Home.}
"$plain" --name "$name" $tree "${rows[@]:1}" >/dev/null 2>&1 & plain_pid=$!
plain_win=$(window_of $plain_pid)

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
kill $app_pid $plain_pid $opid 2>/dev/null
sleep 1
pid_file=$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid
[ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
kill $apid $DBUS_SESSION_BUS_PID $xpid 2>/dev/null
wait 2>/dev/null
python3 "$here/key_to_speech.py" times "$work/keys" "$work/speechd/speech-dispatcher.log"
[ -n "$keep" ] || rm -rf "$work"
