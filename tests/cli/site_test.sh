#!/usr/bin/env bash
# shrinkle-crunch -t and -i end to end: the real binary on real folders.
# Usage: site_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1
no_working_files() { test -z "$(find "$@" -name '.crunchfile.*')"; }
working_files() { ! no_working_files "$@"; }
listing() { (cd "$1" && find . | LC_ALL=C sort); }

# Bytes with many tabs, CRs, LFs and spaces in every arrangement.
page() { head -c "$1" /dev/urandom | tr '\000-\017' '\t\n\r\n\n\r\t \t\n\r\n\r\r\n\t'; }

# A small site: nested folders, sizes around the read buffer, an empty page, names in upper case.
make_site() {
    local root=$1
    mkdir -p "$root/a/b/c" "$root/d"
    page 5000 >"$root/index.html"
    page 131072 >"$root/a/exact-buffer.htm"
    page 131073 >"$root/a/buffer-and-one.HTML"
    page 400000 >"$root/a/b/large.shtml"
    : >"$root/a/b/empty.html"
    page 60000 >"$root/a/b/c/deep.ASP"
    page 777 >"$root/d/x.shtm"
    page 300 >"$root/d/notes.txt"
    for i in $(seq 20); do page $((i * 997)) >"$root/d/p$i.html"; done
}
make_site site
cp -r site pristine

# Each page of -t and of -i is byte for byte what the single-file mode makes of it.
same_as_single() { # same_as_single TREE OPTION...: every page of pristine, crunched alone, equals TREE's
    local tree=$1 rel
    shift
    while IFS= read -r rel; do
        "$crunch" "$@" "pristine/$rel" ref.html || return 1
        cmp ref.html "$tree/$rel" || return 1
    done < <(cd pristine && find . -type f ! -name '*.txt' | LC_ALL=C sort)
}
"$crunch" -j 3 -t out site 2>err
check "-t exits 0" test $? -eq 0
check "-t prints nothing when not on a terminal" test ! -s err
check "-t pages equal the single-file mode" same_as_single out
check "-t copies the other files as they are" cmp pristine/d/notes.txt out/d/notes.txt
check "-t leaves the INPUT folder as it was" diff -r pristine site
check "-t leaves no working file" no_working_files out site

"$crunch" -j 3 --exact --keep-tabs --comment='one run' -t out-options site
check "-t with options equals the single-file mode" same_as_single out-options --exact --keep-tabs --comment='one run'

# The safe filter holds back a run of blanks until it sees how it ends: a page that ends in blanks
# must still end in them.
printf '<p>a</p>\t \t' >pristine/d/blank-end.html
"$crunch" -j 3 --safe --no-comment -t out-safe pristine
check "-t --safe equals the single-file mode" same_as_single out-safe --safe --no-comment
check "-t --safe keeps the blanks a page ends in" test "$(cat out-safe/d/blank-end.html)" = '<p>a</p>   '
rm pristine/d/blank-end.html

cp -r pristine in-place
"$crunch" -i in-place
check "-i exits 0" test $? -eq 0
check "-i pages equal the single-file mode" same_as_single in-place
check "-i leaves other files alone" cmp pristine/d/notes.txt in-place/d/notes.txt
check "-i leaves no working file" no_working_files in-place

"$crunch" --include='*.txt' --pages-only -t only-txt site
check "--include replaces the page patterns" test "$(listing only-txt)" = "$(printf '.\n./d\n./d/notes.txt')"

# Single files into a folder; a page named twice is crunched once.
"$crunch" -t loose pristine/d/x.shtm pristine/d/notes.txt pristine/d/x.shtm
check "an INPUT file goes to DIR/its name, whatever its name" test "$(listing loose)" = "$(printf '.\n./notes.txt\n./x.shtm')"
cp -r pristine twice
"$crunch" -i twice twice/index.html ./twice/index.html
"$crunch" pristine/index.html ref.html
check "a page named twice is crunched once" cmp ref.html twice/index.html

# Walk rules: never into DIR, never through a link to a folder, hidden pages taken like any other,
# links to pages read through with -t and left alone inside folders with -i.
mkdir -p walk/site/.hidden outside
page 100 >walk/site/a.html
page 100 >walk/site/.dot.html
cp walk/site/.dot.html walk/dot.orig
page 100 >walk/site/.hidden/h.html
page 100 >outside/linked.html
cp outside/linked.html outside/linked.orig
ln -s ../../outside walk/site/folder-link
ln -s ../../outside/linked.html walk/site/page-link.html
"$crunch" -t walk/site/min walk/site
check "-t DIR inside INPUT: first run" test -f walk/site/min/a.html
"$crunch" -t walk/site/min walk/site
check "the walk never enters DIR" test "$(listing walk/site/min)" = \
    "$(printf '.\n./.dot.html\n./.hidden\n./.hidden/h.html\n./a.html\n./page-link.html')"
"$crunch" outside/linked.orig ref.html
check "-t reads a link to a page through it" cmp ref.html walk/site/min/page-link.html
check "-t writes a regular file for a link" test ! -L walk/site/min/page-link.html
"$crunch" -i walk/site
check "-i skips a link to a page inside a folder" cmp outside/linked.html outside/linked.orig
check "-i keeps the link" test -L walk/site/page-link.html
"$crunch" walk/dot.orig walk/dot.ref
check "-i crunches hidden pages too" cmp walk/site/.dot.html walk/dot.ref
"$crunch" -i walk/site/page-link.html
check "an INPUT link with -i crunches the page it points to" cmp ref.html outside/linked.html
check "an INPUT link with -i stays a link" test -L walk/site/page-link.html
cp outside/linked.orig outside/linked.html

# Nothing is written through a link that stands in DIR where a folder should be.
mkdir -p escape/site/sub escape/out elsewhere
page 100 >escape/site/sub/p.html
page 100 >escape/site/top.html
ln -s ../../elsewhere escape/out/sub
"$crunch" -t escape/out escape/site 2>err
check "a link in DIR: exit 1" test $? -eq 1
check "a link in DIR: nothing written through it" test -z "$(ls -A elsewhere)"
check "a link in DIR: named" grep -q "^shrinkle-crunch: escape/out/sub: " err
check "a link in DIR: the other pages are done" test -f escape/out/top.html

# A folder swapped for a link while the run is under way: its pages fail, named, and nothing outside
# is read or written. One worker, held at the note on its first page until the swap is made, after
# the walk and after the target folders are made.
for side in site out; do
    rm -rf swap
    mkdir -p swap/site/sub swap/outside swap/outside-out
    for i in 1 2 3; do
        page 100 >"swap/site/sub/q$i.html"
        page 100 >"swap/outside/q$i.html"
    done
    page 100 >swap/site/top.html
    cp -r swap/outside swap/outside.orig
    utf16_page swap/held.html
    full_pipe swap/messages
    timeout "$hold_limit" "$crunch" -j 1 --comment=K -t swap/out swap/held.html swap/site 2>swap/messages &
    job=$!
    wait_for "$side/sub swapped for a link: the run is held" waits_to_write "$job"
    mv "swap/$side/sub" "swap/$side/sub.old"
    ln -s "../outside$([ "$side" = out ] && echo -out)" "swap/$side/sub"
    drain_pipe swap/messages err
    wait "$job"
    check "$side/sub swapped for a link: exit 1" test $? -eq 1
    check "$side/sub swapped for a link: each page named" \
        test "$(grep -c "^shrinkle-crunch: swap/$side/sub/q[123].html: Too many levels of symbolic links" err)" -eq 3
    check "$side/sub swapped for a link: nothing outside read" test -z "$(find swap/out -name 'q*')"
    check "$side/sub swapped for a link: nothing outside written" diff -r swap/outside swap/outside.orig
    check "$side/sub swapped for a link: nothing written through it" test -z "$(ls -A swap/outside-out)"
    check "$side/sub swapped for a link: the other pages are done" test -f swap/out/top.html -a -f swap/out/held.html
    check "$side/sub swapped for a link: no working file" no_working_files swap
done

# Errors name the page; the rest is still done; exit 1.
mkdir -p broken/out
mkdir broken/out/index.html
"$crunch" -t broken/out pristine/d/p1.html missing.html pristine/index.html pristine/d/p2.html 2>err
check "failures: exit 1" test $? -eq 1
check "failures: each named" test "$(cat err)" = "$(printf '%s\n' \
    'shrinkle-crunch: missing.html: No such file or directory' \
    'shrinkle-crunch: broken/out/index.html: Is a directory')"
check "failures: the rest is done" test -f broken/out/p1.html -a -f broken/out/p2.html
# A name with control characters is named on one line that a terminal shows as it is.
while IFS='|' read -r name shown; do
    mkdir -p "odd/site" "odd/out/$(printf "$name")"
    page 10 >"odd/site/$(printf "$name")"
    "$crunch" -t odd/out odd/site 2>err
    check "a page named '$shown': exit 1" test $? -eq 1
    check "a page named '$shown': one line" test "$(cat err)" = "shrinkle-crunch: odd/out/$shown: Is a directory"
    rm -r odd
done <<'EOF'
two\nlines.html|two\nlines.html
\r\033[2Khidden.html|\r\x1b[2Khidden.html
tab\tand\177.html|tab\tand\x7f.html
EOF
"$crunch" -t clash pristine/index.html pristine/d/p1.html site/index.html 2>err
check "two pages for one target: exit 1" test $? -eq 1
check "two pages for one target: both named" grep -q "^shrinkle-crunch: clash/index.html: would be written from both pristine/index.html and site/index.html" err
check "two pages for one target: nothing written" test ! -e clash

# A target that is the INPUT itself (an INPUT inside DIR, by any name) is never written over it.
mkdir -p self/out
ln -s out self/out-link
page 100 >self/out/x.html
cp self/out/x.html self/x.orig
for dir in self/out self/./out self/out-link; do
    "$crunch" -t "$dir" self/out/x.html 2>err
    check "-t $dir self/out/x.html: exit 1" test $? -eq 1
    check "-t $dir self/out/x.html: the page is as it was" cmp self/out/x.html self/x.orig
    check "-t $dir self/out/x.html: named" grep -q "^shrinkle-crunch: self/out/x.html: not written: .* is this file itself" err
done

# Only a regular file is replaced: a pipe or a device in a target's place stays itself, and a pipe
# INPUT of -i is never opened (it would wait for a writer).
mkfifo special-pipe
mkdir -p special-out
mkfifo special-out/index.html
# A pipe or a device named as an INPUT of -t is never read (it would wait for ever, or fill the
# disk), in a dry run neither.
specials=("-i special-pipe|special-pipe" "-t special-out pristine/index.html|special-out/index.html"
    "-t special-to special-pipe|special-pipe" "-n -t special-to special-pipe|special-pipe"
    "--pages-only -t special-to special-pipe|special-pipe" "-t special-to /dev/zero|/dev/zero"
    "-n -t special-to /dev/zero|/dev/zero")
if [ "$(id -u)" -eq 0 ] && mknod special-null c 1 3 2>/dev/null; then
    specials+=("-i special-null|special-null")
else
    echo "skipped: -i on a device (needs root to make one)"
fi
for special in "${specials[@]}"; do
    read -ra argv <<<"${special%|*}"
    target=${special#*|}
    type=$(stat -c %F "$target")
    timeout 10 "$crunch" "${argv[@]}" 2>err
    check "${special%|*}: exit 1" test $? -eq 1
    check "${special%|*}: $target stays a $type" test "$(stat -c %F "$target")" = "$type"
    check "${special%|*}: named" grep -qx "shrinkle-crunch: $target: Not a regular file" err
done
check "a pipe or a device named as an INPUT of -t: nothing written" test -z "$(ls -A special-to 2>/dev/null)"
# Met inside a folder, a pipe, or a link to one, is skipped and named; the run goes on.
mkdir -p special-site
printf '<p>a</p>' >special-site/a.html
mkfifo special-site/b.html special-site/c.css
ln -s b.html special-site/d.html
for args in "-t special-site-out" "-n -t special-site-out" "-i"; do
    read -ra argv <<<"$args"
    timeout 10 "$crunch" "${argv[@]}" special-site >/dev/null 2>err
    check "$args, pipes in the folder: exit 0" test $? -eq 0
    expected=(special-site/b.html special-site/c.css special-site/d.html)
    [ "$args" = -i ] && expected=(special-site/b.html) # -i passes over links and other files
    check "$args, pipes in the folder: each named" test "$(cat err)" = \
        "$(printf 'shrinkle-crunch: %s: Not a regular file: skipped\n' "${expected[@]}")"
done

# A page that becomes a pipe or a folder between the walk and its crunch is a failure of that
# page, not a run waiting for ever. One worker, held at the note on its first page until both are
# made.
mkdir -p race
page 100 >race/a.html
page 100 >race/y.html
page 100 >race/z.html
utf16_page race-held.html
full_pipe race-messages
timeout "$hold_limit" "$crunch" -j 1 --comment=K -t race-out race-held.html race 2>race-messages &
job=$!
wait_for "pages become a pipe or a folder: the run is held" waits_to_write "$job"
rm race/y.html race/z.html
mkdir race/y.html
mkfifo race/z.html
drain_pipe race-messages err
wait "$job"
status=$?
check "a page become a pipe: the run ends with exit 1" test "$status" -eq 1
check "a page become a pipe: named" grep -qx "shrinkle-crunch: race/z.html: Not a regular file" err
check "a page become a folder: named" grep -qx "shrinkle-crunch: race/y.html: Is a directory" err
check "pages become a pipe or a folder: the others are done" test -f race-out/a.html -a -f race-out/race-held.html
check "pages become a pipe or a folder: no working file" no_working_files race-out

# A batch spread over more folders than the process may hold descriptors.
for i in $(seq 300); do
    mkdir -p "folders/f$i"
    page 50 >"folders/f$i/p.html"
done
cp -r folders folders-in-place
# And a tree deeper than that: the walk and the workers keep a few folders open, not one per level.
deep=deep/site
for i in $(seq 80); do deep=$deep/d$i; done
mkdir -p "$deep"
page 100 >"$deep/p.html"
page 100 >deep/site/d1/q.html
cp -r deep/site deep/in-place
for mode in "-t folders-out folders" "-i folders-in-place" "-t deep/out deep/site" "-i deep/in-place"; do
    read -ra argv <<<"$mode"
    (ulimit -n 64 && exec "$crunch" -j 2 "${argv[@]}") 2>err
    check "$mode with 64 descriptors: exit 0" test $? -eq 0
    check "$mode with 64 descriptors: no failure" test ! -s err
done
"$crunch" -t folders-ref folders
check "-t with 64 descriptors: every page" diff -r folders-ref folders-out
check "-i with 64 descriptors: every page" diff -r folders-ref folders-in-place
"$crunch" "$deep/p.html" ref.html
check "-t 80 levels deep: the deepest page" cmp ref.html "${deep/deep\/site/deep/out}/p.html"
check "-i 80 levels deep: the deepest page" cmp ref.html "${deep/deep\/site/deep/in-place}/p.html"

# Working files a killed run left behind go at the next run through the folders it writes to (with
# -i the walked folders, with -t those of DIR), never in a dry run and never in an INPUT folder of -t.
# Only what is certainly one goes: a working file's exact name, a regular file of this user with one
# link, whose lock no live run holds (here flock holds one while the run goes).
leftovers=(.crunchfile.4242-1 sub/.crunchfile.4242-2)
others=(sub/.crunchfile.4243-1 .crunchfile.notes .crunchfile.1-1.html .crunchfile.backup.html .crunchfile.-1
    .crunchfile.1- .crunchfile.x-1 .crunchfile-not-ours sub/.crunchfile.7-7 sub/.crunchfile.8-8)
make_stale() { # make_stale FOLDER: leftovers and files that only look like them
    mkdir -p "$1/sub"
    # ASCII: the look-alikes named like pages are pages the walk takes, and a dry run would name
    # random bytes as a page whose encoding a browser guesses.
    for name in "${leftovers[@]}" "${others[@]}"; do printf '<p>%s  x</p>\n' "$name" >"$1/$name"; done
    rm "$1/sub/.crunchfile.7-7" "$1/sub/.crunchfile.8-8"
    ln -s ../../keep.html "$1/sub/.crunchfile.7-7" # a link, though its name fits
    ln "$1/../keep.html" "$1/sub/.crunchfile.8-8"  # a second name of another file
    if [ "$(id -u)" -eq 0 ]; then
        page 100 >"$1/.crunchfile.4244-1"
        chown 65534 "$1/.crunchfile.4244-1" # another user's
    fi
}
stale_listing() { (cd "$1" && find . | LC_ALL=C sort); }
while IFS='|' read -r args cleaned; do
    rm -rf stale
    mkdir -p stale
    page 100 >stale/keep.html
    make_stale stale/site
    make_stale stale/out
    printf "<p>x</p>" >stale/site/sub/p.html
    stale_listing stale/site >site.before
    stale_listing stale/out >out.before
    read -ra argv <<<"$args"
    flock -o stale/site/sub/.crunchfile.4243-1 flock -o stale/out/sub/.crunchfile.4243-1 "$crunch" "${argv[@]}" >/dev/null 2>err
    check "$args over leftovers: exit 0" test $? -eq 0 -a ! -s err
    for folder in site out; do
        if [ "$folder" = "$cleaned" ]; then
            check "$args: a killed run's working files in $folder are gone" \
                test ! -e "stale/$folder/${leftovers[0]}" -a ! -e "stale/$folder/${leftovers[1]}"
            for name in "${others[@]}"; do
                check "$args: $folder/$name stays" test -e "stale/$folder/$name" -o -L "stale/$folder/$name"
            done
            [ "$(id -u)" -eq 0 ] && check "$args: another user's file in $folder stays" test -e "stale/$folder/.crunchfile.4244-1"
        else
            check "$args: nothing in $folder is removed" \
                test -z "$(stale_listing "stale/$folder" | comm -13 - "$folder.before")"
        fi
    done
done <<'EOF_CASES'
-i stale/site|site
-t stale/out stale/site|out
-n -i stale/site|none
-n -t stale/out stale/site|none
--pages-only -t stale/out stale/site|out
EOF_CASES
# A run killed for real while writing a page leaves its working file; the next run removes it. The
# page comes through a named pipe that this shell holds open: the crunch waits for its end.
mkdir -p killed/site
page 100 >killed/site/a.html
mkfifo killed/slow
exec 3<>killed/slow
printf 'first part' >&3
"$crunch" killed/slow killed/site/b.html &
job=$!
wait_for "SIGKILL: the crunch writes its working file" working_files killed/site
kill -KILL "$job"
wait "$job" 2>/dev/null
exec 3>&-
check "SIGKILL leaves a working file" test -n "$(find killed/site -name '.crunchfile.*')"
"$crunch" -i killed/site
check "the next run removes it" no_working_files killed/site


# A link to a page that leads nowhere is a page that cannot be read: named, exit 1, the rest done.
mkdir -p dangling/site
page 100 >dangling/site/a.html
ln -s missing.html dangling/site/broken.html
"$crunch" -t dangling/out dangling/site 2>err
check "-t with a dangling link: exit 1" test $? -eq 1
check "-t with a dangling link: named" test "$(cat err)" = "shrinkle-crunch: dangling/site/broken.html: No such file or directory"
check "-t with a dangling link: the other pages are done" test -f dangling/out/a.html
"$crunch" -i dangling/site 2>err
check "-i skips a dangling link as it skips every link" test $? -eq 0 -a ! -s err

# Standard error closed early: the run goes on, leaves no working file and still exits 1.
mkdir -p pipe/site pipe/out
for i in $(seq 2500); do
    printf 'p' >"pipe/site/p$i.html"
    [ "$i" -gt 500 ] && mkdir "pipe/out/p$i.html" # 2000 messages, more than a pipe holds
done
"$crunch" -t pipe/out pipe/site 2>&1 >/dev/null | head -c 1 >/dev/null
check "standard error closed early: exit 1" test "${PIPESTATUS[0]}" -eq 1
check "standard error closed early: no working file" no_working_files pipe/out
check "standard error closed early: the other pages are done" test -f pipe/out/p1.html -a -f pipe/out/p500.html

# Threads that cannot start (a limit on memory leaves no room for their stacks): the run goes on
# with the threads it has, or on one, and writes the same pages.
# Where the program itself takes nearly all of the limit, a page's buffers may not fit: then the run
# says so and leaves nothing behind.
for limit in 8000 12000 16000 24000; do
    (ulimit -v "$limit" && "$crunch" --version) >/dev/null 2>&1 || continue # too tight to start at all
    (ulimit -v "$limit" && exec "$crunch" -t "tight-$limit" site) 2>err
    status=$?
    if [ "$limit" -eq 8000 ] && [ "$status" -eq 1 ] && grep -q 'Out of memory' err; then
        check "memory limit $limit: out of memory, no working file" no_working_files "tight-$limit"
        continue
    fi
    check "memory limit $limit: exit 0" test "$status" -eq 0 || cat err >&2
    check "memory limit $limit: pages equal the single-file mode" same_as_single "tight-$limit"
done

# Usage errors exit 2 before anything is written.
for args in "-t never -i site" "-t site site" "-t never site -" "-i site --jobs=0" "-t never"; do
    read -ra argv <<<"$args"
    "$crunch" "${argv[@]}" 2>err
    check "usage: $args exits 2" test $? -eq 2
    check "usage: $args writes nothing" diff -r pristine site
    check "usage: $args makes no folder" test ! -e never
done

# An interrupt removes every working file and leaves each target as it was.
printf 'precious' >kept.html
utf16_page held.html
for signal in INT TERM HUP; do
    mkdir -p "interrupted-$signal"
    full_pipe messages
    env --default-signal="$signal" "$crunch" -j 2 --comment=K -t "interrupted-$signal" site held.html 2>messages &
    job=$!
    # The held page is the last: once the run holds at it, every other page is written or being written.
    wait_for "SIG$signal: the run is held" waits_to_write "$job"
    check "SIG$signal: working files exist while crunching" test -n "$(find "interrupted-$signal" -name '.crunchfile.*')"
    kill -"$signal" "$job"
    wait_for "SIG$signal: the run ends" ended "$job"
    drain_pipe messages err
    wait "$job"
    status=$?
    check "SIG$signal ends the run by that signal" test "$status" -eq $((128 + $(kill -l "$signal")))
    check "SIG$signal leaves no working file" no_working_files "interrupted-$signal"
done
# A page of another group keeps its group and mode when replaced (while it is written its working
# file is open to no one else: the working-file mode test checks that moment).
if [ "$(id -u)" -eq 0 ]; then
    mkdir -p private private-source
    printf 'secret' >private/p.html
    chgrp 65534 private/p.html
    chmod 640 private/p.html
    page 100 >private-source/p.html
    "$crunch" -t private private-source/p.html
    check "a page of another group: the page keeps its group and mode" test "$(stat -c '%g %a' private/p.html)" = "65534 640"
else
    echo "skipped: a page of another group (needs root to give a file away)"
fi
# A replaced page keeps its mode for a normal user too, whatever the umask: under umask 077 pages of
# 644 and 640 stay so (a web server must still read them), and a new page gets what the umask leaves.
as_user=(env)
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env)
    "${as_user[@]}" true 2>/dev/null || as_user=()
fi
if [ ${#as_user[@]} -gt 0 ]; then
    modes=$(mktemp -d)
    chmod 755 "$modes"
    mkdir -p "$modes/site"
    page 100 >"$modes/site/a.html"
    page 100 >"$modes/site/b.html"
    chmod 644 "$modes/site/a.html"
    chmod 640 "$modes/site/b.html"
    [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$modes"
    for mode in "-i $modes/site" "-t $modes/out $modes/site"; do
        read -ra argv <<<"$mode"
        (umask 077 && exec "${as_user[@]}" XDG_CONFIG_HOME="$modes/config" "$crunch" "${argv[@]}") 2>err
        check "as a normal user under umask 077, ${mode//$modes\//}: exit 0" test $? -eq 0 -a ! -s err
    done
    check "as a normal user under umask 077: replaced pages keep their modes" \
        test "$(stat -c %a "$modes/site/a.html" "$modes/site/b.html" | xargs)" = "644 640"
    check "as a normal user under umask 077: new pages get what the umask leaves" \
        test "$(stat -c %a "$modes/out/a.html" "$modes/out/b.html" | xargs)" = "600 600"
    rm -rf "$modes"
else
    echo "skipped: pages' modes as a normal user (running as root, and setpriv cannot become nobody)"
fi
# A signal ignored by the caller stays ignored.
full_pipe messages
env --ignore-signal=HUP "$crunch" --comment=K -t ignored site held.html 2>messages &
job=$!
wait_for "an ignored SIGHUP: the run is held" waits_to_write "$job"
kill -HUP "$job"
wait_for "an ignored SIGHUP: the signal is dealt with" signal_settled "$job" HUP
drain_pipe messages err
wait "$job"
check "an ignored SIGHUP does not end the run" test $? -eq 0
check "an ignored SIGHUP: the pages are written" test -f ignored/held.html -a -f ignored/index.html

# Progress: one line kept up to date on a terminal, never elsewhere, never with -q. Each run is held
# at the note on its last page. The one on a terminal goes on once its progress line waits behind
# that note (past the half second a run stays quiet); the others, held since before it started, have
# run as long by then.
only_note() { test "$(tr -d '\r' <"$1" | grep -vc 'starts with a UTF-16 byte-order mark')" -eq 0; }
on_stopped_terminal terminal-quiet "'$crunch' -q --comment=K -t quiet site held.html"
quiet=$stopped_run
full_pipe messages
"$crunch" --comment=K -t not-a-terminal site held.html 2>messages &
elsewhere=$!
wait_for "-q: the run is held" waits_to_write "$quiet"
wait_for "off a terminal: the run is held" waits_to_write "$elsewhere"
on_stopped_terminal terminal "'$crunch' --comment=K -t progress site held.html"
wait_for "on a terminal: the run is held" waits_to_write "$stopped_run"
wait_for "on a terminal: the progress line waits behind the note" waits_for_lock "$stopped_run"
start_terminal terminal
check "on a terminal the run shows its progress" grep -qE '[0-9]+/[0-9]+ files' terminal
check "the run ends with the totals" grep -q "$(($(find pristine -type f ! -name '*.txt' | wc -l) + 1)) pages, .*, 1 other file copied" terminal
start_terminal terminal-quiet
check "-q silences the progress" only_note terminal-quiet
drain_pipe messages err
wait "$elsewhere"
check "no progress when standard error is not a terminal" only_note err

finish
