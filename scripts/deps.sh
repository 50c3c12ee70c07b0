#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need
# (help2man and lowdown make the manual pages, man-db checks them; Qt Charts
# and Qt Svg draw the run's charts, whose Qt Charts needs Qt OpenGL's CMake
# files; chromium looks at tarkel_report's page in a real browser).
# tarkel_cycle's metrics: Qt HTTP Server, whose CMake package also needs the
# WebSockets one that bookworm's qt6-httpserver-dev does not pull in; prometheus
# brings promtool and the server of the end-to-end test (installing it starts
# no server without systemd, and the tests start their own).
# The Python package's tests and metadata: Debian's pytest, mypy and
# setuptools (the Python package index is not needed). ser2net: the device
# server in front of the simulator in the network-port tests (they start it
# on loopback themselves; without systemd the package starts none).
# clang-format and clang-tidy (14 on Debian 12): the tree's format check
# (scripts/format.sh, the ctest format_check) and its static analysis
# (scripts/tidy.sh, the preset tidy).
# Idempotent and quiet when everything is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
say() { printf 'deps: %s\n' "$*"; }
# shellcheck source=shared.sh
source "$root/scripts/shared.sh"

packages=(
  cmake g++ make pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth fonts-noto-cjk fonts-liberation2
  help2man lowdown man-db
  tshark
  qt6-httpserver-dev qt6-websockets-dev prometheus
  chromium
  python3-pytest mypy python3-setuptools
  ser2net
  libssl-dev openssl
)

# tshark's package asks whether non-root users may capture; the tests only
# read capture files, so: no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo_cmd[@]}" debconf-set-selections
install_missing "${packages[@]}"
