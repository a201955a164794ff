# Sourced by the listening scripts: a desktop of their own (Xvfb, a session
# bus, the accessibility bus), speech-dispatcher logging to a folder of the
# run with the voice's sound going nowhere, Orca run as a user runs it
# (without its debug log, whose bookkeeping grows with the depth of the
# focused object and would be counted as the program's), and the program.
#
#   . bench/listen/orca_session.sh
#   session_start WORK LEVEL [AUDIO]
#                                 speech-dispatcher's log at LEVEL (4: each
#                                 message handed to a voice and each cancel;
#                                 5: their texts too) in WORK/speechd; AUDIO
#                                 "null" (default) ends each text as soon as
#                                 it is made, "paced" plays it into a sound
#                                 server's null sink, so it lasts as long as
#                                 it does for a listener (needs pulseaudio);
#                                 returns once Orca has spoken, or fails
#                                 when it never did
#   session_program COMMAND...    starts COMMAND from its own folder, its
#                                 output in WORK/program.out; sets app_pid and
#                                 app_win (its window, focused)
#   window_of PID                 the first shown window of PID
#   session_stop                  ends everything session_start and
#                                 session_program started
# Needs: xvfb dbus-x11 at-spi2-core python3-pyatspi orca xdotool speech-dispatcher espeak-ng.

window_of() { xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -1; }

session_start() {
  session_work=$1
  local level=$2 audio=${3:-null} method=libao
  mkdir -p "$session_work/speechd"
  local disp=:$((100 + RANDOM % 800))
  Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
  export DISPLAY=$disp GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0
  export XDG_RUNTIME_DIR=$(mktemp -d) HOME=$(mktemp -d)
  mkdir -p "$HOME/.config/speech-dispatcher"
  if [ "$audio" = paced ]; then
    method=pulse
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --load="module-null-sink sink_name=silent" \
      --load="module-native-protocol-unix" >"$session_work/pulseaudio.out" 2>&1 & pulse_pid=$!
    for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break; sleep 0.2; done
  fi
  sed -e "s/^#* *AudioOutputMethod.*/AudioOutputMethod \"$method\"/" -e "s/^#* *LogLevel.*/LogLevel $level/" \
      -e "s|^#* *LogDir .*|LogDir \"$session_work/speechd\"|" /etc/speech-dispatcher/speechd.conf \
    > "$HOME/.config/speech-dispatcher/speechd.conf"
  grep -q '^AudioOutputMethod' "$HOME/.config/speech-dispatcher/speechd.conf" ||
    echo "AudioOutputMethod \"$method\"" >> "$HOME/.config/speech-dispatcher/speechd.conf"
  cp -r /etc/speech-dispatcher/modules "$HOME/.config/speech-dispatcher/" 2>/dev/null
  echo "default_driver=null" > "$HOME/.libao"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
  eval "$(dbus-launch --sh-syntax)"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & apid=$!
  sleep 1
  # Orca is up once it has said so; on a busy machine its own watchdog may
  # end it while it starts, so it gets a few tries.
  local attempt up=0
  for attempt in 1 2 3 4 5 6 7 8; do
    PYTHONUNBUFFERED=1 orca >"$session_work/orca.out" 2>&1 & opid=$!
    up=0
    for _ in $(seq 600); do
      grep -q "Module speak" "$session_work/speechd/speech-dispatcher.log" 2>/dev/null && { up=1; break; }
      kill -0 $opid 2>/dev/null || break
      sleep 0.2
    done
    [ $up = 1 ] && break
    echo "Orca did not start (try $attempt)" >&2
  done
  sleep 2
  [ $up = 1 ]
}

session_program() {
  local program
  program=$(readlink -f "$1"); shift
  ( cd "$(dirname "$program")" && exec "$program" "$@" ) >"$session_work/program.out" 2>&1 & app_pid=$!
  app_win=$(window_of $app_pid)
  xdotool windowfocus --sync "$app_win" 2>/dev/null
}

session_stop() {
  kill ${app_pid:-} $opid 2>/dev/null
  sleep 1
  local pid_file=$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid
  [ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
  kill $apid $DBUS_SESSION_BUS_PID $xpid ${pulse_pid:-} 2>/dev/null
  wait 2>/dev/null
}
