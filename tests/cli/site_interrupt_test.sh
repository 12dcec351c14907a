#!/usr/bin/env bash
# shrinkle-crunch -t interrupted while pages are being committed: every target is its old or its new
# self, no working file is left, and the run ends by the signal.
# Usage: site_interrupt_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
# In memory where there is room: a sync of a busy disk would only make the test slow.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1

# More pages than one batch holds: the first batch is committed while the last page, held at its note
# (a page with a UTF-16 mark under a comment) by a full pipe on standard error, keeps the run from
# ending.
mkdir -p site
for i in $(seq 2600); do printf '<p>%d  x</p>\n\n' "$i" >"site/p$i.html"; done
printf 'body {}' >site/style.css
"$crunch" -j 2 --comment=old -t old site
"$crunch" -j 2 --comment=new -t new site
utf16_page held.html
sums() { (cd "$1" && md5sum -- *.html); }
sums old >old.sums
sums new >new.sums
# The held page, the last, is written to its working file and the first batch is in place.
held_after_first_batch() {
    waits_to_write "$job" && [ -n "$(find "out-$signal" -name '.crunchfile.*')" ] &&
        cmp -s "out-$signal/p1.html" new/p1.html
}
old_or_new() { # every page of the target folder is the old or the new crunch: each line of its sums is in one list
    sums "$1" | awk 'FILENAME != "-" { known[$0] = 1; next } !($0 in known) { print "neither old nor new: " $2; bad = 1 } END { exit bad }' old.sums new.sums -
}
for signal in INT TERM; do
    rm -rf "out-$signal"
    cp -r old "out-$signal"
    full_pipe messages
    env --default-signal="$signal" "$crunch" -j 2 --comment=new -t "out-$signal" site held.html 2>messages &
    job=$!
    wait_for "SIG$signal mid-run: the held file is read and the first batch is in place" held_after_first_batch
    kill -"$signal" "$job"
    wait_for "SIG$signal mid-run: the run ends" ended "$job"
    drain_pipe messages err
    wait "$job"
    status=$?
    check "SIG$signal mid-run: ends by that signal" test "$status" -eq $((128 + $(kill -l "$signal")))
    check "SIG$signal mid-run: no working file" test -z "$(find "out-$signal" -name '.crunchfile.*')"
    check "SIG$signal mid-run: each page old or new" old_or_new "out-$signal"
    check "SIG$signal mid-run: the first batch is new" cmp "out-$signal/p1.html" new/p1.html
    check "SIG$signal mid-run: the held file is not there" test ! -e "out-$signal/held.html"
done

finish
