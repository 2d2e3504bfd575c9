#!/bin/sh
# Installs the build and test tools on a Debian machine when they are missing.
set -e
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v pkg-config >/dev/null 2>&1 || need="$need pkg-config"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev libgmock-dev"
[ -f /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
pkg-config --exists ncursesw 2>/dev/null || need="$need libncurses-dev"
command -v socat >/dev/null 2>&1 || need="$need socat"
command -v telnet >/dev/null 2>&1 || need="$need telnet"
command -v tmux >/dev/null 2>&1 || need="$need tmux"
# `install-deps.sh fuzz`: also clang with its fuzzer and sanitizer runtimes.
if [ "$1" = fuzz ]; then
    command -v clang++ >/dev/null 2>&1 || need="$need clang"
    rt=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
    [ -f "$rt" ] || need="$need libclang-rt-dev"
fi
[ -z "$need" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "installing:$need"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
