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
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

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
    check "$source: DIR holds every file the walk takes (hidden ones too, not .git)" test "$(listing out)" = \
        "$(printf '%s\n' ./css ./css/site.css ./img ./img/.cache ./img/.cache/thumb.jpg ./img/empty.gif \
            ./img/photo.jpg ./index.html ./js ./js/linked.css ./js/private.key ./js/run.sh)"
    for file in img/photo.jpg img/empty.gif img/.cache/thumb.jpg js/run.sh js/private.key; do
        check "$source: $file copied byte for byte" cmp "$source/$file" "out/$file"
    done
    # Style sheets are made small in the small mode (the default), as a page's own are.
    for file in css/site.css js/linked.css; do
        check "$source: $file made small" test "$(cat "out/$file")" = 'body{margin:0}'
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
check "a named style sheet is made small, not crunched as a page" test "$(cat named/site.css)" = 'body{margin:0}'
"$crunch" --safe -t named-safe site/css/site.css
check "--safe copies a style sheet as it is" cmp site/css/site.css named-safe/site.css
"$crunch" -t named-safe site/css/site.css
check "a style sheet copied by --safe is made small by the small mode" \
    test "$(cat named-safe/site.css)" = 'body{margin:0}'
"$crunch" --exact -t named-safe site/css/site.css
check "and copied again by --exact" cmp site/css/site.css named-safe/site.css
check "a named page is crunched" test "$(head -c 4 named/index.html)" = '<!--'
check "a named pipe is not copied" test ! -e named/pipe.txt

# Scripts are made small in the small mode, as a page's own are (a .mjs file as a module); --safe
# copies them as they are, and a script whose spacing is not ASCII stays as it is in any mode.
mkdir scripts
printf '<p>x</p>\n' >scripts/index.html
printf 'var  a = 1 ; // x\nf ( a )\n' >scripts/app.js
printf 'import { a } from "./b.mjs" ;\nexport  const  c = a / 2 ;\n' >scripts/app.mjs
printf 'var a\xc2\xa0= 1\n' >scripts/spaced.js
"$crunch" -t scripts-small scripts
check "a script is made small" test "$(cat scripts-small/app.js)" = $'var a=1;\nf(a)'
check "a module is made small" test "$(cat scripts-small/app.mjs)" = $'import{a}from"./b.mjs";\nexport const c=a/2;'
check "a script spaced outside ASCII is copied as it is" cmp scripts/spaced.js scripts-small/spaced.js
"$crunch" --safe -t scripts-safe scripts
check "--safe copies a script as it is" cmp scripts/app.js scripts-safe/app.js
"$crunch" -t scripts-safe scripts
check "a script copied by --safe is made small by the small mode" cmp scripts-small/app.js scripts-safe/app.js
SHRINKLE_SMALL_OFF=js "$crunch" -t scripts-safe scripts
check "and copied again without the js rule" cmp scripts/app.js scripts-safe/app.js

# --pages-only and -i leave the other files alone.
"$crunch" --comment=K --pages-only -t pages-only site site/css/site.css
check "--pages-only copies nothing" test "$(listing pages-only)" = "$(printf '%s\n' ./index.html ./site.css)"
check "--pages-only crunches an INPUT file whatever its name" test "$(head -c 4 pages-only/site.css)" = '<!--'
cp -r site in-place
"$crunch" -i in-place
check "-i touches the pages alone" diff -r --exclude=index.html site in-place

# Hidden files are part of a site (.htaccess, .well-known/security.txt, .nojekyll) and are taken like
# any other; version-control folders never are, at any depth (nor a submodule's .git file); --exclude
# leaves out more: a pattern matches the path below the INPUT folder, where * and ? stop at a slash,
# or the bare name; a leading / matches the path only, a trailing / folders only. An INPUT named is
# always taken. Each row: name|options|files taken|files left out. With -t the files are those in
# OUT (a dry run: its targets), with -i the pages crunched (a dry run: listed), below SITE. VCS
# stands for every file in a version-control folder.
make_hidden_site() {
    local root=$1 name
    mkdir -p "$root"/{.well-known,.cache,sub,mod,drafts,notes/drafts,img/raw}
    for name in index.html .hidden.html .cache/c.html .well-known/w.html sub/page.html drafts/d.html \
        notes/drafts/n.html; do
        printf '<p>a  b</p>\n\n' >"$root/$name"
    done
    for name in .git .hg .svn .bzr sub/.git sub/.hg sub/.svn sub/.bzr; do
        mkdir -p "$root/$name"
        printf 'ref' >"$root/$name/HEAD"
        printf '<p>a  b</p>\n\n' >"$root/$name/x.html"
    done
    printf 'Contact: mailto:security@example.org\n' >"$root/.well-known/security.txt"
    printf 'Options -Indexes\n' >"$root/.htaccess"
    : >"$root/.nojekyll"
    printf 'x' >"$root/.cache/thumb.jpg"
    printf 'gitdir: ../.git/modules/mod\n' >"$root/mod/.git" # a submodule's pointer to its history
    printf 'm' >"$root/mod/m.txt"
    for name in img/a.psd img/raw/big.psd img/b.jpg; do printf 'x' >"$root/$name"; done
    printf 'w' >"$root/sub/.crunchfile.12-3" # the program's own working file, never taken
}
vcs_files=""
for name in .git .hg .svn .bzr sub/.git sub/.hg sub/.svn sub/.bzr; do vcs_files+=" $name/HEAD $name/x.html"; done
make_hidden_site hidden.orig
taken() { # taken ARGS...: runs the program on run/site and lists what it took, one a line
    local dry=0 inplace=0 arg
    for arg in "$@"; do
        case $arg in -n) dry=1 ;; -i) inplace=1 ;; esac
    done
    "$crunch" --comment=K "$@" >run/listed 2>run/err
    echo "$?" >run/status
    if [ $dry -eq 1 ]; then
        local strip=run/out/
        [ $inplace -eq 1 ] && strip=run/site/
        sed -e 's/ -> /\n/' -e 's/ (copied)$//' run/listed | sed -n '2~2p' | sed "s|^$strip||"
    elif [ $inplace -eq 1 ]; then
        (cd run/site && find . -type f -name '*.html' | sed 's|^\./||' | while read -r page; do
            cmp -s "$page" "../../hidden.orig/$page" || echo "$page"
        done)
    else
        (cd run/out && find . -type f | sed 's|^\./||')
    fi
}
while IFS='|' read -r name args yes no; do
    rm -rf run
    mkdir run
    cp -a hidden.orig run/site
    read -ra argv <<<"${args//SITE/run\/site}"
    argv=("${argv[@]//OUT/run\/out}")
    list=$(taken "${argv[@]}")
    check "$name: exit 0" test "$(cat run/status)" -eq 0
    check "$name: no message" test ! -s run/err
    for file in $yes; do
        check "$name: $file taken" grep -qxF -- "$file" <<<"$list"
    done
    for file in ${no//VCS/$vcs_files}; do
        check "$name: $file left out" test -z "$(grep -xF -- "$file" <<<"$list")"
    done
    [[ " ${argv[*]} " == *" -n "* ]] && check "$name: a dry run writes nothing" test ! -e run/out
done <<'EOF_CASES'
-t: hidden files and folders|-t OUT SITE|.htaccess .nojekyll .well-known/security.txt .well-known/w.html .hidden.html .cache/thumb.jpg .cache/c.html sub/page.html mod/m.txt index.html|VCS mod/.git sub/.crunchfile.12-3
-n -t: the same listed|-n -t OUT SITE|.htaccess .nojekyll .well-known/security.txt .hidden.html .cache/thumb.jpg sub/page.html mod/m.txt|VCS mod/.git sub/.crunchfile.12-3
-i: hidden pages crunched|-i SITE|.hidden.html .cache/c.html .well-known/w.html sub/page.html index.html|VCS
-n -i: the same listed|-n -i SITE|.hidden.html .cache/c.html .well-known/w.html sub/page.html|VCS .htaccess
--pages-only: hidden pages only|--pages-only -t OUT SITE|.hidden.html .cache/c.html .well-known/w.html|VCS .htaccess .nojekyll .cache/thumb.jpg
--exclude by name|-t OUT --exclude=*.psd SITE|img/b.jpg .htaccess|img/a.psd img/raw/big.psd VCS
--exclude by name, a hidden one|-t OUT --exclude=.htaccess SITE|.nojekyll .well-known/security.txt|.htaccess VCS
--exclude by path: * stops at a slash|-t OUT --exclude=img/*.psd SITE|img/raw/big.psd img/b.jpg|img/a.psd
--exclude of a folder, at any depth|-t OUT --exclude=drafts SITE|index.html sub/page.html|drafts/d.html notes/drafts/n.html
--exclude of a folder by path|-t OUT --exclude=notes/drafts SITE|drafts/d.html|notes/drafts/n.html
--exclude with a leading slash: the path only|-t OUT --exclude=/drafts SITE|notes/drafts/n.html|drafts/d.html
--exclude with a trailing slash: folders only|-t OUT --exclude=raw/ --exclude=*.jpg/ SITE|img/b.jpg img/a.psd|img/raw/big.psd
--exclude repeated|-t OUT --exclude=.well-known --exclude=*.psd --exclude=.cache SITE|.htaccess img/b.jpg|.well-known/security.txt .well-known/w.html img/a.psd img/raw/big.psd .cache/thumb.jpg .cache/c.html VCS
--exclude letter case counts|-t OUT --exclude=*.PSD SITE|img/a.psd img/raw/big.psd|VCS
-n -t --exclude|-n -t OUT --exclude=.well-known SITE|.htaccess .hidden.html|.well-known/security.txt .well-known/w.html VCS
-i --exclude|-i --exclude=.hidden.html --exclude=drafts/ SITE|.cache/c.html index.html|.hidden.html drafts/d.html notes/drafts/n.html VCS
-n -i --exclude|-n -i --exclude=.cache SITE|.hidden.html index.html|.cache/c.html VCS
-t: a version-control folder named as INPUT is taken|-t OUT SITE/.git|HEAD x.html|.git/HEAD
-i: a version-control folder named as INPUT is taken|-i SITE/sub/.git|sub/.git/x.html|.git/x.html sub/.hg/x.html
--exclude does not apply to an INPUT named|-t OUT --exclude=.htaccess --exclude=.well-known SITE/.htaccess SITE/.well-known|.htaccess security.txt w.html|
EOF_CASES
rm -rf run && mkdir run && cp -a hidden.orig run/site
"$crunch" -t run/out run/site
check "-t: .htaccess copied byte for byte" cmp hidden.orig/.htaccess run/out/.htaccess
check "-t: .well-known/security.txt copied byte for byte" cmp hidden.orig/.well-known/security.txt \
    run/out/.well-known/security.txt
# An excluded folder is not entered: a pipe inside it, which the walk would name, goes unseen.
mkdir -p unentered/site/skip
printf '<p>x</p>' >unentered/site/a.html
mkfifo unentered/site/skip/pipe.html
"$crunch" -t unentered/out --exclude=skip unentered/site 2>err
check "an excluded folder is not entered: exit 0" test $? -eq 0
check "an excluded folder is not entered: no message" test ! -s err
"$crunch" -t unentered/out unentered/site 2>err
check "a folder not excluded is entered" grep -q 'skip/pipe.html: Not a regular file: skipped' err

# A copy replaces an older file in DIR, through a working file.
mkdir -p again/css again/js
printf 'old' >again/css/site.css
printf 'old' >again/js/run.sh
chmod 640 again/css/site.css again/js/run.sh
"$crunch" -t again site
check "a copy replaces an older file" cmp site/js/run.sh again/js/run.sh
check "a style sheet replaces an older file" test "$(cat again/css/site.css)" = 'body{margin:0}'
check "a copy that replaces a file keeps that file's mode" test "$(stat -c %a again/css/site.css again/js/run.sh | paste -sd ' ')" = "640 640"

finish
