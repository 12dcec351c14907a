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

# A dry run makes the real run's checks: it reports the same failures with the same exit status,
# lists exactly what the real run writes, and writes nothing. Each case: what stands in DIR (or the
# INPUTs), then the arguments after -t DIR.
as_user=(env)
if [ "$(id -u)" -eq 0 ]; then
    # The superuser reads every file: an unreadable page needs an ordinary user.
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env)
    "${as_user[@]}" true 2>/dev/null || as_user=()
fi
agree=$(mktemp -d)
chmod 755 "$agree"
while IFS='|' read -r name setup args; do
    [ ${#as_user[@]} -eq 0 ] && [ "$name" = "an unreadable page" ] && { echo "skipped: $name (no ordinary user)"; continue; }
    rm -rf "$agree/case"
    mkdir -p "$agree/case"
    cp -r site "$agree/case/site"
    rm -r "$agree/case/site/odd" # a newline in a name would split the listing compared below
    (cd "$agree/case" && eval "$setup")
    [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$agree/case"
    listing_of() { (cd "$agree/case" && find . -path ./stamp -prune -o -print | LC_ALL=C sort); }
    listing_of >"$agree/before"
    read -ra argv <<<"$args"
    (cd "$agree/case" && exec "${as_user[@]}" "$crunch" -n "${argv[@]}") >"$agree/listed" 2>"$agree/dry-err"
    dry=$?
    listing_of >"$agree/after-dry"
    touch "$agree/case/stamp"
    (cd "$agree/case" && exec "${as_user[@]}" "$crunch" "${argv[@]}") >/dev/null 2>"$agree/real-err"
    real=$?
    check "dry run, $name: the real run fails" test "$real" -eq 1
    check "dry run, $name: the same exit status" test "$dry" -eq "$real"
    check "dry run, $name: the same messages" diff "$agree/dry-err" "$agree/real-err"
    check "dry run, $name: lists what the real run writes" test \
        "$(sed 's/.* -> //; s/ (copied)$//' "$agree/listed" | LC_ALL=C sort)" = \
        "$(cd "$agree/case" && find . -type f -cnewer stamp | sed 's|^\./||' | LC_ALL=C sort)"
    check "dry run, $name: writes nothing" diff "$agree/before" "$agree/after-dry"
done <<'EOF_CASES'
a link in DIR where a folder goes|mkdir dist && ln -s ../site/a dist/a|-t dist site
a file in DIR where a folder goes|mkdir dist && : >dist/a|-t dist site
a folder in DIR at a page's name|mkdir -p dist/index.html|-t dist site
a file where DIR goes|: >dist|-t dist site
a page that is its own target|:|-t site/a site/a/page.htm site/index.html
an unreadable page|chmod 000 site/a/page.htm|-t dist site
a read-only page of -i|chmod 444 site/index.html|-i site
EOF_CASES
rm -rf "$agree"

# The totals line: on a terminal after every run, however short; with -v elsewhere; never with -q.
# With live=FILE, FILE also gets what the terminal shows, as it comes: the filters pass theirs on
# only at the end.
on_terminal() { script -qec "$*" /dev/null </dev/null | tee "${live:-/dev/null}" | tr -d '\r' | sed 's/\x1b\[K//g'; }
totals='^3 pages, [0-9.]+ k?B → [0-9.]+ k?B \((\+|−)[0-9.]+%\), 1 other file copied \(6 B\), [0-9.]+ s$'
# The arrow and the minus sign under a UTF-8 locale, "->" and "-" under any other, so that a log
# can be searched.
export LC_ALL=C.UTF-8
rm -rf dist
on_terminal "'$crunch' -t dist site" >terminal
check "a short run on a terminal ends with the totals line" env LC_ALL=C grep -qE "$totals" terminal
check "a short run on a terminal prints nothing else" test "$(grep -c . terminal)" -eq 1
"$crunch" -v --rewrite-all -t dist site 2>err
check "-v prints the totals line when not on a terminal" env LC_ALL=C grep -qE "$totals" err
check "-v prints only that line there" test "$(wc -l <err)" -eq 1
for locale in C POSIX; do
    LC_ALL=$locale "$crunch" -v --rewrite-all -t dist site 2>err
    check "LC_ALL=$locale: the totals line in ASCII" env LC_ALL=C grep -qE \
        '^3 pages, [0-9.]+ k?B -> [0-9.]+ k?B \((\+|-)[0-9.]+%\), 1 other file copied \(6 B\), [0-9.]+ s$' err
done
unset LC_ALL
on_terminal "'$crunch' -q -t dist site" >terminal
check "-q prints no totals line" test ! -s terminal
"$crunch" -t dist site 2>err
check "no totals line when not on a terminal" test ! -s err
mkdir -p blocked/index.html
on_terminal "'$crunch' -t blocked site" >terminal
check "the totals line counts a failure" grep -q '^2 pages (1 failed), ' terminal

# Every failure is counted once, with the pages or with the other files, whenever it was found: a
# link that leads nowhere (found by the walk), a link in DIR where a folder goes (before any page is
# crunched), a copy over the limit on file size (while writing). The exit status agrees.
mkdir -p counted/site/sub counted/out
printf '<p>a</p>' >counted/site/index.html
printf '<p>b</p>' >counted/site/sub/p.html
head -c 300000 /dev/zero >counted/site/big.jpg
printf 'x' >counted/site/small.css
ln -s missing.html counted/site/dangling.html
ln -s missing.css counted/site/dangling.css
ln -s nowhere counted/out/sub
(ulimit -f 100 && exec "$crunch" -v -t counted/out counted/site) 2>err
check "failures of every kind: exit 1" test $? -eq 1
check "failures of every kind: each said once" test "$(grep -c '^shrinkle-crunch: ' err)" -eq 4
check "failures of every kind: counted where they belong" \
    grep -qE '^1 page \(2 failed\), .*, 1 other file copied \(1 B, 2 failed\), [0-9.]+ s$' err

# Notes about one file never land on another: a copy after a page with a UTF-16 mark is no page.
mkdir -p noted
printf '\xff\xfe<\0p\0>\0' >noted/a.html
printf 'b{}' >noted/b.css
"$crunch" -j 1 --comment=K -t noted-out noted 2>err
check "a UTF-16 page then a copy: exit 0" test $? -eq 0
check "a UTF-16 page then a copy: only the page is noted" test "$(cat err)" = \
    "shrinkle-crunch: noted/a.html: starts with a UTF-16 byte-order mark: written without the comment"

# A page whose encoding a browser guesses (no mark, no charset, bytes outside ASCII) is named with
# -v and in a dry run, as a note: the run's outcome stays the same.
mkdir -p guessed
printf '<p>caf\xe9  au lait</p>' >guessed/latin.html
printf '<meta charset=iso-8859-1><p>caf\xe9</p>' >guessed/declared.html
printf '<p>plain</p>' >guessed/ascii.html
note='shrinkle-crunch: guessed/latin.html: declares no encoding and holds non-ASCII bytes: '
for args in "-v -t guessed-out" "-n -t guessed-dry" "-v -i" "-n -i"; do
    read -ra argv <<<"$args"
    "$crunch" "${argv[@]}" guessed >/dev/null 2>err
    check "$args, an undeclared encoding: exit 0" test $? -eq 0
    check "$args, an undeclared encoding: that page alone is named" test "$(grep -c '^shrinkle-crunch: ' err)" -eq 1
    check "$args, an undeclared encoding: named" grep -qF "$note" err
done
"$crunch" -t guessed-quiet guessed 2>err
check "an undeclared encoding: nothing said without -v" test ! -s err

# The progress line fits a narrow terminal: no piece between line starts is wider than it. The run
# is held at the note on its last page until its progress line waits behind it.
utf16_page held.html
on_stopped_terminal terminal "stty cols 40; '$crunch' --comment=K -t narrow site held.html"
wait_for "a long run on a terminal: it is held" waits_to_write "$stopped_run"
wait_for "a long run on a terminal: its progress line waits" waits_for_lock "$stopped_run"
start_terminal terminal
check "a long run on a terminal shows its progress" grep -qE '[0-9]+/[0-9]+ files' terminal
check "the progress line fits 40 columns" test -z \
    "$(tr '\r' '\n' <terminal | sed 's/\x1b\[K//g' | grep -v 'copied\|UTF-16' | awk 'length > 39')"

finish
