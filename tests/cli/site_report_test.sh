#!/usr/bin/env bash
# What shrinkle-crunch -t and -i tell the user: a run that finds no page, the dry run's list, the
# totals line and the progress line.
# Usage: site_report_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1

mkdir -p site/a empty only-css
printf '<p>a  b</p>\n\n' >site/index.html
printf '<p>c</p>\t\t\n' >site/a/page.htm
printf 'body{}' >site/a/style.css
printf 'body{}' >only-css/style.css

# A run that finds no page says so, names where it looked and the patterns, and writes nothing.
while IFS='|' read -r args expected; do
    read -ra argv <<<"$args"
    "$crunch" "${argv[@]}" >out 2>err
    check "no page: $args exits 1" test $? -eq 1
    check "no page: $args says why" test "$(cat err)" = "shrinkle-crunch: no page found: $expected"
    check "no page: $args prints nothing on standard output" test ! -s out
    check "no page: $args writes nothing" test ! -e dist
done <<'EOF_CASES'
-t dist empty|no file in 'empty' matches *.htm, *.html, *.shtml, *.shtm or *.asp
-i empty only-css|no file in 'empty' or 'only-css' matches *.htm, *.html, *.shtml, *.shtm or *.asp
-t dist --include=*.{html,htm} site|no file in 'site' matches *.{html,htm} (a pattern takes no braces: give --include once for each)
-n -t dist --include=*.php --include=*.jsp site|no file in 'site' matches *.php or *.jsp
EOF_CASES
"$crunch" -t named-copy only-css/style.css 2>err
check "a file named to be copied is no empty run: exit 0" test $? -eq 0
check "a file named to be copied is copied" cmp only-css/style.css named-copy/style.css
"$crunch" -t dist missing 2>err
check "no page because an INPUT is missing: exit 1" test $? -eq 1
check "no page because an INPUT is missing: only that is said" test "$(cat err)" = "shrinkle-crunch: missing: No such file or directory"

# The dry run lists each page with its target on standard output and writes nothing.
mkdir -p "site/odd"
printf 'x' >"site/odd/$(printf 'two\nlines.html')"
cp -r site pristine
"$crunch" -n -t dist site >out 2>err
check "-n -t: exit 0" test $? -eq 0
check "-n -t: one line a file, a newline in a name shown as \\n" test "$(cat out)" = "$(printf '%s\n' \
    'site/a/page.htm -> dist/a/page.htm' 'site/a/style.css -> dist/a/style.css (copied)' \
    'site/index.html -> dist/index.html' \
    'site/odd/two\nlines.html -> dist/odd/two\nlines.html')"
check "-n -t: nothing on standard error" test ! -s err
check "-n -t: writes nothing" test ! -e dist
"$crunch" --dry-run -i site/index.html site/a >out
check "--dry-run -i: each page onto itself" test "$(cat out)" = "$(printf '%s\n' \
    'site/index.html -> site/index.html' 'site/a/page.htm -> site/a/page.htm')"
check "--dry-run -i: changes nothing" diff -r pristine site
"$crunch" -n -t dist site missing.html >out 2>err
check "-n with a missing INPUT: exit 1" test $? -eq 1
check "-n with a missing INPUT: named" test "$(cat err)" = "shrinkle-crunch: missing.html: No such file or directory"
check "-n with a missing INPUT: the rest is listed" test "$(wc -l <out)" -eq 4
"$crunch" -n --pages-only -t dist site >out
check "-n --pages-only lists the pages alone" test "$(grep -c copied out)" -eq 0 -a "$(wc -l <out)" -eq 3
if [ -w /dev/full ]; then
    "$crunch" -n -i site >/dev/full 2>err
    check "-n on a full standard output: exit 1" test $? -eq 1
    check "-n on a full standard output: said" grep -q '^shrinkle-crunch: standard output: ' err
fi

# The totals line: on a terminal after every run, however short; with -v elsewhere; never with -q.
on_terminal() { script -qec "$*" /dev/null </dev/null | tr -d '\r' | sed 's/\x1b\[K//g'; }
totals='^3 pages, [0-9.]+ k?B → [0-9.]+ k?B \((\+|−)[0-9.]+%\), 1 other file copied \(6 B\), [0-9.]+ s$'
rm -rf dist
on_terminal "'$crunch' -t dist site" >terminal
check "a short run on a terminal ends with the totals line" env LC_ALL=C grep -qE "$totals" terminal
check "a short run on a terminal prints nothing else" test "$(grep -c . terminal)" -eq 1
"$crunch" -v -t dist site 2>err
check "-v prints the totals line when not on a terminal" env LC_ALL=C grep -qE "$totals" err
check "-v prints only that line there" test "$(wc -l <err)" -eq 1
on_terminal "'$crunch' -q -t dist site" >terminal
check "-q prints no totals line" test ! -s terminal
"$crunch" -t dist site 2>err
check "no totals line when not on a terminal" test ! -s err
mkdir -p blocked/index.html
on_terminal "'$crunch' -t blocked site" >terminal
check "the totals line counts a failure" grep -q '^2 pages (1 failed), ' terminal

# The progress line fits a narrow terminal: no piece between line starts is wider than it.
mkfifo slow
(printf 'first part'; sleep 1.5) >slow &
on_terminal "stty cols 40; '$crunch' -t narrow site slow" >terminal
wait
check "a long run on a terminal shows its progress" grep -q 'files' terminal
check "the progress line fits 40 columns" test -z "$(grep -v 'copied' terminal | awk 'length > 39')"

finish
