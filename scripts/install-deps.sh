#!/bin/sh
# Makes sure the tools that build and test the system are present.
# As root on Debian the missing ones are installed with apt-get; otherwise
# the script names what to install and fails.
set -eu

missing=""
need() {  # need COMMAND-OR-FILE PACKAGE
  case "$1" in
    /*) [ -e "$1" ] || missing="$missing $2" ;;
    *) command -v "$1" >/dev/null 2>&1 || missing="$missing $2" ;;
  esac
}
need cmake cmake
need g++ g++
need make make
need /usr/include/gtest/gtest.h libgtest-dev
gtest_config=no
for f in /usr/lib/*/cmake/GTest/GTestConfig.cmake /usr/lib/cmake/GTest/GTestConfig.cmake; do
  [ -e "$f" ] && gtest_config=yes
done
[ "$gtest_config" = yes ] || missing="$missing libgtest-dev"
need tmux tmux
# One-time passwords: liboath, libqrencode, libpng and nettle (the HMAC of
# bound codes), found with pkg-config;
# the tests check the codes with oathtool and the QR image with zbarimg.
need pkg-config pkg-config
need /usr/include/liboath/oath.h liboath-dev
need /usr/include/qrencode.h libqrencode-dev
need /usr/include/png.h libpng-dev
need /usr/include/nettle/hmac.h nettle-dev
# The ledger's checksums (zlib) and its traffic chart (libpng again).
need /usr/include/zlib.h zlib1g-dev
need oathtool oathtool
need zbarimg zbar-tools
need groff groff-base
need man man-db

[ -z "$missing" ] && exit 0
missing=$(printf '%s\n' $missing | sort -u | tr '\n' ' ')

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "Please install these Debian packages first: $missing" >&2
  exit 1
fi
