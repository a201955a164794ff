#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus in a throw-away home folder.
# With --with-keyring first, a fresh unlocked GNOME Keyring serves as the
# Secret Service; without it the bus has none.
set -euo pipefail
if [[ "${1:-}" == "--inner" ]]; then
  shift
  if [[ "${1:-}" == "--with-keyring" ]]; then
    shift
    printf 'test-password' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
    for _ in $(seq 300); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
        break
      fi
      sleep 0.1
    done
    export QUORVA_TEST_KEYRING=1
  else
    export QUORVA_TEST_KEYRING=0
  fi
  exec "$@"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run
mkdir -m 700 "$tmp/run"
dbus-run-session -- "$0" --inner "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
