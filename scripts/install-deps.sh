#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
# Runs as root on Debian 12; does nothing when everything is present.
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config libwxgtk3.2-dev libgtk-3-dev libcurl4-openssl-dev
  libsimdjson-dev nlohmann-json3-dev zlib1g-dev libpcre2-dev libhunspell-dev hunspell-en-us hunspell-es
  hunspell-fr hunspell-pt-pt hunspell-de-de hunspell-ru libspeechd-dev libsdl2-mixer-dev
  libnotify-dev libsecret-1-dev libx11-dev libxi-dev ca-certificates)
test_pkgs=(libgtest-dev libgmock-dev libcpp-httplib-dev xvfb xauth dbus-x11 at-spi2-core
  python3 python3-pyatspi gnome-keyring libsecret-tools openbox xdotool dbus-daemon dbus-bin
  orca speech-dispatcher espeak-ng dosfstools fusefat)
# Only scripts/make-cues.sh needs these; no build or test step does.
cue_pkgs=(sox libsox-fmt-all)
listen_pkgs=(orca speech-dispatcher espeak-ng pulseaudio)

want=("${build_pkgs[@]}")
case "${1:-run}" in
  test) want+=("${test_pkgs[@]}") ;;
  cues) want=("${cue_pkgs[@]}") ;;
  all) want+=("${test_pkgs[@]}" "${cue_pkgs[@]}" "${listen_pkgs[@]}") ;;
  run) ;;
  *) echo "usage: $0 [run|test|cues|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}; run this as root to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
