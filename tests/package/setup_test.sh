#!/usr/bin/env bash
# scripts/setup.sh run on a machine with no display: it says so and shows the command line instead
# of starting a window that would abort. Installing and building are stubbed out (every package
# counts as installed, cmake does nothing), so that the test's own build is left alone.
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

finish
