#!/usr/bin/env bash
# The install tree, the two Debian packages and the documentation of both programs.
# Usage: package_test.sh BUILD_DIR PATH/TO/shrinkle-crunch PATH/TO/packaging
set -u
build=$1
crunch=$2
packaging=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

# What each package holds, below /usr: exactly these files.
crunch_files='bin/shrinkle-crunch
share/bash-completion/completions/shrinkle-crunch
share/doc/shrinkle-crunch/copyright
share/man/man1/shrinkle-crunch.1.gz'
window_files='bin/shrinkle
share/applications/shrinkle.desktop
share/doc/shrinkle/copyright
share/icons/hicolor/32x32/apps/shrinkle.png
share/icons/hicolor/64x64/apps/shrinkle.png
share/man/man1/shrinkle.1.gz'
files_below() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

check "cmake --install" cmake --install "$build" --prefix "$work/prefix"
check "install tree holds both programs' files" test "$(files_below "$work/prefix")" = \
    "$(printf '%s\n%s\n' "$crunch_files" "$window_files" | LC_ALL=C sort)"
check "desktop entry validates" desktop-file-validate "$work/prefix/share/applications/shrinkle.desktop"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb") >"$work/cpack.log" 2>&1
check "cpack runs" test $? -eq 0
crunch_deb=$(compgen -G "$work/deb/shrinkle-crunch_*.deb" | head -n 1)
window_deb=$(compgen -G "$work/deb/shrinkle_*.deb" | head -n 1)
check "cpack builds shrinkle-crunch" test -n "$crunch_deb"
check "cpack builds shrinkle" test -n "$window_deb"
check "cpack builds nothing else" test "$(compgen -G "$work/deb/*.deb" | wc -l)" -eq 2
package_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort; }

if [ -n "$crunch_deb" ]; then
    check "shrinkle-crunch holds the command line, its manual page, completion and licence" \
        test "$(package_files "$crunch_deb")" = "$crunch_files"
    depends=$(dpkg-deb -f "$crunch_deb" Depends)
    check "shrinkle-crunch depends on the C library" grep -q libc6 <<<"$depends"
    # The compression libraries of --precompress, all in Debian's main.
    for library in libdeflate0 libbrotli1 libzstd1; do
        check "shrinkle-crunch depends on $library" grep -qE "(^|, )$library( |,|$)" <<<"$depends"
    done
    check "shrinkle-crunch needs no Qt, no fonts, no other library" \
        test "$(tr ',' '\n' <<<"$depends" | grep -vE '^ *(libc6|libdeflate0|libbrotli1|libzstd1)( |$)' | grep -c .)" -eq 0
fi
if [ -n "$window_deb" ]; then
    check "shrinkle holds the window, its menu entry, icons, manual page and licence" \
        test "$(package_files "$window_deb")" = "$window_files"
    depends=$(dpkg-deb -f "$window_deb" Depends)
    check "shrinkle depends on the Qt libraries it links" grep -q libqt6widgets6 <<<"$depends"
    # The narrow font the window is laid out for, found the way Qt finds it, must come with the package.
    font_file=$(fc-match -f '%{file}' 'Liberation Sans Narrow')
    font_package=$(dpkg -S "$font_file" | cut -d: -f1)
    check "the window's font is installed here" test "$(fc-match -f '%{family[0]}' 'Liberation Sans Narrow')" = "Liberation Sans Narrow"
    check "shrinkle depends on $font_package, which holds $font_file" grep -qE "(^|, )$font_package(,|$| )" <<<"$depends"
fi

# The licence, machine-readable, names the project's copyright holder and the MIT (Expat) terms.
copyright=$packaging/copyright
check "copyright is in Debian's machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "copyright names the holder" grep -qx 'Copyright: 2026 The Shrinkle developers' "$copyright"
check "copyright gives the Expat licence" grep -qx 'License: Expat' "$copyright"
check "the licence text is the project's LICENSE" test "$(sed -n '/^ Permission/,$p' "$copyright" |
    sed 's/^ \.\{0,1\}//')" = "$(sed -n '/^Permission/,$p' "$packaging/../LICENSE")"

# Both manual pages render without a warning and say what the user needs.
for page in shrinkle shrinkle-crunch; do
    gzip -dc "$work/prefix/share/man/man1/$page.1.gz" >"$work/$page.1"
    check "$page(1) renders without warnings" test -z "$(LC_ALL=C.UTF-8 groff -man -ww -z "$work/$page.1" 2>&1)"
    check "$page(1) opens with man" test -n "$(LC_ALL=C MANWIDTH=80 man -l "$work/$page.1" 2>/dev/null)"
done
manual=$(LC_ALL=C MANWIDTH=80 man -l "$work/shrinkle-crunch.1" 2>/dev/null)
for section in ENVIRONMENT FILES 'EXIT STATUS' 'SEE ALSO' EXAMPLES; do
    check "shrinkle-crunch(1) has $section" grep -qx "$section" <<<"$manual"
done
for word in SHRINKLE_FILTER XDG_CONFIG_HOME 'shrinkle(1)'; do
    check "shrinkle-crunch(1) names $word" grep -qF "$word" <<<"$manual"
done
check "shrinkle(1) points to shrinkle-crunch(1)" grep -qF 'shrinkle-crunch(1)' <<<"$(LC_ALL=C man -l "$work/shrinkle.1" 2>/dev/null)"

# --help and the manual page name the same options and the same examples.
options_in() { grep -oE -- '--[a-z][a-z-]+' | sort -u; }
help=$("$crunch" --help)
check "--help and the manual name the same options" test "$(options_in <<<"$help")" = "$(options_in <<<"$manual")"
examples_in() { sed -n "/^$1\$/,/^[A-Z]/p" | grep -E '^ *shrinkle-crunch ' | sed 's/ *#.*//; s/^ *//' | sort -u; }
check "--help and the manual give the same examples" test "$(examples_in Examples: <<<"$help")" = \
    "$(examples_in EXAMPLES <<<"$manual")"

# Debian's package checker, where it is installed: no error and no warning in either package. The
# packages are native and the project keeps no Debian change log, which is all lintian misses.
lintian_clean() {
    local said
    said=$(lintian --allow-root --suppress-tags no-changelog "$1" 2>&1)
    echo "$said"
    test -z "$said"
}
if command -v lintian >/dev/null; then
    for deb in "$crunch_deb" "$window_deb"; do
        [ -n "$deb" ] || continue
        check "lintian $(basename "$deb")" lintian_clean "$deb"
    done
fi

finish
