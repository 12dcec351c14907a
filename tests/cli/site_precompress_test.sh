#!/usr/bin/env bash
# shrinkle-crunch --precompress: NAME.gz, NAME.br and NAME.zst beside each page and text file, each
# the file's bytes compressed, only when worth it, and never stale: after any change and any run,
# DIR is what a fresh run with the same options makes of the site.
# Usage: site_precompress_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1
all=--precompress=gzip,br,zstd

# A page of some kilobytes that compresses well, with its own words so that no two are equal.
page() { for i in $(seq 60); do printf '<p>\n\t%s line %s of a page about compression  </p>\n' "$1" "$i"; done; }
mkdir -p site/a site/b
for i in 1 2 3; do page "p$i" >"site/a/p$i.html"; done
page index >site/index.html
printf '<p> tiny </p>\n' >site/tiny.html # under the margin: no copy
for i in $(seq 80); do printf '.rule-%s { color: red; margin: 0 }\n' "$i"; done >site/b/style.css
for i in $(seq 80); do printf 'function f%s() { return %s; }\n' "$i" "$i"; done >site/b/app.js
chmod 640 site/b/app.js
head -c 4000 /dev/urandom >site/b/photo.png # not text: never compressed
for i in $(seq 80); do printf 'not a page type %s\n' "$i"; done >site/b/data.bin
find site -type f -exec touch -d '2 hours ago' {} +
cp -a site pristine

# Whether every copy in DIR decompresses to the file beside it and has its modification time and
# mode; prints the ones that do not.
bad_copies() {
    local copy file
    while IFS= read -r copy; do
        file=${copy%.*}
        case $copy in
        *.gz) gzip -dc "$copy" | cmp -s - "$file" || echo "$copy: not $file" ;;
        *.br) brotli -dc "$copy" | cmp -s - "$file" || echo "$copy: not $file" ;;
        *.zst) zstd -qdc "$copy" | cmp -s - "$file" || echo "$copy: not $file" ;;
        esac
        [ "$(stat -c '%Y.%y %a' "$copy")" = "$(stat -c '%Y.%y %a' "$file")" ] || echo "$copy: time or mode"
    done < <(find "$1" -type f \( -name '*.gz' -o -name '*.br' -o -name '*.zst' \))
}
copies() { (cd "$1" && find . -type f \( -name '*.gz' -o -name '*.br' -o -name '*.zst' \) | LC_ALL=C sort | tr '\n' ' '); }

"$crunch" -v "$all" --report=report.json -t out site 2>err
check "first run: exit 0" test $? -eq 0
check "first run: a copy in each encoding of each page and text file, none of the tiny page, the image or an unknown type" \
    test "$(copies out)" = "./a/p1.html.br ./a/p1.html.gz ./a/p1.html.zst ./a/p2.html.br ./a/p2.html.gz ./a/p2.html.zst ./a/p3.html.br ./a/p3.html.gz ./a/p3.html.zst ./b/app.js.br ./b/app.js.gz ./b/app.js.zst ./b/style.css.br ./b/style.css.gz ./b/style.css.zst ./index.html.br ./index.html.gz ./index.html.zst "
check "first run: each copy is its file compressed, with its time and mode" test -z "$(bad_copies out)"
check "first run: the copy of a file of mode 640 too" test "$(stat -c %a out/b/app.js.br)" = 640
check "first run: the totals count the copies and what they save" grep -qE ", 6 \.gz −[0-9.]+ kB, 6 \.br −[0-9.]+ kB, 6 \.zst −[0-9.]+ kB, " err
check "first run: no working file left" test -z "$(find out -name '.crunchfile.*')"
# The report gives each copy's size and the totals what they save.
check "the report: each file's copies with their sizes, the totals per encoding" python3 - out report.json <<'EOF'
import json, os, sys
out, report = sys.argv[1], json.load(open(sys.argv[2]))
seen = 0
for f in report["files"]:
    for name, size in f.get("precompressed", {}).items():
        suffix = {"gzip": ".gz", "br": ".br", "zstd": ".zst"}[name]
        assert os.path.getsize(f["target"] + suffix) == size, (f["target"], name)
        seen += 1
assert seen == 18, seen
totals = report["totals"]["precompressed"]
assert sorted(totals) == ["br", "gzip", "zstd"], totals
for name, t in totals.items():
    assert t["files"] == 6 and 0 < t["bytes"] < t["saved"], (name, t)
EOF

# What each change rewrites, and that DIR is then what a fresh run makes: a table of a change, the
# run's options and the files written anew (a new inode; a copy removed is not listed). A file a
# change removes is kept elsewhere, or its inode could be given to its successor.
inodes() { (cd "$1" && find . -type f -printf '%p %i\n' | LC_ALL=C sort); }
rewritten() { comm -13 <(echo "$1") <(inodes out) | cut -d' ' -f1 | tr '\n' ' '; }
pages_and_copies="./a/p1.html ./a/p1.html.br ./a/p1.html.gz ./a/p1.html.zst ./a/p2.html ./a/p2.html.br ./a/p2.html.gz ./a/p2.html.zst ./a/p3.html ./a/p3.html.br ./a/p3.html.gz ./a/p3.html.zst"
text="./b/app.js ./b/app.js.br ./b/app.js.gz ./b/app.js.zst ./b/style.css ./b/style.css.br ./b/style.css.gz ./b/style.css.zst ./index.html ./index.html.br ./index.html.gz ./index.html.zst ./tiny.html"
while IFS='|' read -r name change options want; do
    rm -rf out fresh site
    cp -a pristine site
    "$crunch" "$all" -t out site 2>/dev/null
    before=$(inodes out)
    eval "$change"
    # shellcheck disable=SC2086 # the options are words of the table
    "$crunch" $options -t out site 2>err
    check "$name: exit 0" test $? -eq 0 -a ! -s err
    # shellcheck disable=SC2046 # the words, whatever the spaces between them
    check "$name: rewritten" test "$(echo $(rewritten "$before"))" = "$(eval echo "$want")"
    # shellcheck disable=SC2086
    "$crunch" $options -t fresh site 2>/dev/null
    check "$name: the same as a fresh run" diff -r out fresh
    check "$name: each copy is its file's" test -z "$(bad_copies out)"
done <<'EOF2'
nothing changed||--precompress=gzip,br,zstd|
a page's bytes|sed -i 's/p1 line 1 /p1 line one /' site/a/p1.html; touch -d '1 hour ago' site/a/p1.html|--precompress=gzip,br,zstd|./a/p1.html ./a/p1.html.br ./a/p1.html.gz ./a/p1.html.zst 
a page now under the margin|printf '<p> small </p>\n' >site/a/p2.html; touch -d '1 hour ago' site/a/p2.html|--precompress=gzip,br,zstd|./a/p2.html 
a copy removed|mv out/a/p2.html.gz removed.gz|--precompress=gzip,br,zstd|./a/p2.html ./a/p2.html.br ./a/p2.html.gz ./a/p2.html.zst 
a copy edited|printf x >>out/a/p2.html.br|--precompress=gzip,br,zstd|./a/p2.html ./a/p2.html.br ./a/p2.html.gz ./a/p2.html.zst 
another file's copy put in its place, time and record kept|cp --preserve=all out/a/p3.html.gz out/a/p2.html.gz; touch -r out/a/p2.html out/a/p2.html.gz|--precompress=gzip,br,zstd|./a/p2.html ./a/p2.html.br ./a/p2.html.gz ./a/p2.html.zst 
a copy where none belongs|gzip -9k out/tiny.html|--precompress=gzip,br,zstd|./tiny.html 
a copy of a text file removed|mv out/b/style.css.zst removed.zst|--precompress=gzip,br,zstd|./b/style.css ./b/style.css.br ./b/style.css.gz ./b/style.css.zst 
without the option||| ./a/p1.html ./a/p2.html ./a/p3.html ./b/app.js ./b/style.css ./index.html ./tiny.html 
one encoding fewer||--precompress=gzip| ./a/p1.html ./a/p1.html.gz ./a/p2.html ./a/p2.html.gz ./a/p3.html ./a/p3.html.gz ./b/app.js ./b/app.js.gz ./b/style.css ./b/style.css.gz ./index.html ./index.html.gz ./tiny.html 
another level||--precompress=gzip,br:5,zstd| $pages_and_copies $text 
the encodings in another order||--precompress=zstd,br,gzip|
--rewrite-all||--rewrite-all --precompress=gzip,br,zstd| $pages_and_copies ./b/app.js ./b/app.js.br ./b/app.js.gz ./b/app.js.zst ./b/data.bin ./b/photo.png ./b/style.css ./b/style.css.br ./b/style.css.gz ./b/style.css.zst ./index.html ./index.html.br ./index.html.gz ./index.html.zst ./tiny.html 
EOF2

# A run without the option after one with it, then one with it again: no copy is left over, and
# all come back.
rm -rf out
"$crunch" "$all" -t out site 2>/dev/null
"$crunch" -t out site 2>/dev/null
check "without the option: no copy left" test -z "$(copies out)"
"$crunch" "$all" -t out site 2>/dev/null
check "with it again: every copy back" test "$(copies out | wc -w)" -eq 18 -a -z "$(bad_copies out)"

# A copy the user made beside a page, without the program's record, stays when no run asks for
# its encoding; with the encoding asked for, the name is the copy's.
rm -rf out
"$crunch" -t out site 2>/dev/null
gzip -9k out/index.html
touch -d '1 hour ago' site/index.html
"$crunch" -t out site 2>/dev/null
check "a .gz of the user's, no --precompress: stays" test -f out/index.html.gz
"$crunch" --precompress=gzip -t out site 2>/dev/null
check "a .gz of the user's, --precompress=gzip: replaced by the program's" test -z "$(bad_copies out)"

# The site's own file of a copy's name is the site's: copied, neither replaced nor removed.
rm -rf out own
cp -r site own
echo 'the site made this one' >own/index.html.gz
touch -d '2 hours ago' own/index.html.gz
"$crunch" "$all" -t out own 2>err
check "the site's own .gz: exit 0" test $? -eq 0 -a ! -s err
check "the site's own .gz: copied as it is" cmp -s out/index.html.gz own/index.html.gz
check "the site's own .gz: the other encodings made" test -f out/index.html.br -a -f out/index.html.zst
"$crunch" "$all" -t out own 2>/dev/null
check "the site's own .gz: a re-run leaves it" cmp -s out/index.html.gz own/index.html.gz
rm -rf own

# A link or a folder at a copy's name is a failure of its page, and stays as it is.
rm -rf out
"$crunch" "$all" -t out site 2>/dev/null
rm out/a/p1.html.br
ln -s ../index.html out/a/p1.html.br
rm out/a/p2.html.gz
mkdir out/a/p2.html.gz
touch -d '1 hour ago' site/a/p1.html site/a/p2.html
"$crunch" "$all" -t out site 2>err
check "a link and a folder at copies' names: exit 1" test $? -eq 1
check "a link at a copy's name: named" grep -q "out/a/p1.html.br: " err
check "a folder at a copy's name: named" grep -q "out/a/p2.html.gz: " err
check "a link at a copy's name: stays a link" test -L out/a/p1.html.br
check "a folder at a copy's name: stays" test -d out/a/p2.html.gz
check "the pages with them: no stale copy beside them" test -z "$(bad_copies out)"
rm -rf site
cp -a pristine site

# --delete: a copy whose file the site no longer has goes with it; the copies of the files it has
# stay; a dry run lists them.
rm -rf out
"$crunch" "$all" -t out site 2>/dev/null
mkdir gone
mv site/a/p3.html gone/
"$crunch" -n --delete "$all" -t out site >list 2>err
check "--delete, dry: the file and its copies listed" test "$(grep '^deleting' list | tr '\n' ' ')" = \
    "deleting out/a/p3.html deleting out/a/p3.html.br deleting out/a/p3.html.gz deleting out/a/p3.html.zst "
"$crunch" --delete "$all" -t out site 2>err
check "--delete: exit 0" test $? -eq 0 -a ! -s err
rm -rf fresh
"$crunch" "$all" -t fresh site 2>/dev/null
check "--delete: the same as a fresh run" diff -r out fresh
"$crunch" --delete -t out site 2>/dev/null
check "--delete without the option: no copy left" test -z "$(copies out)"
mv gone/p3.html site/a/
rmdir gone

# With --pages-only a page's copies are the page's: --delete removes those whose page is gone.
rm -rf out
"$crunch" --pages-only "$all" -t out site 2>/dev/null
mkdir gone
mv site/a/p3.html gone/
"$crunch" --pages-only --delete "$all" -t out site 2>err
check "--pages-only --delete: exit 0" test $? -eq 0 -a ! -s err
check "--pages-only --delete: the page's copies go with it" test -z "$(find out -name 'p3.html*')"
mv gone/p3.html site/a/
rmdir gone

# A name with no room for a suffix (255 bytes) gets no copy, is no failure, and stays up to date.
long=$(printf 'l%.0s' $(seq 250)).html
rm -rf out longsite
mkdir longsite
page long >"longsite/$long"
touch -d '2 hours ago' "longsite/$long"
"$crunch" "$all" -t out longsite 2>err
check "a 255-byte name: exit 0" test $? -eq 0 -a ! -s err -a -f "out/$long"
before=$(inodes out)
"$crunch" "$all" -t out longsite 2>err
check "a 255-byte name: up to date on a re-run" test $? -eq 0 -a "$(inodes out)" = "$before"
rm -rf longsite

# A dry run lists each copy it would try beside its file, and writes nothing.
rm -rf out
"$crunch" -n --precompress=br,gzip -t out site >list 2>err
check "dry run: exit 0" test $? -eq 0
check "dry run: a page's copies listed" test "$(grep '^site/index.html ' list | tr '\n' '|')" = \
    "site/index.html -> out/index.html|site/index.html -> out/index.html.gz (gzip, if smaller)|site/index.html -> out/index.html.br (br, if smaller)|"
check "dry run: a text file's copies listed" grep -qx "site/b/style.css -> out/b/style.css.br (br, if smaller)" list
check "dry run: none for an image" test -z "$(grep -F 'photo.png.' list)"
check "dry run: nothing written" test ! -e out

# In place: copies beside the pages; a later run without the option removes them, as they carry
# the program's record.
rm -rf inplace
cp -r site inplace
"$crunch" --precompress=gzip -i inplace 2>err
check "-i: exit 0" test $? -eq 0 -a ! -s err
check "-i: a copy beside each page worth one" test "$(copies inplace)" = "./a/p1.html.gz ./a/p2.html.gz ./a/p3.html.gz ./index.html.gz "
check "-i: each copy is its page's" test -z "$(bad_copies inplace)"
"$crunch" -i inplace 2>/dev/null
check "-i without the option: the copies removed" test -z "$(copies inplace)"

# Bad usage, before anything is written.
while IFS='|' read -r name args message; do
    # shellcheck disable=SC2086
    "$crunch" $args -t bad site 2>err
    check "$name: bad usage" test $? -eq 2 -a ! -e bad
    check "$name: said why" grep -qF -- "$message" err
done <<'EOF2'
an unknown encoding|--precompress=gzip,deflate|unknown encoding 'deflate'
a level out of range|--precompress=br:12|the level of br is from 0 to 11, not '12'
no level|--precompress=zstd:|the level of zstd is from 1 to 22, not ''
twice|--precompress=gzip,gzip:9|gzip is named twice
an empty list|--precompress=|--precompress needs a list
EOF2
"$crunch" --precompress=gzip site/index.html >/dev/null 2>err
check "one file: bad usage" grep -q -- "--precompress needs -t or -i" err

finish
