#!/usr/bin/env bash
# The install tree, the Debian package and the documentation of the command-line cruncher.
# Usage: package_test.sh BUILD_DIR PATH/TO/shrinkle-crunch PATH/TO/shrinkle-crunch.1
set -u
build=$1
crunch=$2
manual=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
installed() { # installed ROOT: every file a user relies on is in place
    local root=$1
    test -x "$root/bin/shrinkle" && test -x "$root/bin/shrinkle-crunch" &&
        test -f "$root/share/applications/shrinkle.desktop" &&
        test -f "$root/share/icons/hicolor/32x32/apps/shrinkle.png" &&
        test -f "$root/share/icons/hicolor/64x64/apps/shrinkle.png" &&
        test -f "$root/share/man/man1/shrinkle-crunch.1" &&
        test -f "$root/share/bash-completion/completions/shrinkle-crunch"
}

check "cmake --install" cmake --install "$build" --prefix "$work/prefix"
check "install tree" installed "$work/prefix"
check "desktop entry validates" desktop-file-validate "$work/prefix/share/applications/shrinkle.desktop"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb") >"$work/cpack.log" 2>&1
deb=$(compgen -G "$work/deb/shrinkle_*.deb" | head -n 1)
check "cpack builds a .deb" test -n "$deb"
if [ -n "$deb" ]; then
    dpkg -x "$deb" "$work/root"
    check "package contents" installed "$work/root/usr"
    depends=$(dpkg-deb -f "$deb" Depends)
    check "package depends on the Qt libraries it links" grep -q libqt6widgets6 <<<"$depends"
    # The narrow font the window is laid out for, found the way Qt finds it, must come with the package.
    font_file=$(fc-match -f '%{file}' 'Liberation Sans Narrow')
    font_package=$(dpkg -S "$font_file" | cut -d: -f1)
    check "the window's font is installed here" test "$(fc-match -f '%{family[0]}' 'Liberation Sans Narrow')" = "Liberation Sans Narrow"
    check "package depends on $font_package, which holds $font_file" grep -qE "(^|, )$font_package(,|$| )" <<<"$depends"
fi

# --help and the manual page name the same options.
options_in() { grep -oE -- '--[a-z][a-z-]+' | sort -u; }
help_options=$("$crunch" --help | options_in)
manual_options=$(sed 's/\\-/-/g' "$manual" | options_in)
check "--help and the manual name the same options" test "$help_options" = "$manual_options"

finish
