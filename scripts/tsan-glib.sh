#!/usr/bin/env bash
# Builds GLib, GObject and GIO with ThreadSanitizer, from the source of the
# version installed, into a folder of the ThreadSanitizer build; the tests
# there load it before the system's copy. GLib's own locks are futexes and
# atomics that an uninstrumented GLib hides from the sanitizer: it then
# reports GLib's internals (its wake-up descriptor, its allocator, GDBus's
# worker) as races. Instrumented, GLib's locking is seen and its frames
# have names.
#
#   scripts/tsan-glib.sh [TSAN_BUILD_FOLDER]     (default: build-tsan)
#
# Runs as root on Debian 12 (it installs meson and GLib's build
# dependencies, and adds Debian's source archive to apt's list). Does
# nothing when the installed version is already built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-tsan}")
prefix=$build/glib-tsan
work=$build/glib-tsan-src
version=$(dpkg-query -W -f='${Version}' libglib2.0-0)
stamp=$prefix/built-from-$version

if [[ -e $stamp ]]; then
  echo "GLib $version with ThreadSanitizer is in $prefix"
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "Run this as root: it installs meson and GLib's build dependencies." >&2
  exit 1
fi
if ! grep -q '^VERSION_CODENAME=bookworm$' /etc/os-release; then
  echo "This script knows Debian 12 (bookworm) only." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Debian's source archive, signed by the same keys as its binaries.
sources=/etc/apt/sources.list.d/debian-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  cat >"$sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi
apt-get update -qq
# What GLib's build needs with the features Debian's GLib has (mount
# points, SELinux labels, extended attributes); the test suites and
# documentation are not built.
apt-get install -y -qq --no-install-recommends meson ninja-build dpkg-dev pkg-config python3 \
  gettext libffi-dev libmount-dev libselinux1-dev zlib1g-dev libpcre2-dev libelf-dev

rm -rf "$work" "$prefix"
mkdir -p "$work"
(cd "$work" && apt-get source -qq "glib2.0=$version")
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'glib2.0-*' | head -n1)
[[ -n $src ]] || { echo "apt-get source gave no glib2.0 folder in $work" >&2; exit 1; }

# The same soname as the system's, so GTK and the rest bind to this copy.
# GIO loads the system's modules (settings back-ends, TLS), as the
# system's GIO would. b_lundef=false: the libraries leave the sanitizer's
# symbols to the program that loads them.
meson setup "$work/build" "$src" --prefix="$prefix" --libdir=lib --buildtype=debugoptimized \
  -Db_sanitize=thread -Db_lundef=false \
  -Dgio_module_dir=/usr/lib/x86_64-linux-gnu/gio/modules \
  -Dtests=false -Dinstalled_tests=false -Dgtk_doc=false -Dman=false -Dnls=disabled \
  -Dlibmount=enabled -Dselinux=enabled -Dxattr=true
ninja -C "$work/build" -j"${QUORVA_BUILD_JOBS:-3}"
ninja -C "$work/build" install >/dev/null
touch "$stamp"
echo "GLib $version with ThreadSanitizer is in $prefix"
