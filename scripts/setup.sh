#!/usr/bin/env bash
# Installs what is missing on Debian 12, builds, then starts the program or runs the test suite;
# or builds the command line alone, without Qt.
# Usage: bash scripts/setup.sh run | test | cli
# Works as root or as a user with sudo; installs only packages that are not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in
run | test | cli) ;;
*)
    echo "usage: bash scripts/setup.sh run|test|cli" >&2
    exit 2
    ;;
esac

# Building: compiler, CMake and Qt 6. Running: fonts, without which Qt draws no text; Liberation Sans
# Narrow has the metrics of the small sans-serif the window is laid out for. The command line alone
# needs neither Qt nor fonts. Every build makes pre-compressed copies (--precompress): libdeflate,
# libbrotli and libzstd.
packages=(g++ make cmake libdeflate-dev libbrotli-dev libzstd-dev)
[ "$mode" != cli ] && packages+=(qt6-base-dev libgl-dev fonts-dejavu-core fonts-liberation)
# Testing: GoogleTest and Google Benchmark, Gumbo (an HTML5 parser, for the safe filter's tree
# comparison), a virtual X server with a small window manager and tools to drive it and take
# screenshots, the desktop and Debian package checkers, man to read the manual pages, Python to
# read the JSON report of shrinkle-crunch --report, and strace to show the durability test the syncs
# and renames of a run; web servers that send pre-compressed copies as they are (nginx with its
# brotli_static module, Caddy), curl to ask them, and brotli and zstd to read what they send (gzip is
# always there). The browser tests: headless Chromium, and documentation pages nobody here
# wrote, from several generators (Sphinx: python-cffi-doc, python-attr-doc; gtk-doc: libatk1.0-doc,
# libtasn1-doc; DocBook: libpam-doc; Doxygen: libyajl-doc, libxkbcommon-doc; AsciiDoc: git-doc; Javadoc:
# libargparse4j-java-doc; Texinfo: libgcrypt20-doc; gi-docgen: libjson-glib-doc), a few megabytes each;
# npm, to fetch the style sheets of postcss-parser-tests for the CSS minifier's browser check and the
# scripts of test262-parser-tests for the JavaScript minifier's, which acorn (node-acorn) parses.
[ "$mode" = test ] && packages+=(libgtest-dev libbenchmark-dev pkg-config libgumbo-dev xvfb xauth xdotool imagemagick openbox wmctrl
    x11-utils desktop-file-utils dpkg-dev file lintian man-db groff-base python3 strace nginx
    libnginx-mod-http-brotli-static caddy curl brotli zstd chromium python-cffi-doc
    python-attr-doc libatk1.0-doc libtasn1-doc libpam-doc libyajl-doc libxkbcommon-doc git-doc
    libargparse4j-java-doc libgcrypt20-doc libjson-glib-doc node-acorn)
# npm comes with Debian's package, or with a Node.js from elsewhere (whose package conflicts with it).
[ "$mode" = test ] && ! command -v npm >/dev/null && packages+=(npm)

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

# Fetches the npm package $1 at version $2 into the folder $3 (kept in the user's cache), once.
fetch_cases() {
    if [ ! -d "$3/package" ]; then
        fetched=$(mktemp -d)
        (cd "$fetched" && npm pack --silent "$1@$2" >/dev/null)
        mkdir -p "$3"
        tar -xzf "$fetched/$1-$2.tgz" -C "$3"
        rm -rf "$fetched"
    fi
}
# The CSS minifier's browser check reads the cases of postcss-parser-tests (a parser's test sheets,
# hard ones among them), the JavaScript minifier's parser check those of test262-parser-tests:
# pinned versions.
if [ "$mode" = test ]; then
    fetch_cases postcss-parser-tests 8.10.0 "${SHRINKLE_CSS_CASES:-$HOME/.cache/shrinkle/postcss-parser-tests-8.10.0}"
    fetch_cases test262-parser-tests 0.0.5 "${SHRINKLE_JS_CASES:-$HOME/.cache/shrinkle/test262-parser-tests-0.0.5}"
fi

if [ "$mode" = cli ]; then
    # A folder of its own, so that it never meets the cache of a build with the window in build/.
    cmake -S . -B build-cli-only -DCMAKE_BUILD_TYPE=Release -DSHRINKLE_WINDOW=OFF -DSHRINKLE_BUILD_TESTS=OFF \
        -DSHRINKLE_BUILD_BENCH=OFF
    cmake --build build-cli-only -j"$(nproc)"
    cat <<EOF
The command-line cruncher was built without Qt:

    ./build-cli-only/cli/shrinkle-crunch -t dist site     # the pages of site, crunched into dist
    ./build-cli-only/cli/shrinkle-crunch -h               # its options

or install it as shrinkle-crunch with: sudo cmake --install build-cli-only
EOF
    exit 0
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
