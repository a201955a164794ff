#!/usr/bin/env bash
# Makes the default sound pack: one short, distinct OGG cue per event.
# Needs sox with its OGG format (Debian: sox libsox-fmt-all;
# `scripts/install-deps.sh cues` installs them). The cues are committed; run
# this again only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
out=data/sounds/packs/default
mkdir -p "$out"

# cue NAME EFFECT-CHAINS... : a mono 44.1 kHz cue made from sox synth chains,
# the chains joined end to end (":" between them).
cue() {
  local name=$1
  shift
  sox -n -r 44100 -c 1 -C 3 "$out/$name.ogg" "$@"
}

# Rising pair: a vote up.
cue upvote synth 0.07 sine 660 fade 0.005 0.07 0.02 vol 0.6 : synth 0.11 sine 990 fade 0.005 0.11 0.06 vol 0.6
# Falling pair: a vote down.
cue downvote synth 0.07 sine 990 fade 0.005 0.07 0.02 vol 0.6 : synth 0.11 sine 660 fade 0.005 0.11 0.06 vol 0.6
# One soft, short tone: the vote taken back.
cue clearvote synth 0.09 triangle 520 fade 0.005 0.09 0.07 vol 0.5
# Three quick plucked notes: a new comment or live-thread update.
cue new_comment synth 0.07 pluck C5 vol 0.7 : synth 0.07 pluck E5 vol 0.7 : synth 0.2 pluck G5 fade 0 0.2 0.12 vol 0.7
# Two bell-like tones, high then lower: a new private message.
cue new_message synth 0.2 sine 1318.5 fade 0.005 0.2 0.15 vol 0.6 : synth 0.3 sine 1046.5 fade 0.005 0.3 0.25 vol 0.6
# A rising arpeggio: a new post in a stream.
cue new_submission synth 0.07 triangle C5 vol 0.6 : synth 0.07 triangle E5 vol 0.6 : synth 0.07 triangle G5 vol 0.6 : synth 0.16 triangle C6 fade 0 0.16 0.1 vol 0.6
# Two plucks a fifth apart: a chat message.
cue chat synth 0.12 pluck A5 vol 0.7 : synth 0.18 pluck E6 fade 0 0.18 0.12 vol 0.7
# Three soft ticks: someone is typing.
cue typing synth 0.012 pinknoise vol 0.5 pad 0 0.05 : synth 0.012 pinknoise vol 0.5 pad 0 0.05 : synth 0.012 pinknoise vol 0.5 pad 0 0.03
# A low buzz: a misspelled word.
cue badword synth 0.18 square 196 fade 0.005 0.18 0.04 vol 0.3
# A short high ping: the item has comments or replies.
cue hasmore synth 0.12 sine 1760 fade 0.003 0.12 0.1 vol 0.5

for f in "$out"/*.ogg; do
  printf '%s %ss\n' "$(basename "$f")" "$(soxi -D "$f")"
done
