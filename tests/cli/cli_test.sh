#!/usr/bin/env bash
# shrinkle-crunch end to end: the real binary on real files.
# Usage: cli_test.sh PATH/TO/shrinkle-crunch PATH/TO/tests/data TITLE
# TITLE: the plain title of the project version, "Shrinkle v" major.minor.revision.
set -u
crunch=$1
data=$2
title=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
same() { cmp -s "$1" "$2"; }
leftovers() { compgen -G "$1/.crunchfile.*" >/dev/null; }
none_left() { ! leftovers "$1"; }

stock=$'<!-- HTML compressed with Shrinkle\n\rAre you planning to steal my code? -->\r\n\r\n'

# Success with the defaults: the small mode, no comment.
printf '<title>Sample</title><p>Tabs and spaces.<pre>keep?</pre>\n' >"$work/expected"
"$crunch" "$data/sample.html" "$work/out.html" 2>"$work/err"
check "default crunch exits 0" test $? -eq 0
check "default crunch output" same "$work/out.html" "$work/expected"
check "success prints nothing" test ! -s "$work/err"
check "no working file after success" none_left "$work"

# As the window would, with its settings on a first run: both conversions and the stock comment.
printf '%s' "$stock" >"$work/expected"
printf '<html><head> <title>Sample</title></head><body> <p>Tabs and  spaces.</p>  <pre>keep?</pre></body></html>' >>"$work/expected"
"$crunch" --window-settings "$data/sample.html" "$work/out.html" 2>"$work/err"
check "window-settings crunch exits 0" test $? -eq 0
check "window-settings crunch output" same "$work/out.html" "$work/expected"

# Failure: the file and the reason in cp's words, exit 1, the old output untouched.
printf 'precious' >"$work/kept"
"$crunch" "$work/missing.html" "$work/kept" 2>"$work/err"
check "missing input exits 1" test $? -eq 1
check "missing input message names INPUT" test "$(cat "$work/err")" = "shrinkle-crunch: $work/missing.html: No such file or directory"
check "failed crunch keeps the output" test "$(cat "$work/kept")" = precious
"$crunch" "$data/sample.html" "$work/no/such/folder/out.html" 2>"$work/err"
check "output in a missing folder exits 1" test $? -eq 1
check "output failure names OUTPUT" test "$(cat "$work/err")" = "shrinkle-crunch: $work/no/such/folder/out.html: No such file or directory"

# The reasons are cp's words, with a hint where one helps; never an error number.
mkdir "$work/reasons"
ln -s loop "$work/reasons/loop"
# The lowest descriptor free here (a test runner may leave some open): with a limit one above it,
# INPUT opens and the working file finds no descriptor.
free_descriptor=3
while [ -e "/proc/$$/fd/$free_descriptor" ]; do free_descriptor=$((free_descriptor + 1)); done
printf 'x' >"$work/reasons/page"
while IFS='|' read -r name limit args expected; do
    eval "set -- $args"
    (ulimit -n "$limit" && exec "$crunch" --exact --no-comment --keep-tabs --keep-line-breaks "$@") 2>"$work/err"
    check "$name: exit 1" test $? -eq 1
    check "$name: says so" test "$(cat "$work/err")" = "shrinkle-crunch: $expected"
done <<EOF
a link loop|64|"$work/reasons/loop" "$work/reasons/out"|$work/reasons/loop: Too many levels of symbolic links
no descriptor left|$((free_descriptor + 1))|"$work/reasons/page" "$work/reasons/out"|$work/reasons/out: Too many open files; raise the limit with ulimit -n
a file where a folder goes|64|"$work/reasons/page" "$work/reasons/page/out"|$work/reasons/page/out: Not a directory
EOF
# A read-only page, crunched by its owner: as root every file is writable, so as nobody.
if [ "$(id -u)" -ne 0 ] || command -v setpriv >/dev/null; then
    as_user=()
    [ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chmod 755 "$work"
    mkdir -m 777 "$work/readonly"
    printf 'kept' >"$work/readonly/page.html"
    chmod 444 "$work/readonly/page.html"
    [ "$(id -u)" -eq 0 ] && chown nobody "$work/readonly/page.html"
    "${as_user[@]}" "$crunch" --no-comment - "$work/readonly/page.html" </dev/null 2>"$work/err"
    check "a read-only OUTPUT: exit 1" test $? -eq 1
    check "a read-only OUTPUT: says so" test "$(cat "$work/err")" = \
        "shrinkle-crunch: $work/readonly/page.html: Read-only file; make it writable (chmod u+w) to crunch it"
    check "a read-only OUTPUT: kept" test "$(cat "$work/readonly/page.html")" = kept
fi

# Standard input to standard output, flags overriding the defaults.
out=$(printf 'a\tb\r\nc' | "$crunch" --exact --keep-tabs --comment 'by me' - - | od -An -c | tr -s ' ')
check "stdin to stdout" test "$out" = "$(printf '<!-- by me -->\r\n\r\na\tbc' | od -An -c | tr -s ' ')"
printf 'x\r\ny' | "$crunch" --exact --keep-line-breaks --no-comment - "$work/nl"
check "keep line breaks, no comment" test "$(od -An -c "$work/nl" | tr -s ' ')" = "$(printf 'x\r\ny' | od -An -c | tr -s ' ')"
printf 'from\na file' >"$work/comment.txt"
printf 'z' | "$crunch" --comment-file "$work/comment.txt" - "$work/cf"
check "comment from a file" test "$(cat "$work/cf")" = "$(printf '<!-- from\na file -->\r\n\r\nz')"

# With --window-settings the stored settings are the defaults; flags override them; nothing is
# written back. Without it they are not read.
mkdir -p "$XDG_CONFIG_HOME/Shrinkle"
printf '[UserSettings]\nCRRemove=1\nTabRemove=0\nComments=mine\n' >"$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf"
cp "$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf" "$work/conf.before"
check "stored settings as defaults" test "$(printf 'a\tb\nc' | "$crunch" --window-settings - -)" = "$(printf '<!-- mine -->\r\n\r\na\tbc')"
check "flag over stored setting" test "$(printf 'a\tb' | "$crunch" --window-settings --comment hi - -)" = "$(printf '<!-- hi -->\r\n\r\na\tb')"
check "mode over stored setting" test "$(printf '<pre>a\tb\nc</pre>' | "$crunch" --window-settings --safe --no-comment - -)" = "$(printf '<pre>a\tb\nc</pre>')"
check "stored settings unread without --window-settings" test "$(printf 'a\tb\nc' | "$crunch" - -)" = "a b c"
check "settings never written" same "$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf" "$work/conf.before"
rm -r "$XDG_CONFIG_HOME"

# Usage, help and version.
"$crunch" three operands given >/dev/null 2>"$work/err"
check "bad usage exits 2" test $? -eq 2
check "bad usage says why on one line" test "$(head -n 1 "$work/err")" = "shrinkle-crunch: expected INPUT and OUTPUT, or -t DIR or -i with the INPUTs"
# One INPUT alone goes to standard output, as with minify and gzip -c.
check "one INPUT: crunched to standard output" test "$(printf '<p>a  b</p>\n' >"$work/one.html" && "$crunch" "$work/one.html" | od -c)" = "$(printf '<p>a b\n' | od -c)"
check "bad usage points to --help" test "$(tail -n +2 "$work/err")" = "Try 'shrinkle-crunch --help' for more information."
"$crunch" --comment a --no-comment in out 2>/dev/null
check "two comment choices are bad usage" test $? -eq 2
help=$("$crunch" --help)
check "help exits 0" test $? -eq 0
for option in --mode --safe --exact --window-settings --keep-comments --keep-tabs --keep-line-breaks --comment \
    --comment-file --no-comment --target-directory --in-place --include --jobs --quiet --help --version; do
    check "help names $option" grep -q -- "$option" <<<"$help"
done
check "version is the plain title" test "$("$crunch" --version)" = "$title"

# -h is one screen that still names every option --help names.
short=$("$crunch" -h)
check "-h exits 0" test $? -eq 0
check "-h is under 25 lines" test "$(wc -l <<<"$short")" -lt 25
check "-h names the options of --help" test "$(grep -oE -- '--[a-z][a-z-]+' <<<"$short" | sort -u)" = \
    "$(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u)"
# Both fit an 80-column terminal. Characters are counted, not bytes (the text holds → and −): wc -L
# measures display width in a UTF-8 locale, and C.UTF-8 is always there.
check "--help fits 80 columns" test "$(LC_ALL=C.UTF-8 wc -L <<<"$help")" -le 80
check "-h fits 80 columns" test "$(LC_ALL=C.UTF-8 wc -L <<<"$short")" -le 80
# The range of -j that --help gives is the one the parser takes.
most=$(grep -oE -- '-j, --jobs=N .*from 1 to [0-9]+' <<<"$help" | grep -oE '[0-9]+$')
check "--help gives the range of -j" test -n "$most"
"$crunch" -j "$most" -i "$work/no-such-page" 2>"$work/err"
check "-j at the top of the range is no usage error" test $? -eq 1
"$crunch" -j "$((most + 1))" -i "$work/no-such-page" 2>"$work/err"
check "-j past the range is a usage error" test $? -eq 2
check "an unknown option names the nearest" test "$("$crunch" --safee a b 2>&1 | head -n 1)" = \
    "shrinkle-crunch: unknown option --safee: did you mean --safe?"

# No operands: a filter from standard input to standard output, unless standard input is a terminal.
check "no operands filter standard input" test "$(printf 'a\tb\r\nc' | "$crunch" --exact --no-comment)" = "a bc"
script -qec "'$crunch' --no-comment; echo \"status \$?\"" /dev/null </dev/null >"$work/terminal" 2>&1
check "no operands on a terminal is bad usage" grep -q "^status 2" "$work/terminal"
check "no operands on a terminal says why" grep -q "standard input is a terminal" "$work/terminal"

# A folder where one file goes says which form of the command was meant.
mkdir "$work/site"
while IFS='|' read -r name input output expected; do
    "$crunch" "$input" "$output" 2>"$work/err"
    check "$name: exit 1" test $? -eq 1
    check "$name: says what to do" test "$(cat "$work/err")" = "shrinkle-crunch: $expected"
done <<EOF
folder as INPUT|$work/site|$work/out-of-folder|$work/site: is a folder; crunch its pages with -t DIR or -i
folder as OUTPUT|$data/sample.html|$work/site|$work/site: is a folder; crunch pages into it with -t $work/site
EOF
check "a folder as INPUT writes nothing" test ! -e "$work/out-of-folder"
check "a folder as OUTPUT stays empty" test -z "$(ls -A "$work/site")"

# A failed write of the help or the version is a failure.
for option in --help --version; do
    "$crunch" "$option" >/dev/full 2>"$work/err"
    check "$option to a full disk exits 1" test $? -eq 1
    check "$option to a full disk says so" test "$(cat "$work/err")" = "shrinkle-crunch: standard output: No space left on device"
done

# Descriptor names are written to and read from that open descriptor, exactly like -: never
# renamed over, never opened afresh.
printf 'a\tb\r\nc' >"$work/page"
crunched=$(printf '<!-- x -->\r\n\r\na bc' | od -An -c)
framed() { printf 'header\n<!-- x -->\r\n\r\na bcfooter\n' | od -An -c; }
for output in /dev/stdout /dev/fd/1 /proc/self/fd/1; do
    { echo header; "$crunch" --exact --comment x "$work/page" "$output"; echo footer; } >"$work/combined"
    check "$output keeps what the shell wrote around it" test "$(od -An -c "$work/combined")" = "$(framed)"
    check "$output into a pipe" test "$("$crunch" --exact --comment x "$work/page" "$output" | od -An -c)" = "$crunched"
done
{ echo header >&2; "$crunch" --exact --comment x "$work/page" /dev/stderr; echo footer >&2; } 2>"$work/combined"
check "/dev/stderr is the open descriptor" test "$(od -An -c "$work/combined")" = "$(framed)"
{ echo header >&3; "$crunch" --exact --comment x "$work/page" /dev/fd/3; echo footer >&3; } 3>"$work/combined"
check "/dev/fd/3 is the open descriptor" test "$(od -An -c "$work/combined")" = "$(framed)"
mkdir "$work/deleted"
(
    exec 3>"$work/deleted/victim"
    rm "$work/deleted/victim"
    "$crunch" --exact --comment x "$work/page" /dev/fd/3
) 2>"$work/err"
check "a descriptor of a deleted file exits 0" test $? -eq 0
check "a descriptor of a deleted file makes no new file" test -z "$(ls -A "$work/deleted")"
"$crunch" --exact --comment x "$work/page" /dev/fd/9 2>"$work/err"
check "a closed descriptor names it" test "$(cat "$work/err")" = "shrinkle-crunch: /dev/fd/9: Bad file descriptor"
printf 'skip me\na\tb\r\nc' >"$work/offset"
for input in - /dev/stdin /dev/fd/0; do
    { read -r _; "$crunch" --exact --comment x "$input" "$work/from-descriptor"; } <"$work/offset"
    check "$input is read from where the descriptor stands" test "$(od -An -c "$work/from-descriptor")" = "$crunched"
done
{ read -r _ <&3; "$crunch" --exact --comment x /dev/fd/3 "$work/from-descriptor"; } 3<"$work/offset"
check "/dev/fd/3 is read from where the descriptor stands" test "$(od -An -c "$work/from-descriptor")" = "$crunched"

# An OUTPUT descriptor open on the INPUT file itself is refused: written in place it overwrites
# bytes not yet read (1<>), appended to it never ends (>>), and the file stays as it was.
head -c 300000 /dev/urandom | base64 -w 0 >"$work/self.orig"
while IFS='|' read -r name command; do
    cp "$work/self.orig" "$work/self.html"
    timeout 10 bash -c "$command" crunch "$crunch" "$work/self.html" 2>"$work/err"
    check "$name: exit 1" test $? -eq 1
    check "$name: the file is as it was" same "$work/self.html" "$work/self.orig"
    check "$name: named" grep -q "^shrinkle-crunch: .*: not written: it is the INPUT file " "$work/err"
done <<'EOF'
INPUT written over through /dev/stdout|"$1" --comment=long-enough-to-outgrow-the-first-block "$2" /dev/stdout 1<>"$2"
INPUT appended to through /dev/fd/3|"$1" "$2" /dev/fd/3 3>>"$2"
standard input appended to through -|"$1" - - <"$2" >>"$2"
EOF

# A comment file that is the very file standard input reads is refused when INPUT is standard input.
ln -s /dev/stdin "$work/stdin-link"
printf 'body' >"$work/comment-and-input"
for comment in /dev/stdin /proc/self/fd/0 "$work/stdin-link"; do
    printf 'body' | "$crunch" --comment-file "$comment" - "$work/both" 2>"$work/err"
    check "comment file $comment as INPUT's stdin is bad usage" test $? -eq 2
    check "comment file $comment: nothing written" test ! -e "$work/both"
done
check "the refusal names the comment file" grep -q "$work/stdin-link" "$work/err"
"$crunch" --comment-file "$work/comment-and-input" - "$work/both" <"$work/comment-and-input" 2>/dev/null
check "a regular file as both comment file and stdin is refused" test $? -eq 2
printf 'z' | "$crunch" --exact --comment-file /dev/stdin "$work/page" "$work/comment-from-stdin"
check "standard input as the comment file of a named INPUT" test "$(cat "$work/comment-from-stdin")" = "$(printf '<!-- z -->\r\n\r\na bc')"

# Out of memory while reading the comment file is a failure with a message, not an abort. (A build
# with AddressSanitizer cannot start under the limit at all.)
if (ulimit -v 400000 && "$crunch" --version) >/dev/null 2>&1; then
    (
        ulimit -v 400000
        "$crunch" --comment-file /dev/zero "$work/page" "$work/oom"
    ) 2>"$work/err"
    check "comment file out of memory exits 1" test $? -eq 1
    check "comment file out of memory says so" grep -q "^shrinkle-crunch: /dev/zero: Out of memory" "$work/err"
    check "comment file out of memory writes nothing" test ! -e "$work/oom"
fi

# The settings are read only for what the options leave open: a settings file that would block
# for ever is never opened when every value is given.
mkdir -p "$XDG_CONFIG_HOME/Shrinkle"
mkfifo "$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf"
timeout 10 "$crunch" --window-settings --keep-tabs --keep-line-breaks --no-comment "$work/page" "$work/no-settings"
check "every value given: the settings are not read" test $? -eq 0
check "every value given: the page is crunched" test "$(cat "$work/no-settings")" = "$(cat "$work/page")"
timeout 10 "$crunch" "$work/page" "$work/no-settings"
check "no --window-settings: the settings are not read" test $? -eq 0
rm -r "$XDG_CONFIG_HOME"

# A large file is read on a second thread; when that thread cannot start (no room for its stack
# under a memory limit), the file is read on the one thread and the output is the same.
head -c 20000000 /dev/zero | tr '\0' '\t' >"$work/large"
"$crunch" --no-comment "$work/large" "$work/large.expected"
for limit in 12000 16000; do
    (ulimit -v "$limit" && "$crunch" --version) >/dev/null 2>&1 || continue # too tight to start at all
    (ulimit -v "$limit" && exec "$crunch" --no-comment "$work/large" "$work/large.out") 2>"$work/err"
    check "large file under memory limit $limit: exit 0" test $? -eq 0
    check "large file under memory limit $limit: same output" same "$work/large.out" "$work/large.expected"
    rm -f "$work/large.out"
done
rm -f "$work/large" "$work/large.expected"

# A large file is also written on a second thread, a block behind the filter: the blocks arrive in
# order (numbered lines, against the one-thread path of a pipe), and a failed write ends the run.
seq 1 2500000 | sed 's|.*|<b class="n">&</b>|' >"$work/large"
"$crunch" "$work/large" "$work/large.out"
check "large file: exit 0" test $? -eq 0
"$crunch" <"$work/large" >"$work/large.piped"
check "large file: written in order, as through a pipe" same "$work/large.out" "$work/large.piped"
check "large file: crunched" test "$(head -c 34 "$work/large.out" | od -c)" = "$(printf '<b class=n>1</b>\n<b class=n>2</b>\n' | od -c)"
if [ -w /dev/full ]; then
    "$crunch" "$work/large" /dev/full 2>"$work/err"
    check "large file to a full disk: exit 1" test $? -eq 1
    check "large file to a full disk: says so" test "$(cat "$work/err")" = "shrinkle-crunch: /dev/full: No space left on device"
fi
rm -f "$work/large" "$work/large.out" "$work/large.piped"

# A byte-order mark: the comment goes after a UTF-8 one and stays out of a UTF-16 page, which is
# still written, with one line naming it; that is no failure (exit 0), since the page is whole.
hex() { od -An -tx1 | tr -d ' \n'; }
left_out=": starts with a UTF-16 byte-order mark: written without the comment"
while IFS='|' read -r name page expected note; do
    printf "$page" >"$work/marked.html"
    "$crunch" --exact --comment=K "$work/marked.html" "$work/marked.out" 2>"$work/err"
    check "$name: exit 0" test $? -eq 0
    check "$name: output" test "$(hex <"$work/marked.out")" = "$(printf "$expected" | hex)"
    check "$name: message" test "$(cat "$work/err")" = "${note:+shrinkle-crunch: $work/marked.html$left_out}"
done <<'EOF'
UTF-8 mark|\xef\xbb\xbf<p>caf\xc3\xa9\n|\xef\xbb\xbf<!-- K -->\r\n\r\n<p>caf\xc3\xa9|
no mark|<p>\n|<!-- K -->\r\n\r\n<p>|
two bytes of a mark|\xef\xbb|<!-- K -->\r\n\r\n\xef\xbb|
UTF-16 little-endian|\xff\xfe<\x00p\x00|\xff\xfe<\x00p\x00|yes
UTF-16 big-endian|\xfe\xff\x00<\x00p|\xfe\xff\x00<\x00p|yes
EOF
# Each piece goes into the pipe once the crunch has taken the one before (the pipe is empty again),
# so that each of its reads returns one piece.
exec {pipe}> >("$crunch" --comment=K - - | hex >"$work/mark")
marked=$!
exec {peek}<"/proc/self/fd/$pipe" # the same pipe, to see whether anything waits in it
drained() { ! read -t 0 -u "$peek"; }
for piece in '\xef' '\xbb' '\xbf<p>'; do
    printf "$piece" >&"$pipe"
    wait_for "UTF-8 mark from a pipe: the crunch takes each piece" drained
done
exec {pipe}>&- {peek}<&-
wait "$marked"
out=$(cat "$work/mark")
check "UTF-8 mark from a pipe a byte at a time" test "$out" = "$(printf '\xef\xbb\xbf<!-- K -->\r\n\r\n<p>' | hex)"
# A UTF-16 page passes unchanged in the modes that read HTML: its byte 10 may be half of a letter
# (U+0A41 is 41 0A), and taking it out would shift every character after it.
printf '\xff\xfe<\x00p\x00>\x00\x41\x0a \x00 \x00\n\x00' >"$work/wide.html"
mkdir "$work/wide-site"
cp "$work/wide.html" "$work/wide-site/page.html"
for mode in small safe; do
    "$crunch" --mode=$mode "$work/wide.html" "$work/wide.out"
    check "UTF-16 page, $mode mode: unchanged" cmp "$work/wide.html" "$work/wide.out"
    "$crunch" --mode=$mode -q -t "$work/wide-out-$mode" "$work/wide-site"
    check "UTF-16 page, $mode mode, site run: unchanged" cmp "$work/wide.html" "$work/wide-out-$mode/page.html"
done
"$crunch" --exact --no-comment "$work/wide.html" "$work/wide.out"
check "UTF-16 page, exact mode: the byte rule" \
    test "$(hex <"$work/wide.out")" = "$(printf '\xff\xfe<\x00p\x00>\x00\x41 \x00 \x00\x00' | hex)"
mkdir "$work/marked"
printf '\xff\xfe<\x00' >"$work/marked/wide.html"
printf '\xef\xbb\xbf<p>' >"$work/marked/narrow.html"
"$crunch" --comment=K -q -t "$work/marked-out" "$work/marked" 2>"$work/err"
check "site run with a UTF-16 page: exit 0" test $? -eq 0
check "site run names the UTF-16 page" test "$(cat "$work/err")" = "shrinkle-crunch: $work/marked/wide.html$left_out"
"$crunch" --comment=K -q -n -t "$work/marked-dry" "$work/marked" >/dev/null 2>"$work/err"
check "dry run names the UTF-16 page as the run does" \
    test "$(cat "$work/err")" = "shrinkle-crunch: $work/marked/wide.html$left_out"
check "site run: comment after the UTF-8 mark" \
    test "$(hex <"$work/marked-out/narrow.html")" = "$(printf '\xef\xbb\xbf<!-- K -->\r\n\r\n<p>' | hex)"

# Interrupted while reading: the working file goes, the output stays as it was.
mkfifo "$work/slow"
printf 'precious' >"$work/target"
hold "$work/slow" 'first part'
"$crunch" "$work/slow" "$work/target" &
job=$!
wait_for "the crunch makes its working file" leftovers "$work"
check "working file exists while crunching" leftovers "$work"
kill -TERM "$job"
wait_for "SIGTERM: the crunch ends" ended "$job"
release "$work/slow"
wait "$job"
status=$?
check "SIGTERM ends the crunch by that signal" test "$status" -eq 143
check "SIGTERM removes the working file" none_left "$work"
check "SIGTERM leaves the output as it was" test "$(cat "$work/target")" = precious

# A closed standard input or output is named with the real cause, and found before any file is
# opened: a file opened first would take the closed descriptor's number and pass for it.
printf 'precious' >"$work/closed.out"
while IFS='|' read -r name command expected; do
    bash -c "$command" crunch "$crunch" "$work/page" "$work/closed.out" 2>"$work/err"
    check "$name: exit 1" test $? -eq 1
    check "$name: says why" test "$(cat "$work/err")" = "shrinkle-crunch: $expected"
    check "$name: OUTPUT as it was" test "$(cat "$work/closed.out")" = precious
done <<'EOF'
standard output closed|"$1" "$2" - >&-|standard output: Bad file descriptor
/dev/stdout closed|"$1" --exact "$2" /dev/stdout >&-|/dev/stdout: Bad file descriptor
standard input closed|"$1" - "$3" <&-|standard input: Bad file descriptor
both closed|"$1" - - <&- >&-|standard input: Bad file descriptor
no operands, standard input closed|"$1" --no-comment <&-|standard input: Bad file descriptor
comment file on a closed standard input|"$1" --comment-file=/dev/stdin "$2" "$3" <&-|/dev/stdin: Bad file descriptor
EOF
# With standard error closed the notes of a run go nowhere, never into a file it writes.
mkdir -p "$work/no-err"
printf '\xff\xfe<\0p\0>\0' >"$work/no-err/a.html"
printf '<p>b  c</p>' >"$work/no-err/b.html"
"$crunch" --comment=K -t "$work/no-err-ref" "$work/no-err" 2>/dev/null
for closed in "2>&-" "2>&- 1>&- 0<&-"; do
    rm -rf "$work/no-err-out"
    eval "\"\$crunch\" --comment=K -t \"\$work/no-err-out\" \"\$work/no-err\" $closed"
    check "$closed: exit 0" test $? -eq 0
    check "$closed: the pages as with standard error open" diff -r "$work/no-err-ref" "$work/no-err-out"
done

# A comment that would end early, or that no comment may hold, is bad usage and nothing is written.
printf 'a-->b' >"$work/ends-early"
while IFS='|' read -r name command expected; do
    bash -c "$command" crunch "$crunch" "$work/page" "$work/commented" "$work/ends-early" 2>"$work/err"
    check "$name: exit 2" test $? -eq 2
    check "$name: says why" test "$(head -n 1 "$work/err")" = "shrinkle-crunch: ${expected//'$work'/$work}"
    check "$name: nothing written" test ! -e "$work/commented"
done <<'EOF'
--comment ending early|"$1" --comment='a-->b' "$2" "$3"|--comment holds '-->', which would end the comment early
--comment ending early with a bang|"$1" -t "$3" "$2" --comment='a--!>b'|--comment holds '--!>', which would end the comment early
--comment holding a comment's start|"$1" --comment='<!-- x' "$2" "$3"|--comment holds '<!--', which no comment may hold
--comment-file ending early|"$1" --comment-file="$4" "$2" "$3"|the comment in $work/ends-early holds '-->', which would end the comment early
--comment-file from standard input|"$1" --comment-file=- "$2" "$3" <"$4"|the comment in standard input holds '-->', which would end the comment early
EOF
# Text that starts or ends as no comment's text may (">", "->"; "<!-") is safe behind the header's
# spaces: the small mode reads the whole header as one comment and drops it, as if it had none.
headless=$(printf '\r\n\r\n<p>x' | "$crunch")
for text in '>a' '->a' 'a-' 'a<!-' 'a--!' '<!'; do
    check "--comment='$text' is one comment" \
        test "$(printf '<p>x' | "$crunch" --exact --comment="$text" | "$crunch")" = "$headless"
done

# --window-settings with a settings file it cannot use still crunches (exit 0), with a line that
# names the file, why and what stands in for it; a missing file is a first run and says nothing.
conf=$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf
while IFS='|' read -r name arrange message; do
    rm -rf "$XDG_CONFIG_HOME" && mkdir -p "${conf%/*}"
    eval "$arrange"
    out=$(printf 'a\tb\nc' | "$crunch" --window-settings - - 2>"$work/err")
    check "settings $name: exit 0" test $? -eq 0
    check "settings $name: crunched as on a first run" test "$out" = "${stock}a bc"
    check "settings $name: says so" test "$(cat "$work/err")" = "${message:+shrinkle-crunch: $conf: $message}"
done <<'EOF'
missing|:|
a folder|mkdir "$conf"|Is a directory: the window's default options and comment are used
over the size limit|head -c 1048577 /dev/zero >"$conf"|larger than 1 MiB: the window's default options and comment are used
no [UserSettings]|printf 'garbage\n' >"$conf"|no CRRemove, TabRemove or Comments under [UserSettings]: the window's default options and comment are used
EOF
printf '[UserSettings]\nCRRemove=7\nTabRemove=0\nComments=mine\n' >"$conf"
out=$(printf 'a\tb\nc' | "$crunch" --window-settings - - 2>"$work/err")
check "settings state out of range: exit 0" test $? -eq 0
check "settings state out of range: the others used" test "$out" = "$(printf '<!-- mine -->\r\n\r\na\tbc')"
check "settings state out of range: says which and what is used" \
    test "$(cat "$work/err")" = "shrinkle-crunch: $conf: CRRemove is '7', not 0, 1 or 2: 1 is used"
printf 'a' | "$crunch" --window-settings --keep-line-breaks - - >/dev/null 2>"$work/err"
check "settings state out of range, overridden: nothing to say" test ! -s "$work/err"
mkdir -p "$conf.d" && rm "$conf" && mv "$conf.d" "$conf"
printf 'a' | "$crunch" --window-settings --safe --keep-tabs --keep-line-breaks - - >/dev/null 2>"$work/err"
check "settings folder, only the comment open: says so" \
    test "$(cat "$work/err")" = "shrinkle-crunch: $conf: Is a directory: the window's default comment is used"
rm -r "$XDG_CONFIG_HOME"


# SHRINKLE_SMALL_OFF leaves rules of the small mode out, to measure what each is worth; a name it
# does not know is bad usage.
printf '<p class="a">x</p><p>y</p>' >"$work/rules.html"
check "SHRINKLE_SMALL_OFF=quotes,end-tags keeps quotes and end tags" \
    test "$(SHRINKLE_SMALL_OFF=quotes,end-tags "$crunch" "$work/rules.html")" = '<p class="a">x</p><p>y</p>'
check "without it both go" test "$(env -u SHRINKLE_SMALL_OFF "$crunch" "$work/rules.html")" = '<p class=a>x<p>y'
SHRINKLE_SMALL_OFF=quotes,nothing "$crunch" "$work/rules.html" >/dev/null 2>"$work/err"
check "SHRINKLE_SMALL_OFF naming no rule: exit 2" test $? -eq 2
check "SHRINKLE_SMALL_OFF naming no rule: says which" grep -q "SHRINKLE_SMALL_OFF=quotes,nothing names a rule" "$work/err"

finish
