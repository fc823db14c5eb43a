#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./dev.sh demo    install what is missing, build, start the program against
#                    the demo service (arguments go to the service)
#   ./dev.sh run     install what is missing, build, start the program
#   ./dev.sh test    install what is missing, build, run the whole test suite
#   ./dev.sh bench   install what is missing, build optimised, run the benchmarks
# Works as root and as a user with sudo.
#
# The demo builds in build/demo and keeps its own settings, library and caches
# in build/demo/profile between runs. VZ_DEMO_BIN names a folder that already
# holds `vezorivev` and `fake-music-service` (nothing is installed or built
# then), VZ_DEMO_PROFILE another profile folder.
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
  # A test still running near its time limit has every thread's stack
  # written to its log (tests/support/isolated-run).
  gdb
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

# set_ini FILE SECTION KEY VALUE: sets one key of a Qt settings file, keeping
# everything else in it.
set_ini() {
  local file=$1 section=$2 key=$3 value=$4
  [ -f "$file" ] || : >"$file"
  awk -v section="[$section]" -v key="$key" -v value="$value" '
    function put() { print key "=" value; done = 1 }
    $0 == section { print; inside = 1; next }
    /^\[/ { if (inside && !done) put(); inside = 0 }
    inside && index($0, key "=") == 1 { if (!done) put(); next }
    { print }
    END { if (!done) { if (!inside) print section; put() } }
  ' "$file" >"$file.new"
  mv "$file.new" "$file"
}

# wait_end PID: waits until the child has ended, also when a signal cuts a
# wait short; returns its exit status.
wait_end() {
  local rc
  while :; do
    wait "$1" 2>/dev/null && rc=0 || rc=$?
    if [ "$rc" -le 128 ] || ! kill -0 "$1" 2>/dev/null; then return "$rc"; fi
  done
}

# demo BIN PROFILE [service arguments]: the demo service on a free loopback
# port and the program against it, in the profile's own config, data and cache
# folders. The service stops when the program ends; SIGTERM or SIGINT ends the
# program normally first.
demo() {
  local bin=$1 profile=$2
  shift 2
  mkdir -p "$profile"
  profile=$(cd "$profile" && pwd)
  mkdir -p "$profile/config/VezoRivev" "$profile/data" "$profile/cache" "$profile/downloads"
  chmod 700 "$profile" "$profile/config" "$profile/data" "$profile/cache"

  app='' stopping=''
  stop() {
    stopping=1
    if [ -n "$app" ]; then kill -TERM "$app" 2>/dev/null || true; fi
  }
  trap stop TERM INT HUP

  # The service keeps its port from run to run while that port is free, so the
  # program keeps the sign-in it saved for that address (a session saved for
  # another address is rightly dropped).
  local port_file="$profile/service-port" port=0
  if [ -f "$port_file" ]; then
    port=$(head -c 8 "$port_file" | tr -dc 0-9)
    if [ -z "$port" ] || [ "$port" -lt 1024 ] || [ "$port" -gt 65535 ]; then port=0; fi
    # Something answers there already: take any free port instead.
    if [ "$port" -ne 0 ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then port=0; fi
  fi

  local service out line base='' outside='' authority='' ended=''
  while :; do
    coproc SERVICE { exec "$bin/fake-music-service" --port "$port" "$@"; }
    service=$SERVICE_PID
    exec {out}<&"${SERVICE[0]}"
    while [ -z "$stopping" ] && IFS= read -r line <&"$out"; do
      echo "$line"
      case "$line" in
        "base address: "*) base=${line#base address: } ;;
        "outside hosts: "*) outside=${line#outside hosts: } ;;
        "outside authority: "*) authority=${line#outside authority: } ;;
        "demo room: "*) break ;;
      esac
    done
    [ -z "$base" ] && [ -z "$stopping" ] && [ "$port" -ne 0 ] || break
    # No address on the remembered port: when the service could not listen
    # there (taken meanwhile), once more on any free port.
    ended=0
    wait_end "$service" || ended=$?
    [ "$ended" -eq 1 ] || break
    ended=''
    exec {out}<&-
    port=0
  done
  case "$base" in
    http://127.0.0.1:*) printf '%s\n' "${base##*:}" >"$port_file" ;;
  esac
  # The service's later lines (orders, notifications) go on to the terminal.
  cat <&"$out" &
  local printer=$!
  exec {out}<&-

  local rc=0
  if [ -n "$stopping" ] || [ -z "$base" ] || [ -z "$outside" ]; then
    # Stopped early, or the service ended by itself (--help, or a failure it
    # reported): its exit status is the run's.
    :
  else
    local conf="$profile/config/VezoRivev/VezoRivev.conf"
    set_ini "$conf" network apiBase "$base"
    # The demo never offers to become the desktop's music player.
    set_ini "$conf" defaultMusicPlayer skipPrompt true
    # Downloaded tracks and update packages land in the profile too.
    printf 'XDG_DOWNLOAD_DIR="%s"\n' "$profile/downloads" >"$profile/config/user-dirs.dirs"

    # No session bus: the demo's sign-in stays in the profile instead of the
    # desktop's keyring, and nothing reaches the desktop's media controls.
    env -u DBUS_SESSION_BUS_ADDRESS \
      XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
      VESK_LAN_TARGETS=127.0.0.1 VESK_OUTSIDE_HOSTS="$outside" VESK_OUTSIDE_CA="$authority" \
      "$bin/vezorivev" &
    app=$!
    if [ -n "$stopping" ]; then kill -TERM "$app" 2>/dev/null || true; fi
    wait_end "$app" || rc=$?
  fi
  kill -TERM "$service" 2>/dev/null || true
  local service_rc=${ended:-0}
  [ -n "$ended" ] || wait_end "$service" || service_rc=$?
  wait "$printer" 2>/dev/null || true
  trap - TERM INT HUP
  # A service that did not end cleanly fails the run as well.
  [ "$rc" -ne 0 ] || rc=$service_rc
  return "$rc"
}

mode=${1:-}
case "$mode" in
  demo)
    shift
    if [ -n "${VZ_DEMO_BIN:-}" ]; then
      bin=$VZ_DEMO_BIN
    else
      install_missing
      cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_BUILD_BENCH=OFF >/dev/null
      cmake --build build/demo -j "$(jobs)" --target vezorivev fake-music-service
      bin=build/demo/bin
    fi
    demo "$bin" "${VZ_DEMO_PROFILE:-build/demo/profile}" "$@"
    ;;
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
    echo "usage: $0 demo|run|test|bench" >&2
    exit 2
    ;;
esac
