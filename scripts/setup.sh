#!/usr/bin/env bash
# Installs what is missing on Debian 12, builds, then starts the program or runs the test suite.
# Usage: bash scripts/setup.sh run | test
# Works as root or as a user with sudo; installs only packages that are not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in
run | test) ;;
*)
    echo "usage: bash scripts/setup.sh run|test" >&2
    exit 2
    ;;
esac

# Building: compiler, CMake and Qt 6. Running: fonts, without which Qt draws no text; Liberation Sans
# Narrow has the metrics of the small sans-serif the window is laid out for.
packages=(g++ make cmake qt6-base-dev libgl-dev fonts-dejavu-core fonts-liberation)
# Testing: GoogleTest and Google Benchmark, Gumbo (an HTML5 parser, for the safe filter's tree
# comparison), a virtual X server with a small window manager and tools to drive it and take
# screenshots, the desktop and Debian package checkers, and man to read the manual pages. The
# browser test: headless Chromium, and documentation pages nobody here wrote, from several
# generators (Sphinx: python-cffi-doc, python-attr-doc; gtk-doc: libatk1.0-doc, libtasn1-doc;
# DocBook: libpam-doc; Doxygen: libyajl-doc, libxkbcommon-doc), each a megabyte or two. strace shows
# the durability test the syncs and renames of a run.
[ "$mode" = test ] && packages+=(libgtest-dev libbenchmark-dev pkg-config libgumbo-dev xvfb xauth xdotool imagemagick openbox wmctrl
    x11-utils desktop-file-utils dpkg-dev file lintian man-db groff-base chromium python-cffi-doc python-attr-doc
    libatk1.0-doc libtasn1-doc libpam-doc libyajl-doc libxkbcommon-doc strace)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

tests=OFF
[ "$mode" = test ] && tests=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSHRINKLE_BUILD_TESTS=$tests -DSHRINKLE_BUILD_BENCH=$tests
cmake --build build -j"$(nproc)"

if [ "$mode" = run ]; then
    # Without a display the window cannot open (Qt would abort); the command line needs none.
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        cat <<EOF
No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open.
The command-line cruncher was built and needs none:

    ./build/cli/shrinkle-crunch -t dist site     # the pages of site, crunched into dist
    ./build/cli/shrinkle-crunch -h               # its options

or install it as shrinkle-crunch with: sudo cmake --install build
EOF
        exit 0
    fi
    exec ./build/src/shrinkle
fi
ctest --test-dir build --output-on-failure
