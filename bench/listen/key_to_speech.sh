#!/usr/bin/env bash
# Key to first speech, with the Orca screen reader, for a list of the program
# against a bare GtkTreeView holding the same rows (plain_list), measured back
# to back: the two windows take turns, one key each, in one session, so both
# meet the same load. Times come from Orca's debug log: from the key press
# Orca received to the first words it spoke after it.
#
#   bench/listen/key_to_speech.sh [--presses N] [--setup "KEY KEY..."] [--log FILE] -- COMMAND...
#
# COMMAND starts the program (run from its own folder); the setup keys go to
# it first (e.g. Return to log in with the fake Reddit of
# tests/support/listen), each followed by a pause, and must leave the focus
# in the list to measure. Then Down and Up walk both lists (Down 10 times,
# Up 10 times, ...). Prints each side's median and quartiles and the median
# of the press-by-press ratios (program / plain list).
# Needs: xvfb dbus-x11 at-spi2-core orca xdotool speech-dispatcher espeak-ng.
set -u
presses=40
setup=""
keep_log=""
while [ $# -gt 0 ]; do
  case "$1" in
    --presses) presses=$2; shift 2 ;;
    --setup) setup=$2; shift 2 ;;
    --log) keep_log=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--presses N] [--setup KEYS] [--log FILE] -- COMMAND..." >&2; exit 2; }
here=$(dirname "$(readlink -f "$0")")
plain=${PLAIN_LIST:-$(dirname "$(readlink -f "$1")")/plain_list}
[ -x "$plain" ] || { echo "no plain list program at $plain (set PLAIN_LIST)" >&2; exit 2; }

disp=:$((100 + RANDOM % 800))
Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
export DISPLAY=$disp GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0
export XDG_RUNTIME_DIR=$(mktemp -d) HOME=$(mktemp -d)
mkdir -p "$HOME/.config/speech-dispatcher"
sed -e 's/^#* *AudioOutputMethod.*/AudioOutputMethod "libao"/' /etc/speech-dispatcher/speechd.conf \
  > "$HOME/.config/speech-dispatcher/speechd.conf"
cp -r /etc/speech-dispatcher/modules "$HOME/.config/speech-dispatcher/" 2>/dev/null
echo "default_driver=null" > "$HOME/.libao"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
eval "$(dbus-launch --sh-syntax)"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & apid=$!
sleep 1
log=${keep_log:-$(mktemp /tmp/key-to-speech.XXXX.log)}
PYTHONUNBUFFERED=1 orca --debug-file="$log" >/dev/null 2>&1 & opid=$!
for _ in $(seq 150); do grep -q "Screen reader on" "$log" 2>/dev/null && break; sleep 0.2; done

"$plain" >/dev/null 2>&1 & plain_pid=$!
program=$(readlink -f "$1"); shift
( cd "$(dirname "$program")" && exec "$program" "$@" ) >/dev/null 2>&1 & app_pid=$!
window_of() { xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -1; }
plain_win=$(window_of $plain_pid)
app_win=$(window_of $app_pid)
xdotool windowfocus --sync "$app_win" 2>/dev/null
sleep 2
for k in $setup; do xdotool key "$k"; sleep 3; done
app_win=$(window_of $app_pid)

for i in $(seq 0 $((presses - 1))); do
  if [ $(((i / 10) % 2)) -eq 0 ]; then key=Down; else key=Up; fi
  for w in "$plain_win" "$app_win"; do
    xdotool windowfocus --sync "$w" 2>/dev/null
    sleep 1.2
    xdotool key "$key"
    sleep 0.8
  done
done
# Orca writes its log in blocks: some more events push the last presses out.
for _ in $(seq 30); do xdotool key shift; sleep 0.1; done
sleep 2
kill -INT $opid; sleep 2
kill $app_pid $plain_pid $opid $apid $DBUS_SESSION_BUS_PID $xpid 2>/dev/null
wait 2>/dev/null
python3 "$here/key_to_speech.py" "$log"
