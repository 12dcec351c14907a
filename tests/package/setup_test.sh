#!/usr/bin/env bash
# scripts/setup.sh run on a machine with no display: it says so and shows the command line instead
# of starting a window that would abort; scripts/setup.sh cli installs and builds the command line
# alone. Installing and building are stubbed out (cmake and apt-get do nothing), so that the test's
# own build is left alone.
# Usage: setup_test.sh PATH/TO/scripts/setup.sh
set -u
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
mkdir "$work/bin"
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/cmake.log"\n' "$work" >"$work/bin/cmake"
chmod +x "$work/bin/"*

env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" bash "$setup" run >"$work/out" 2>&1
check "no display: exits 0" test $? -eq 0
check "no display: it still builds" grep -q -- "--build build" "$work/cmake.log"
check "no display: says so" grep -q "neither DISPLAY nor WAYLAND_DISPLAY is set" "$work/out"
check "no display: shows the command line just built" grep -qF "./build/cli/shrinkle-crunch -t dist site" "$work/out"
check "no display: shows how to install it" grep -qF "cmake --install build" "$work/out"

# The command line alone: nothing counts as installed, and apt-get (through sudo for a normal user)
# only says what it was asked for.
mkdir "$work/bare"
printf '#!/bin/sh\nexit 1\n' >"$work/bare/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/apt.log"\n' "$work" >"$work/bare/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bare/sudo"
chmod +x "$work/bare/"*
rm -f "$work/cmake.log"
PATH="$work/bare:$work/bin:$PATH" bash "$setup" cli >"$work/out" 2>&1
check "cli: exits 0" test $? -eq 0
check "cli: installs the compiler, make and CMake" grep -qE "install .*g\+\+ make cmake" "$work/apt.log"
check "cli: installs no Qt and no fonts" test -z "$(grep -E "qt|fonts|libgl" "$work/apt.log")"
check "cli: builds without the window, tests or benchmarks, in a folder of its own" \
    grep -qE -- "-B build-cli-only .*-DSHRINKLE_WINDOW=OFF -DSHRINKLE_BUILD_TESTS=OFF .*-DSHRINKLE_BUILD_BENCH=OFF" \
    "$work/cmake.log"
check "cli: builds that folder" grep -q -- "--build build-cli-only" "$work/cmake.log"
check "cli: never touches build" test -z "$(grep -E -- "-B build( |$)|--build build( |$)" "$work/cmake.log")"
check "cli: says where the program is" grep -qF "./build-cli-only/cli/shrinkle-crunch" "$work/out"

finish
