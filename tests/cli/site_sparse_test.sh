#!/usr/bin/env bash
# shrinkle-crunch -t copies a sparse file with its holes as holes: the same bytes, not more blocks.
# Usage: site_sparse_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
work=$(mktemp -d)
shm=''
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1

mib=$((1024 * 1024))
# Writes COUNT random bytes into FILE at OFFSET, leaving its size as it is.
put() { # put FILE OFFSET COUNT
    head -c "$3" /dev/urandom | dd of="$1" bs=4096 seek="$2" oflag=seek_bytes conv=notrunc status=none
}

make_site() {
    local root=$1
    mkdir -p "$root/media"
    printf '<p>a  b</p>\n' >"$root/index.html"
    # Data at the start, in the middle at an odd offset and up to the very last byte.
    truncate -s $((64 * mib)) "$root/media/ends-with-data.img"
    put "$root/media/ends-with-data.img" 0 4096
    put "$root/media/ends-with-data.img" $((10 * mib + 123)) 5000
    put "$root/media/ends-with-data.img" $((64 * mib - 777)) 777
    # One stretch of data, then a hole up to an odd size.
    truncate -s $((64 * mib + 1000)) "$root/media/ends-with-hole.img"
    put "$root/media/ends-with-hole.img" $((3 * mib)) 8192
    # Nothing but a hole.
    truncate -s $((16 * mib)) "$root/media/all-hole.img"
    # Dense, with a run of written zeros inside: those are data and stay so.
    {
        head -c $((mib + 17)) /dev/urandom
        head -c $((mib)) /dev/zero
        head -c 4321 /dev/urandom
    } >"$root/media/dense.bin"
}

not() { ! "$@"; }
# Allocated blocks (of 512 bytes) of a file.
blocks() { stat -c %b "$1"; }
# The copy takes no more blocks than the source, give or take a few file system blocks.
not_fuller() { # not_fuller SOURCE COPY
    local a b
    a=$(blocks "$1") b=$(blocks "$2")
    echo "source $a blocks, copy $b blocks"
    [ "$b" -le $((a + 128)) ]
}
sparse_here() { # whether the folder's file system keeps holes
    truncate -s $((8 * mib)) "$1/probe" && [ "$(blocks "$1/probe")" -lt 1024 ]
    local kept=$?
    rm -f "$1/probe"
    return $kept
}

# On this folder's file system, and from /dev/shm where there is one: across file systems
# copy_file_range refuses and the bytes go through read and write, which must keep holes too. Where
# a file system keeps no holes, the bytes are still checked.
roots=("$work")
shm=$(mktemp -d -p /dev/shm 2>/dev/null) && roots+=("$shm") || shm=''
for root in "${roots[@]}"; do
    source=$root/site
    holes=1
    sparse_here "$root" || { holes=0; echo "skipped: the blocks of copies from $root, which keeps no holes"; }
    make_site "$source"
    rm -rf out
    "$crunch" -q -t out "$source" 2>err
    check "$source: exit 0" test $? -eq 0
    check "$source: no message" test ! -s err
    for file in media/ends-with-data.img media/ends-with-hole.img media/all-hole.img media/dense.bin; do
        check "$source: $file copied byte for byte" cmp "$source/$file" "out/$file"
    done
    if ((holes)); then
        for file in media/ends-with-data.img media/ends-with-hole.img media/all-hole.img; do
            check "$source: $file keeps its holes" not_fuller "$source/$file" "out/$file"
        done
    fi
    check "$source: the page is crunched, not copied" not cmp -s "$source/index.html" out/index.html
    # An INPUT named as a file goes the same way.
    rm -rf named
    "$crunch" -q -t named "$source/media/ends-with-hole.img"
    check "$source: a named sparse file copied byte for byte" cmp "$source/media/ends-with-hole.img" named/ends-with-hole.img
    if ((holes)); then
        check "$source: a named sparse file keeps its holes" not_fuller "$source/media/ends-with-hole.img" \
            named/ends-with-hole.img
    fi
    rm -rf "$source"
done

finish
