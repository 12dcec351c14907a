#!/usr/bin/env bash
# shrinkle-crunch -t and -i make every page durable before it takes its target's name, and the new
# names durable before the run ends, as the system calls it makes show (strace): with syncfs, one
# sync of the file system before a batch's renames and one after; with fsync alone, each working
# file before its rename, each folder after the last rename into it, and each folder a new folder
# was made in.
# Usage: site_durability_test.sh PATH/TO/shrinkle-crunch syncfs|fsync
set -u
crunch=$(realpath "$1")
kind=$2
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1

make_site() {
    mkdir -p "$1/a/deep" "$1/b"
    for i in 1 2 3; do
        printf '<p>%d  x</p>\n' "$i" >"$1/a/p$i.html"
        printf '<p>%d\n</p>\n' "$i" >"$1/a/deep/d$i.html"
        printf '<b>%d</b>  \n' "$i" >"$1/b/q$i.html"
    done
    printf 'body {}\n' >"$1/b/style.css"
}

# The syncs and renames of a run, in order, one a line: "fsync PATH", "syncfs PATH", "rename
# FOLDER/WORKING-NAME". LeakSanitizer cannot stop a traced process's threads, so a sanitizer build
# runs traced without it.
traced() { # traced EVENTS ARGS...
    local events=$1
    shift
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        strace -f -y -qq -o "$events.raw" -e trace=fsync,fdatasync,syncfs,renameat,renameat2 "$crunch" "$@" || return
    grep -oE '(fsync|syncfs)\([0-9]+<[^>]*>|renameat2?\([0-9]+<[^>]*>, "[^"]*"' "$events.raw" |
        sed -E 's/^(fsync|syncfs)\([0-9]+<(.*)>$/\1 \2/; s/^renameat2?\([0-9]+<(.*)>, "(.*)"$/rename \1\/\2/' >"$events"
}

# Every working file renamed had its own fsync first; every folder renamed into, an fsync after the
# last rename into it.
each_file_then_each_folder() { # EVENTS
    awk '$1 == "fsync" { synced[$2] = NR }
        $1 == "rename" {
            if (!($2 in synced)) { print "renamed before its fsync: " $2; bad = 1 }
            folder = $2; sub(/\/[^\/]*$/, "", folder); renamed[folder] = NR
        }
        END {
            for (folder in renamed)
                if (!(folder in synced) || synced[folder] < renamed[folder]) { print "folder not synced after its renames: " folder; bad = 1 }
            exit bad
        }' "$1"
}
# A syncfs before the first rename and one after the last, and no sync of a page of its own.
file_system_before_and_after() { # EVENTS
    awk '$1 == "syncfs" { if (!first) before = 1; after = 1 }
        $1 == "rename" { first = 1; after = 0 }
        $1 == "fsync" && $2 ~ /\/\.crunchfile\./ { print "a page synced alone: " $2; bad = 1 }
        END { if (!before) print "no syncfs before the renames"; if (!after) print "no syncfs after them"; exit bad || !before || !after || !first }' "$1"
}
folder_synced() { grep -qxF "fsync $2" "$1"; } # EVENTS FOLDER

make_site site
# Pages large enough for pre-compressed copies, which are made durable with them.
for i in $(seq 80); do printf '<p> line %s of a page with copies </p>\n' "$i"; done >site/a/big.html
for i in $(seq 80); do printf '.rule-%s { color: red }\n' "$i"; done >site/b/big.css
cp -r site inplace
#    name         arguments
while read -r name args; do
    traced "$name.events" -j 2 $args
    check "$name: exit 0" test $? -eq 0
    check "$name: renames seen" grep -q '^rename ' "$name.events"
    if [ "$kind" = fsync ]; then
        check "$name: each page synced before its rename, each folder after" each_file_then_each_folder "$name.events"
        check "$name: no syncfs" test -z "$(grep '^syncfs ' "$name.events")"
    else
        check "$name: the file system synced before and after the renames" file_system_before_and_after "$name.events"
    fi
done <<EOF_CASES
new-target   -t $work/out site
in-place     -i inplace
precompress  --precompress=gzip,br -t $work/pre site
EOF_CASES
check "precompress: the copies are among the files made durable" test -f pre/a/big.html.br -a -f pre/b/big.css.gz

# A page written anew: its old copies go before it takes its name, its new ones take theirs after it,
# so that no copy ever stands beside a page it was not made from.
touch -d '1 hour ago' site/a/big.html
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -o order.raw -e trace=unlinkat,renameat,renameat2 \
    "$crunch" --precompress=gzip,br -t "$work/pre" site
check "precompress, again: exit 0" test $? -eq 0
grep -oE '(unlinkat\([0-9]+, "big\.html\.(gz|br)"|renameat2?\([0-9]+, "[^"]*", [0-9]+, "big\.html[^"]*")' order.raw |
    sed -E 's/^unlinkat\([0-9]+, "(.*)"$/unlink \1/; s/^renameat2?\([0-9]+, "[^"]*", [0-9]+, "(.*)"$/rename \1/' >order
check "precompress, again: old copies removed, the page renamed, then the new copies" \
    test "$(tr '\n' ' ' <order)" = "unlink big.html.gz unlink big.html.br rename big.html rename big.html.gz rename big.html.br "
check "precompress, again: each copy is the page's" bash -c 'gzip -dc pre/a/big.html.gz | cmp -s - pre/a/big.html'
check "new-target: pages and style sheet in place" test "$(cat out/b/style.css)" = "body{}"
if [ "$kind" = fsync ]; then
    # The folders that got a new folder: DIR's own, DIR and a.
    for folder in "$work" "$work/out" "$work/out/a"; do
        check "new-target: $folder synced after a folder was made in it" folder_synced new-target.events "$folder"
    done
fi

finish
