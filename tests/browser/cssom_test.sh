#!/usr/bin/env bash
# The CSS minifier in headless Chromium: every style sheet must give the same rules (their cssText)
# before and after. The sheets: the cases of postcss-parser-tests (a CSS parser's test sheets, which
# bash scripts/setup.sh test fetches), the style sheets of the Debian documentation packages the
# set-up installs for the browser test, the hard cases of DATA/css, and sheets of plausible rules
# made up at random.
#
#   cssom_test.sh CSSOM_COMPARE DATA [--naive]
# With --naive the sheets lose all whitespace outside strings instead, which must be caught.
set -uo pipefail

compare=$1 data=$2
shift 2
chromium=$(command -v chromium || true)
[[ -n $chromium ]] || { echo "FAILED: chromium is not installed (bash scripts/setup.sh test installs it)" >&2; exit 1; }

cases=${SHRINKLE_CSS_CASES:-$HOME/.cache/shrinkle/postcss-parser-tests-8.10.0}/package/cases
compgen -G "$cases/*.css" >/dev/null ||
    { echo "FAILED: no sheets in $cases (bash scripts/setup.sh test fetches postcss-parser-tests)" >&2; exit 1; }

# The documentation the browser test renders must be there; its sheets and those of the other
# documentation installed are read.
for folder in /usr/share/doc/python-cffi-doc/html /usr/share/doc/python-attr-doc/html /usr/share/gtk-doc/html/atk \
    /usr/share/gtk-doc/html/libtasn1 /usr/share/doc/libpam-doc/html /usr/share/doc/libyajl-doc/html \
    /usr/share/doc/libxkbcommon-doc/html; do
    [[ -d $folder ]] || { echo "FAILED: $folder is missing (bash scripts/setup.sh test installs it)" >&2; exit 1; }
done
# One path a sheet, links followed (Sphinx links its sheets from a shared folder).
mapfile -t docs < <(find /usr/share/doc /usr/share/gtk-doc -name '*.css' -exec readlink -e {} \; | sort -u)
((${#docs[@]} > 0)) || { echo "FAILED: no documentation style sheets found" >&2; exit 1; }

"$compare" --chromium "$chromium" --random 400 "$@" "$data"/css/*.css "$cases"/*.css "${docs[@]}"
