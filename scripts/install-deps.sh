#!/usr/bin/env bash
# Installs the Debian packages Tallowbrook needs: `run` those that building and running it need,
# `test` (the default) those and the ones its tests and benchmarks use.
# Packages already present are skipped, so a second run costs nothing.
set -euo pipefail

# What building and running the player need: ./run.sh installs these alone.
run_packages=(
  # toolchain
  g++ cmake pkg-config
  # user interface
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libxcb1-dev
  # the toolkit's own texts (stock buttons, message box captions) in French
  wx3.2-i18n
  # audio engine and decoding
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libsdl2-dev
  libsoundtouch-dev libsonic-dev libkissfft-dev libfluidsynth-dev
  libcdio-dev libcdio-cdda-dev libcdio-paranoia-dev libmysofa-dev
  # platform services; the digests of the self-update's files
  libspeechd-dev libsecret-1-dev libcurl4-openssl-dev libsqlite3-dev
  libpugixml-dev nlohmann-json3-dev libmpv-dev libssl-dev
  # the speech server every answer goes through, and its voice
  speech-dispatcher speech-dispatcher-espeak-ng
  # the self-update: reading its archive's listing; tar, xz and sha256sum unpack and check it
  libarchive-dev tar xz-utils coreutils
)

# What the tests and benchmarks need besides: ./test.sh installs both lists.
test_packages=(
  git
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils x11-xserver-utils dbus dbus-x11 at-spi2-core python3-pyatspi xdotool x11-xkb-utils gnome-keyring
  # ss, which shows what a stopped speech server has not read yet
  iproute2
  ffmpeg sox espeak-ng timgm6mb-soundfont locales-all
  openssl
  # hearing the program as its users do: the Orca screen reader and a window manager
  orca openbox
  rubberband-cli soundstretch
  # a Monkey's Audio encoder for the decoding fixtures (FFmpeg only decodes the format)
  libjmac-java default-jre-headless
  # the peer the benchmarks measure against
  mpv
  # the fuzz targets in fuzz/: clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # the MIDI start benchmark's peer
  fluidsynth
  # the file associations' checks: the desktop entry validator and the desktop's own look-up
  desktop-file-utils xdg-utils shared-mime-info libglib2.0-bin
  # a notification area under Xvfb for the tray icon's tests
  trayer
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
