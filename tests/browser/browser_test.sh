#!/usr/bin/env bash
# Renders pages in headless Chromium before and after shrinkle-crunch and fails when one looks or
# behaves differently: the hazard pages of the tree test, the pages written for the tests, and
# documentation pages of several generators from Debian packages the test set-up installs.
#
#   browser_test.sh COMPARE CRUNCH HAZARD_WRITER DATA MODES [NAME:KIND]...
#
# MODES is a comma-separated list of exact, safe and small: the shots before serve every mode, and
# the pages are rendered again after each. With NAME:KIND arguments (and one mode) only those pages are rendered, and
# each must be found changed, KIND (pixels or tree) saying how: that shows the comparison can fail; or
# with KIND same, found the same (a page of DATA/browser-small, which only the small mode keeps as it
# looks: its style shows line breaks, which --safe joins).
# A changed page's shots stay in $SHRINKLE_BROWSER_KEEP (default: a folder under /tmp, named at the end).
# With SHRINKLE_BROWSER_SCRIPTS=off the pages run no scripts, as where a browser has them off: it
# reads a noscript's content as markup and shows it.
set -uo pipefail
source "$(dirname "$0")/../support/check.sh"

compare=$1 crunch=$2 writer=$3 data=$4
IFS=, read -ra modes <<<"$5"
shift 5
expected=("$@")

for mode in "${modes[@]}"; do
    case $mode in
    exact | safe | small) ;;
    *) echo "browser_test.sh: unknown mode $mode" >&2; exit 2 ;;
    esac
done
((${#expected[@]} == 0 || ${#modes[@]} == 1)) || { echo "browser_test.sh: NAME:KIND takes one mode" >&2; exit 2; }

chromium=$(command -v chromium || true)
[[ -n $chromium ]] || { echo "browser_test.sh: chromium is not installed (bash scripts/setup.sh test installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/shrinkle-browser-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
site=$work/site
mkdir -p "$site/hazards" "$site/written" "$site/browser" "$site/browser-small" "$work/config"

# The hazard pages come from the tree test's tables, so there is one list of them.
SHRINKLE_HAZARD_PAGES=$site/hazards "$writer" --gtest_filter='SafeHazardPages.*' >"$work/writer.log" 2>&1 ||
    { cat "$work/writer.log" >&2; exit 1; }
cp "$data"/pages/*.html "$site/written/"
cp "$data"/browser/*.html "$site/browser/"
cp "$data"/browser-small/*.html "$data"/browser-small/*.css "$site/browser-small/" # pages and the sheets they link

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
    "asciidoc /usr/share/doc/git-doc git-cat-file.html"
    "javadoc /usr/share/doc/libargparse4j-java/api net/sourceforge/argparse4j/inf/Argument.html"
    "texinfo /usr/share/doc/libgcrypt20-doc/html Allocation-handler.html"
    "gi-docgen /usr/share/doc/json-glib-1.0 class.Builder.html"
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
        match=$(printf '%s\n' "${pages[@]}" "$site"/browser-small/*.html | grep -m1 "/${entry%%:*}\.html$") ||
            { echo "browser_test.sh: no page named ${entry%%:*}" >&2; exit 2; }
        chosen+=("$match")
    done
    pages=("${chosen[@]}")
fi
# Two browsers, each with half the pages and crunching only its own, keep both cores busy. Each
# mode crunches a page from its original, kept aside, onto the page the browser loads.
cp -a "$site" "$work/original"
jobs=$(( $(nproc) > 1 && ${#pages[@]} > 1 ? 2 : 1 ))
for ((k = 0; k < ${#pages[@]}; k++)); do
    name=${pages[k]#"$site"/}
    printf '%s\t%s\n' "${name%.html}" "${pages[k]}" >>"$work/pages.$((k % jobs))"
    for mode in "${modes[@]}"; do
        printf 'XDG_CONFIG_HOME=%q %q -q --mode=%q %q %q || exit\n' "$work/config" "$crunch" "$mode" \
            "$work/original/$name" "${pages[k]}" >>"$work/crunch.$((k % jobs)).$mode"
    done
done

# Shots of changed pages are kept for a look, except where the pages are meant to change.
keep=()
if [[ -n ${SHRINKLE_BROWSER_KEEP:-} ]]; then
    keep=(--keep "$SHRINKLE_BROWSER_KEEP")
elif ((${#expected[@]} == 0)); then
    keep=(--keep "$(mktemp -d /tmp/shrinkle-browser-shots.XXXXXX)")
fi
((${#keep[@]} == 0)) || mkdir -p "${keep[1]}"
scripts=()
case ${SHRINKLE_BROWSER_SCRIPTS:-on} in
on) ;;
off) scripts=(--no-scripts) ;;
*) echo "browser_test.sh: SHRINKLE_BROWSER_SCRIPTS is on or off" >&2; exit 2 ;;
esac
for ((k = 0; k < jobs; k++)); do
    commands=() small=()
    for mode in "${modes[@]}"; do
        commands+=(-- bash "$work/crunch.$k.$mode")
        # The small mode makes scripts small: their text is compared as it makes it.
        [[ $mode == small ]] && small=(--small-scripts "$((${#commands[@]} / 3))")
    done
    "$compare" --chromium "$chromium" --pages "$work/pages.$k" "${keep[@]}" "${scripts[@]}" "${small[@]}" "${commands[@]}" \
        >"$work/result.$k" &
done
status=0
for job in $(jobs -p); do
    wait "$job" || status=$(( $? > status ? $? : status ))
done
cat "$work"/result.* >"$work/result"
cat "$work/result"
((status < 2)) || { echo "FAILED: the browser run did not finish" >&2; exit 1; }

rendered=$(wc -l <"$work/result")
check "every page has a verdict for each mode" test "$rendered" -eq $((${#pages[@]} * ${#modes[@]}))
if ((${#expected[@]})); then
    for entry in "${expected[@]}"; do
        if [[ ${entry##*:} == same ]]; then
            check "${entry%%:*} renders the same after a ${modes[0]} crunch" \
                grep -Eq "^1 (.*/)?${entry%%:*}: same$" "$work/result"
        else
            check "${modes[0]} crunch changes ${entry%%:*} (${entry##*:})" \
                grep -Eq "^1 (.*/)?${entry%%:*}: ${entry##*:}: " "$work/result"
        fi
    done
else
    # A line is "K NAME: verdict", K the mode's place in the list.
    while read -r step line; do
        check "${line%%: *} renders the same after a ${modes[step - 1]} crunch" test "${line#*: }" = same
    done <"$work/result"
fi
# A folder of shots left empty goes.
((${#keep[@]} == 0)) || rmdir "${keep[1]}" 2>/dev/null || echo "shots of the changed pages: ${keep[1]}"
finish
