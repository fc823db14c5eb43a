#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./dev.sh run     install what is missing, build, start the program
#   ./dev.sh test    install what is missing, build, run the whole test suite
#   ./dev.sh bench   install what is missing, build optimised, run the benchmarks
# Works as root and as a user with sudo.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-websockets-dev qt6-svg-dev
  libqt6opengl6-dev libqt6sql6-sqlite qt6-qpa-plugins libqt6multimedia6
  libqrcodegencpp-dev qtkeychain-qt6-dev libxcb1-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  sox flac lame dbus xvfb xauth xdotool playerctl xdg-utils openssl
  python3-mutagen zbar-tools
  # The interface is Chinese first: without a CJK face its texts are boxes,
  # and the tests that measure laid-out text expect the style sheets' face.
  fonts-noto-cjk
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(jobs)"
}

mode=${1:-}
case "$mode" in
  run)
    install_missing
    configure_and_build build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=OFF
    shift
    exec build/run/bin/vezorivev "$@"
    ;;
  test)
    install_missing
    configure_and_build build/test -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" -DVZ_BUILD_BENCH=OFF
    ctest --test-dir build/test --output-on-failure -j "$(jobs)" "${@:2}"
    ;;
  bench)
    install_missing
    configure_and_build build/bench -DCMAKE_BUILD_TYPE=Release
    cmake --build build/bench --target bench
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
