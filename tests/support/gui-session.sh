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
  # The accessibility bus registers itself on the session bus; wait for it.
  for _ in $(seq 50); do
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
export HOME=${QUORVA_TEST_HOME:-$(mktemp -d)}
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- "$0" --inner "$@"
