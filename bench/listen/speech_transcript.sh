#!/usr/bin/env bash
# What the user hears around a few keys, from speech-dispatcher's own log,
# with the Orca screen reader running and the program reached as a user
# reaches it (started, the setup keys pressed, each followed by a pause).
#
#   bench/listen/speech_transcript.sh [--setup "STEPS"] [--keep DIR] [--limit MS] --steps "STEPS" -- COMMAND...
#
# COMMAND starts the program (run from its own folder), e.g. against the
# fake Reddit of tests/support/listen. STEPS are words:
#   KEY      an xdotool key name, pressed (a setup key is followed by 3 s)
#   KEY!     the same, and its words are timed
#   +S       a pause of S seconds (e.g. +0.3)
#   ~WORD    a wait (30 s at most) until a text holding WORD has been handed
#            to a voice since the key before: the key after it comes while
#            that text is being said
# The steps' keys are pressed, and their pauses kept, by one long-lived
# process (keyer.py), each key stamped the moment the X server has it.
# Exits 3 when Orca could not be started (a machine too busy for it).
# Prints the transcript from a second before the first step on: each key,
# each text queued (client, priority), handed to a voice, each cancel, in
# milliseconds from the first step; then, for each timed key, when the
# screen reader's words for it were voiced. Exits 1 when one took longer
# than --limit (default 500 ms) or never came.
# Needs: xvfb dbus-x11 at-spi2-core python3-pyatspi orca xdotool speech-dispatcher espeak-ng.
set -u
setup=""
steps=""
keep=""
limit=500
while [ $# -gt 0 ]; do
  case "$1" in
    --setup) setup=$2; shift 2 ;;
    --steps) steps=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] && [ -n "$steps" ] ||
  { echo "usage: $0 [--setup STEPS] [--keep DIR] [--limit MS] --steps STEPS -- COMMAND..." >&2; exit 2; }
here=$(dirname "$(readlink -f "$0")")
work=${keep:-$(mktemp -d /tmp/speech-transcript.XXXX)}
mkdir -p "$work"
. "$here/orca_session.sh"
# Level 5: the texts too, not only the moments they reach a voice; each
# text lasts as long as it does for a listener, so what waits behind it
# waits as long.
if ! session_start "$work" 5 paced; then
  session_stop
  [ -n "$keep" ] || rm -rf "$work"
  exit 3
fi
log=$work/speechd/speech-dispatcher.log
session_program "$@"
sleep 3

# Runs STEPS; `keys` is the file the pressed keys go to, or empty.
# The key process is not waited for between steps, so a pause and the key
# after it follow each other as written; only a ~ wait catches up with it.
pending=0
catch_up() {
  for _ in $(seq $pending); do read -r _ <&"${keyer[0]}"; done
  pending=0
}
run() {
  local pause=$1 keys=$2 word key timed from=0 until
  for word in $3; do
    case "$word" in
      +*)
        if [ -n "$keys" ]; then
          echo "$word" >&"${keyer[1]}"
          pending=$((pending + 1))
        else
          sleep "${word#+}"
        fi ;;
      ~*)
        [ -n "$keys" ] && catch_up
        until=$((SECONDS + 30))
        while [ $SECONDS -lt $until ]; do
          tail -c +"$((from + 1))" "$log" | grep "Command sent to output module" | grep -qF -- "${word#\~}" && break
          sleep 0.1
        done ;;
      *)
        key=${word%!}
        timed=0; [ "$key" != "$word" ] && timed=1
        from=$(stat -c %s "$log")
        if [ -n "$keys" ]; then
          echo "$key $timed" >&"${keyer[1]}"
          pending=$((pending + 1))
        else
          xdotool key "$key"
        fi
        sleep "$pause" ;;
    esac
  done
}
run 3 "" "$setup"
: > "$work/keys"
coproc keyer { python3 "$here/keyer.py" "$work/keys"; }
run 0 "$work/keys" "$steps"
catch_up
eval "exec ${keyer[1]}>&-"
sleep 5
session_stop
python3 "$here/speech_transcript.py" "$work/keys" "$log" "$limit"
status=$?
[ -n "$keep" ] || rm -rf "$work"
exit $status
