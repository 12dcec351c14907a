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

# More pages than one batch holds: the first batch is committed while a file held open by a named
# pipe keeps the run from ending.
mkdir -p site
for i in $(seq 2600); do printf '<p>%d  x</p>\n\n' "$i" >"site/p$i.html"; done
printf 'body {}' >site/style.css
"$crunch" -j 2 --comment=old -t old site
"$crunch" -j 2 --comment=new -t new site
mkfifo slow
sums() { (cd "$1" && md5sum -- *.html); }
sums old >old.sums
sums new >new.sums
# The held file, the last, is read (its working file follows) and the first batch is in place.
held_after_first_batch() {
    has_open "$job" slow && [ -n "$(find "out-$signal" -name '.crunchfile.*')" ] &&
        cmp -s "out-$signal/p1.html" new/p1.html
}
old_or_new() { # every page of the target folder is the old or the new crunch: each line of its sums is in one list
    sums "$1" | awk 'FILENAME != "-" { known[$0] = 1; next } !($0 in known) { print "neither old nor new: " $2; bad = 1 } END { exit bad }' old.sums new.sums -
}
for signal in INT TERM; do
    rm -rf "out-$signal"
    cp -r old "out-$signal"
    hold slow 'first part'
    env --default-signal="$signal" "$crunch" -j 2 --comment=new -t "out-$signal" site slow &
    job=$!
    wait_for "SIG$signal mid-run: the held file is read and the first batch is in place" held_after_first_batch
    kill -"$signal" "$job"
    wait_for "SIG$signal mid-run: the run ends" ended "$job"
    release slow
    wait "$job"
    status=$?
    check "SIG$signal mid-run: ends by that signal" test "$status" -eq $((128 + $(kill -l "$signal")))
    check "SIG$signal mid-run: no working file" test -z "$(find "out-$signal" -name '.crunchfile.*')"
    check "SIG$signal mid-run: each page old or new" old_or_new "out-$signal"
    check "SIG$signal mid-run: the first batch is new" cmp "out-$signal/p1.html" new/p1.html
    check "SIG$signal mid-run: the held file is not there" test ! -e "out-$signal/slow"
done

finish
