#!/usr/bin/env bash
# shrinkle-crunch -t makes DIR a whole site: the files that are not pages are copied as they are.
# Usage: site_copy_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work" "$shm"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1
listing() { (cd "$1" && find . -mindepth 1 ! -path '*/.*' | LC_ALL=C sort); }

make_site() {
    local root=$1
    mkdir -p "$root/css" "$root/img/.cache" "$root/js" "$root/.git"
    printf '<p>a  b</p>\n\n' >"$root/index.html"
    printf 'body {\n\tmargin: 0;\n}\n' >"$root/css/site.css"
    head -c 300000 /dev/urandom >"$root/img/photo.jpg" # more than one buffer
    : >"$root/img/empty.gif"
    printf 'x' >"$root/img/.cache/thumb.jpg"
    printf '#!/bin/sh\necho hi\n' >"$root/js/run.sh"
    chmod 755 "$root/js/run.sh"
    printf 'secret' >"$root/js/private.key"
    chmod 600 "$root/js/private.key"
    printf 'ref' >"$root/.git/HEAD"
    ln -s ../css/site.css "$root/js/linked.css"
    ln -s ../css "$root/js/css-folder"
}
make_site site
# Another file system where there is one: copy_file_range across file systems may refuse, and the
# copy goes through a buffer.
shm=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
make_site "$shm/site"

for source in site "$shm/site"; do
    rm -rf out
    "$crunch" --comment=K -t out "$source" 2>err
    check "$source: exit 0" test $? -eq 0
    check "$source: no message" test ! -s err
    check "$source: DIR holds every file the walk takes" test "$(listing out)" = "$(printf '%s\n' ./css ./css/site.css \
        ./img ./img/empty.gif ./img/photo.jpg ./index.html ./js ./js/linked.css ./js/private.key ./js/run.sh)"
    for file in css/site.css img/photo.jpg img/empty.gif js/run.sh js/private.key js/linked.css; do
        check "$source: $file copied byte for byte" cmp "$source/$file" "out/$file"
    done
    check "$source: modes kept" test "$(stat -c %a out/js/run.sh out/js/private.key | paste -sd ' ')" = "755 600"
    check "$source: a link to a file is copied as a file" test ! -L out/js/linked.css
    check "$source: the page is crunched" test "$(head -c 4 out/index.html)" = '<!--'
    check "$source: no working file" test -z "$(find out -name '.crunchfile.*')"
done

# An INPUT named as a file that is not a page is copied, never crunched; a page is crunched; a named
# pipe is refused without being opened (it could wait for ever), and the rest is done.
mkfifo pipe.txt
timeout 10 "$crunch" --comment=K -t named site/css/site.css site/index.html pipe.txt 2>err
check "a named pipe among the INPUTs: exit 1" test $? -eq 1
check "a named pipe among the INPUTs: named" test "$(cat err)" = "shrinkle-crunch: pipe.txt: Not a regular file"
check "a named style sheet is copied as it is" cmp site/css/site.css named/site.css
check "a named page is crunched" test "$(head -c 4 named/index.html)" = '<!--'
check "a named pipe is not copied" test ! -e named/pipe.txt

# --pages-only and -i leave the other files alone.
"$crunch" --comment=K --pages-only -t pages-only site site/css/site.css
check "--pages-only copies nothing" test "$(listing pages-only)" = "$(printf '%s\n' ./index.html ./site.css)"
check "--pages-only crunches an INPUT file whatever its name" test "$(head -c 4 pages-only/site.css)" = '<!--'
cp -r site in-place
"$crunch" -i in-place
check "-i touches the pages alone" diff -r --exclude=index.html site in-place

# A copy replaces an older file in DIR, through a working file.
mkdir -p again/css again/js
printf 'old' >again/css/site.css
printf 'old' >again/js/run.sh
chmod 640 again/css/site.css again/js/run.sh
"$crunch" -t again site
check "a copy replaces an older file" cmp site/css/site.css again/css/site.css
check "a copy that replaces a file keeps that file's mode" test "$(stat -c %a again/css/site.css again/js/run.sh | paste -sd ' ')" = "640 640"

finish
