#!/usr/bin/env bash
# shrinkle-crunch -t as a deploy step: the run is planned whole before anything is written, and a
# re-run on the same site rewrites only what changed.
# Usage: site_deploy_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1
listing() { (cd "$1" && find . | LC_ALL=C sort | tr '\n' ' '); }

# public/ holds an index.html at every level, as generated sites do.
mkdir -p public/a/deep public/b
for d in public public/a public/a/deep public/b; do printf '<p>\n\t%s  </p>\n' "$d" >"$d/index.html"; done
echo 'body{}' >public/a/style.css
cp -r public pristine

# Two sources for one target: the run writes nothing at all, says which sources, and fails.
while IFS='|' read -r name args clash first second; do
    rm -rf out
    mkdir out
    echo keep >out/old.txt
    before=$(listing out)
    # shellcheck disable=SC2086 # the arguments are words of the table
    "$crunch" -t out $args >list 2>err
    status=$?
    check "$name: exit 1" test "$status" -eq 1
    check "$name: both named" grep -qx "shrinkle-crunch: out/$clash: would be written from both $first and $second" err
    check "$name: nothing written" test "$(listing out)" = "$before"
    check "$name: nothing listed" test ! -s list
    check "$name: one closing line" grep -q "^shrinkle-crunch: nothing \(would be \)\?written: 1 target has more than one source" err
done <<'EOF2'
a folder's contents twice|public/a public/b|index.html|public/a/index.html|public/b/index.html
a glob of a site|public/a public/b public/index.html|index.html|public/a/index.html|public/b/index.html
named files of one name|public/a/index.html public/b/index.html|index.html|public/a/index.html|public/b/index.html
a copy and a page|public/a/style.css pristine/a/style.css|style.css|public/a/style.css|pristine/a/style.css
a dry run|-n public/a public/b|index.html|public/a/index.html|public/b/index.html
EOF2

# A page named twice, or reached twice, is one source, not a collision.
rm -rf out
"$crunch" -t out public/a/index.html ./public/a/index.html public/a/../a/index.html 2>err
check "one page named three ways: exit 0" test $? -eq 0
check "one page named three ways: written" test -f out/index.html -a ! -s err

# --parents keeps the folders each INPUT is named with, as cp --parents does; '.', empty names and
# a leading slash go, '..' is refused before anything is written.
while IFS='|' read -r name args want; do
    rm -rf out
    # shellcheck disable=SC2086
    "$crunch" --parents -t out $args 2>err
    check "--parents, $name: exit 0" test $? -eq 0 -a ! -s err
    check "--parents, $name: the tree" test "$(listing out)" = "$want"
done <<EOF2
every index of a find|public/a/index.html public/b/index.html public/index.html|. ./public ./public/a ./public/a/index.html ./public/b ./public/b/index.html ./public/index.html 
a folder|public/a|. ./public ./public/a ./public/a/deep ./public/a/deep/index.html ./public/a/index.html ./public/a/style.css 
dots and slashes|./public//b/ public/./a/deep|. ./public ./public/a ./public/a/deep ./public/a/deep/index.html ./public/b ./public/b/index.html 
EOF2
rm -rf out
"$crunch" --parents -t out "$work/public/b" 2>err
check "--parents, an absolute path: below DIR" test -f "out$work/public/b/index.html" -a ! -s err
for input in ../public/a public/../public/a; do
    rm -rf out
    "$crunch" --parents -t out public/b "$input" 2>err
    check "--parents $input: bad usage" test $? -eq 2
    check "--parents $input: nothing written" test ! -e out
    check "--parents $input: said why" grep -q "cannot climb out with '..'" err
done
# Without --parents, the same INPUTs collide; with it, each keeps its place.
rm -rf out
"$crunch" --parents -t out public/a/index.html public/b/index.html 2>err
check "--parents: no collision" cmp -s out/public/a/index.html <("$crunch" public/a/index.html)

# A re-run leaves what is up to date as it is. Sources are dated in the past: one modified within
# the last two seconds is always rewritten (see below).
inodes() { (cd "$1" && find . -type f -printf '%p %i\n' | LC_ALL=C sort); }
times() { (cd "$1" && find . -type f -printf '%p %T@\n' | LC_ALL=C sort); }
rm -rf site out
mkdir -p site/a site/b
for i in 1 2 3; do printf '<p>\n\t page %s  </p>\n' "$i" >"site/a/p$i.html"; done
printf '<!-- note -->\n<p>  index </p>\n' >site/index.html
echo 'body { }' >site/b/style.css
printf '#!/bin/sh\n' >site/b/run.sh
chmod 755 site/b/run.sh
find site -type f -exec touch -d '2 hours ago' {} +
"$crunch" -v -t out site 2>err
check "first run: exit 0" test $? -eq 0
check "first run: every file has its source's modification time" test "$(times site)" = "$(times out)"
first=$(inodes out)
"$crunch" -v -t out site 2>err
check "re-run: exit 0" test $? -eq 0
check "re-run: nothing rewritten" test "$(inodes out)" = "$first"
check "re-run: the totals say so" grep -q "^0 pages, 0 B → 0 B, 6 files up to date" err
"$crunch" -n -t out site >list 2>err
check "re-run, dry: nothing listed" test ! -s list -a ! -s err

# What each change rewrites: a table of a change, the run's options and the files rewritten.
# A file written anew has a new inode: its working file is made while the old one still exists (a
# target removed by a change is kept elsewhere, or its inode could be given to its successor).
rewritten() { # rewritten BEFORE: the files whose inode changed since BEFORE (inodes output)
    comm -13 <(echo "$1") <(inodes out) | cut -d' ' -f1 | tr '\n' ' '
}
while IFS='|' read -r name change options want; do
    rm -rf out
    "$crunch" -t out site 2>/dev/null
    before=$(inodes out)
    eval "$change"
    # shellcheck disable=SC2086 # the options are words of the table
    "$crunch" $options -t out site 2>err
    check "$name: exit 0" test $? -eq 0 -a ! -s err
    check "$name: rewritten" test "$(rewritten "$before")" = "$want"
    rm -rf fresh
    # shellcheck disable=SC2086
    "$crunch" $options -t fresh site 2>/dev/null
    check "$name: the same as a fresh run" diff -r out fresh
done <<'EOF2'
nothing changed|||
a page's bytes, same size|sed -i 's/page 1/page 7/' site/a/p1.html; touch -d '1 hour ago' site/a/p1.html||./a/p1.html 
a page touched|touch -d '90 minutes ago' site/a/p2.html||./a/p2.html 
a copy's bytes|echo 'body{color:red}' >site/b/style.css; touch -d '1 hour ago' site/b/style.css||./b/style.css 
a target edited|echo edited >>out/a/p3.html||./a/p3.html 
a target replaced, time kept|cp -p site/a/p3.html out/a/p3.html||./a/p3.html 
a target removed|mv out/index.html removed.html||./index.html 
another mode||--safe|./a/p1.html ./a/p2.html ./a/p3.html ./b/style.css ./index.html 
comments kept||--keep-comments|./a/p1.html ./a/p2.html ./a/p3.html ./index.html 
a comment on top||--comment=v2|./a/p1.html ./a/p2.html ./a/p3.html ./index.html 
a copy made a page||--include=*.css --include=*.html|./b/style.css 
--rewrite-all||--rewrite-all|./a/p1.html ./a/p2.html ./a/p3.html ./b/run.sh ./b/style.css ./index.html 
EOF2
check "a copy keeps its mode" test -x out/b/run.sh

# A source modified within the last two seconds gets no record: a second change within the file
# system's timestamp granularity could keep its size and time. It is rewritten until it is older.
printf '<p> new </p>\n' >site/new.html
"$crunch" -t out site 2>/dev/null
before=$(inodes out)
"$crunch" -t out site 2>/dev/null
check "a fresh source: rewritten at once" test "$(rewritten "$before")" = "./new.html "
touch -d '1 hour ago' site/new.html
"$crunch" -t out site 2>/dev/null
before=$(inodes out)
"$crunch" -t out site 2>/dev/null
check "an older source: left" test -z "$(rewritten "$before")"

# A random series of changes to sources, targets and options: after every run, DIR is what a
# fresh run makes of the site.
RANDOM=${SEED:-$$}
echo "random series: SEED=$RANDOM"
stamp=$(($(date +%s) - 7200))
options=("" "--safe" "--keep-comments" "--comment=x" "--exact")
for step in $(seq 40); do
    file=$(find site -type f | LC_ALL=C sort | sed -n "$((RANDOM % 7 + 1))p")
    target=out/${file#site/}
    case $((RANDOM % 6)) in
    0) printf ' %s ' "$RANDOM" >>"$file" && touch -d "@$((stamp + step))" "$file" ;;
    1) touch -d "@$((stamp + step))" "$file" ;;
    2) [ -f "$target" ] && printf x >>"$target" ;;
    3) rm -f "$target" ;;
    4) [ -f "$target" ] && touch -r "$file" "$target" ;;
    5) ;;
    esac
    option=${options[$((RANDOM % 5))]}
    rm -rf fresh
    "$crunch" $option -t out site 2>/dev/null && "$crunch" $option -t fresh site 2>/dev/null
    check "random step $step ($option): same as a fresh run" diff -r out fresh
done

# --delete removes from DIR what no INPUT provides, after the pages are in place, and only there.
rm -rf site out outside
mkdir -p site/a site/moved outside/folder
printf '<p> %s </p>\n' one >site/index.html
printf '<p> %s </p>\n' two >site/moved/page.html
echo 'a{}' >site/a/style.css
echo secret >outside/file.txt
echo secret >outside/folder/inner.txt
stale() { # a deploy folder from an older build of the site, with what must stay
    rm -rf out
    "$crunch" -t out site 2>/dev/null
    mkdir -p out/old/deeper out/.git/objects out/a/.svn out/logs out/empty
    echo old >out/old/page.html
    echo old >out/old/deeper/image.png
    echo old >out/page.html # where moved/page.html was
    echo old >out/a/stale.css
    echo ref >out/.git/HEAD
    echo obj >out/.git/objects/1
    echo entries >out/a/.svn/entries
    echo log >out/logs/run.log
    echo note >out/notes.log
    ln -s ../outside/file.txt out/file-link
    ln -s ../outside/folder out/folder-link
}
stale
"$crunch" -n --delete --exclude='*.log' -t out site >list 2>err
check "--delete, dry: exit 0" test $? -eq 0 -a ! -s err
check "--delete, dry: the deletions listed" test "$(grep '^deleting ' list | tr '\n' ' ')" = \
    "deleting out/a/stale.css deleting out/empty/ deleting out/file-link deleting out/folder-link deleting out/old/deeper/image.png deleting out/old/deeper/ deleting out/old/page.html deleting out/old/ deleting out/page.html "
check "--delete, dry: nothing deleted" test -f out/old/deeper/image.png -a -L out/file-link -a -d out/empty
"$crunch" -v --delete --exclude='*.log' -t out site 2>err
check "--delete: exit 0" test $? -eq 0
check "--delete: the totals count them" grep -q ", 9 deleted, " err
check "--delete: what is left" test "$(listing out)" = \
    ". ./.git ./.git/HEAD ./.git/objects ./.git/objects/1 ./a ./a/.svn ./a/.svn/entries ./a/style.css ./index.html ./logs ./logs/run.log ./moved ./moved/page.html ./notes.log "
check "--delete: nothing outside DIR" test -f outside/file.txt -a -f outside/folder/inner.txt

# With --pages-only, only pages go: the other files in DIR are not the run's to judge.
stale
"$crunch" --pages-only --delete -t out site 2>err
check "--delete --pages-only: exit 0" test $? -eq 0 -a ! -s err
check "--delete --pages-only: pages gone" test ! -e out/old/page.html -a ! -e out/page.html
check "--delete --pages-only: the rest kept" test -f out/old/deeper/image.png -a -f out/a/stale.css -a -L out/file-link

# After a failure nothing is deleted: a source that could not be read would look unprovided.
stale
ln -s nowhere site/broken.html
"$crunch" --delete -t out site 2>err
check "--delete after a failure: exit 1" test $? -eq 1
check "--delete after a failure: nothing deleted" test -f out/old/page.html -a -f out/page.html
check "--delete after a failure: said why" grep -q "^shrinkle-crunch: out: nothing deleted, as something failed" err
rm site/broken.html

# An INPUT inside DIR would lose its other files: bad usage, nothing written or deleted.
stale
for input in out/old out/folder-link; do
    "$crunch" --delete -t out "$input" 2>err
    check "--delete -t out $input: bad usage" test $? -eq 2
    check "--delete -t out $input: said why" grep -q "lies inside the target folder" err
done
check "--delete with an INPUT inside DIR: nothing deleted" test -f out/old/page.html -a -L out/folder-link

# The report says what was left up to date and what --delete removed, with the sizes on disk.
stale
"$crunch" -t out site 2>/dev/null
find site -type f -exec touch -d '2 hours ago' {} +
"$crunch" --rewrite-all -t out site 2>/dev/null
"$crunch" --delete --report=report.json -t out site 2>err
check "report of a re-run: exit 0" test $? -eq 0 -a ! -s err
check "report of a re-run: skipped, deleted and their totals" python3 - report.json <<'EOF2'
import json, os, sys
report = json.load(open(sys.argv[1]))
files = report["files"]
assert len(files) == 3 and all(f["action"] == "skipped" for f in files), files
for f in files:
    assert f["source_size"] == os.stat(f["source"]).st_size, f
    assert f["target_size"] == os.stat(f["target"]).st_size, f
assert sorted(report["deleted"]) == sorted(["out/a/stale.css", "out/empty/", "out/file-link", "out/folder-link",
    "out/old/deeper/image.png", "out/old/deeper/", "out/old/page.html", "out/old/", "out/page.html",
    "out/logs/run.log", "out/logs/", "out/notes.log"]), report["deleted"]
totals = report["totals"]
assert totals["up_to_date"] == 3 and totals["deleted"] == 12 and totals["pages"] == 0, totals
EOF2
# A report inside DIR is no file that --delete removes.
"$crunch" --delete --report=out/report.json -t out site 2>err
check "a report inside DIR: exit 0" test $? -eq 0 -a ! -s err
"$crunch" --delete --report=out/report.json -t out site 2>err
check "a report inside DIR: kept by --delete" test -s out/report.json -a ! -s err
"$crunch" -n --delete --report=out/report.json -t out site >list 2>err
check "a report inside DIR: not listed for deletion" test ! -s list -a ! -s err

finish
