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

finish
