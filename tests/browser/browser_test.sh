#!/usr/bin/env bash
# Renders pages in headless Chromium before and after shrinkle-crunch and fails when one looks or
# behaves differently: the hazard pages of the tree test, the pages written for the tests, and
# documentation pages of several generators from Debian packages the test set-up installs.
#
#   browser_test.sh COMPARE CRUNCH HAZARD_WRITER DATA MODE [NAME:KIND]...
#
# MODE is exact, safe or small. With NAME:KIND arguments only those pages are rendered, and each
# must be found changed, KIND (pixels or tree) saying how: that shows the comparison can fail.
# A changed page's shots stay in $SHRINKLE_BROWSER_KEEP (default: a folder under /tmp, named at the end).
set -uo pipefail
source "$(dirname "$0")/../support/check.sh"

compare=$1 crunch=$2 writer=$3 data=$4 mode=$5
shift 5
expected=("$@")

case $mode in
exact | safe | small) ;;
*) echo "browser_test.sh: unknown mode $mode" >&2; exit 2 ;;
esac

chromium=$(command -v chromium || true)
[[ -n $chromium ]] || { echo "browser_test.sh: chromium is not installed (bash scripts/setup.sh test installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/shrinkle-browser-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
site=$work/site
mkdir -p "$site/hazards" "$site/written" "$site/browser" "$work/config"

# The hazard pages come from the tree test's table, so there is one list of them.
SHRINKLE_HAZARD_PAGES=$site/hazards "$writer" --gtest_filter='SafeHazardPages.*' >"$work/writer.log" 2>&1 ||
    { cat "$work/writer.log" >&2; exit 1; }
cp "$data"/pages/*.html "$site/written/"
cp "$data"/browser/*.html "$site/browser/"

# Documentation pages nobody here wrote: generator, the folder as installed, pages in it. The
# folder is copied whole (links followed) so that style sheets, scripts and images load beside it.
docs=(
    "sphinx /usr/share/doc/python-cffi-doc/html index.html overview.html cdef.html"
    "sphinx /usr/share/doc/python-attr-doc/html extending.html types.html"
    "gtk-doc /usr/share/gtk-doc/html/atk AtkHyperlink.html AtkWindow.html"
    "gtk-doc /usr/share/gtk-doc/html/libtasn1 libtasn1-libtasn1.html"
    "docbook /usr/share/doc/libpam-doc/html Linux-PAM_MWG.html sag-pam_shells.html"
    "doxygen /usr/share/doc/libyajl-doc/html yajl__gen_8h.html structyajl__val__s.html"
    "doxygen /usr/share/doc/libxkbcommon-doc/html md_doc_keymap_format_text_v1.html"
    "docbook /usr/share/doc/fontconfig fontconfig-user.html"
    "hand-written /usr/share/doc/openbox details.html"
)
pages=()
for entry in "${docs[@]}"; do
    read -r kind folder names <<<"$entry"
    copy=$site/$kind-$(basename "$(dirname "$folder")")-$(basename "$folder")
    [[ -d $folder ]] || { echo "FAILED: $folder is missing (bash scripts/setup.sh test installs it)" >&2; exit 1; }
    mkdir -p "$copy"
    cp -rL "$folder"/. "$copy"/ 2>/dev/null
    for name in $names; do
        [[ -f $copy/$name ]] || { echo "FAILED: $folder/$name is missing" >&2; exit 1; }
        pages+=("$copy/$name")
    done
done
pages+=("$site"/hazards/*/*.html "$site"/written/*.html "$site"/browser/*.html)

# NAME:KIND arguments narrow the run to those pages.
if ((${#expected[@]})); then
    chosen=()
    for entry in "${expected[@]}"; do
        match=$(printf '%s\n' "${pages[@]}" | grep -m1 "/${entry%%:*}\.html$") ||
            { echo "browser_test.sh: no page named ${entry%%:*}" >&2; exit 2; }
        chosen+=("$match")
    done
    pages=("${chosen[@]}")
fi
# Two browsers, each with half the pages and crunching only its own, keep both cores busy.
jobs=$(( $(nproc) > 1 ? 2 : 1 ))
for ((k = 0; k < ${#pages[@]}; k++)); do
    name=${pages[k]#"$site"/}
    printf '%s\t%s\n' "${name%.html}" "${pages[k]}" >>"$work/pages.$((k % jobs))"
done

# Shots of changed pages are kept for a look, except where the pages are meant to change.
keep=()
if [[ -n ${SHRINKLE_BROWSER_KEEP:-} ]]; then
    keep=(--keep "$SHRINKLE_BROWSER_KEEP")
elif ((${#expected[@]} == 0)); then
    keep=(--keep "$(mktemp -d /tmp/shrinkle-browser-shots.XXXXXX)")
fi
((${#keep[@]} == 0)) || mkdir -p "${keep[1]}"
for list in "$work"/pages.*; do
    mapfile -t mine < <(cut -f2 "$list")
    "$compare" --chromium "$chromium" --pages "$list" "${keep[@]}" -- \
        env XDG_CONFIG_HOME="$work/config" "$crunch" -q --mode="$mode" -i "${mine[@]}" >"$list.result" &
done
status=0
for job in $(jobs -p); do
    wait "$job" || status=$(( $? > status ? $? : status ))
done
cat "$work"/pages.*.result >"$work/result"
cat "$work/result"
((status < 2)) || { echo "FAILED: the browser run did not finish" >&2; exit 1; }

rendered=$(wc -l <"$work/result")
check "every page has a verdict" test "$rendered" -eq "${#pages[@]}"
if ((${#expected[@]})); then
    for entry in "${expected[@]}"; do
        check "$mode crunch changes ${entry%%:*} ($(cut -d: -f2 <<<"$entry"))" \
            grep -Eq "(^|/)${entry%%:*}: ${entry##*:}: " "$work/result"
    done
else
    while IFS= read -r line; do
        check "${line%%: *} renders the same after a $mode crunch" test "${line#*: }" = same
    done <"$work/result"
fi
# A folder of shots left empty goes.
((${#keep[@]} == 0)) || rmdir "${keep[1]}" 2>/dev/null || echo "shots of the changed pages: ${keep[1]}"
finish
