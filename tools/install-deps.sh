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
# The Debian package's tools: dpkg-dev builds it, lintian and mandoc check it.
# Only some tests need these, so without the rights to install them the rest
# goes on and those tests say why they skip.
optional=""
command -v dpkg-shlibdeps >/dev/null 2>&1 || optional="$optional dpkg-dev"
command -v lintian >/dev/null 2>&1 || optional="$optional lintian"
command -v mandoc >/dev/null 2>&1 || optional="$optional mandoc"
# A real telnet server for the test of a node behind one (it skips without).
[ -x /usr/sbin/telnetd ] || optional="$optional inetutils-telnetd"
[ -z "$need$optional" ] && exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
    if [ -z "$need" ] && ! { command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; }; then
        echo "not installed (needs root):$optional; the tests that need them will skip"
        exit 0
    fi
fi
echo "installing:$need$optional"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need $optional
