#!/usr/bin/env bash
# Runs a command on its own Xvfb display with a private D-Bus session bus and
# the accessibility bus, so GUI tests can drive windows and read the AT-SPI
# tree without touching the user's desktop.
set -euo pipefail
if [[ "${1:-}" == "--inner" ]]; then
  shift
  export GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0 GTK_A11Y=atspi
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  # The accessibility bus registers itself on the session bus; wait for it,
  # as long as a loaded machine may take.
  for _ in $(seq 300); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  set +e
  "$@"
  rc=$?
  kill "$bus" 2>/dev/null
  exit $rc
fi
export XDG_RUNTIME_DIR=$(mktemp -d)
# The speech doors go to TMPDIR first: unset, each session keeps its own
# in the session's own runtime folder, and tests running side by side
# never reach each other's.
unset TMPDIR
export HOME=${QUORVA_TEST_HOME:-$(mktemp -d)}
# Xvfb picks a free display itself and says which: choosing one beforehand
# (xvfb-run -a) races with the other test programs starting at the same time.
# QUORVA_TEST_SCREEN (width x height) runs a test on a smaller screen.
Xvfb -displayfd 3 -screen 0 "${QUORVA_TEST_SCREEN:-1280x1024}x24" -nolisten tcp 3>"$XDG_RUNTIME_DIR/display" 2>"$XDG_RUNTIME_DIR/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
for _ in $(seq 600); do
  [[ -s "$XDG_RUNTIME_DIR/display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$XDG_RUNTIME_DIR/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s "$XDG_RUNTIME_DIR/display" ]] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$XDG_RUNTIME_DIR/display")"
set +e
dbus-run-session -- "$0" --inner "$@"
exit $?
