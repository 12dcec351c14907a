#!/usr/bin/env bash
# shrinkle-crunch end to end: the real binary on real files.
# Usage: cli_test.sh PATH/TO/shrinkle-crunch PATH/TO/tests/data
set -u
crunch=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
same() { cmp -s "$1" "$2"; }
leftovers() { compgen -G "$1/.crunchfile.*" >/dev/null; }
none_left() { ! leftovers "$1"; }

stock=$'<!-- HTML compressed with Shrinkle\n\rAre you planning to steal my code? -->\r\n\r\n'

# Success with the defaults: the small mode, no comment.
printf '<html> <head> <title>Sample</title> </head> <body> <p>Tabs and spaces.</p> <pre>keep?</pre> </body> </html> ' >"$work/expected"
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

# Failure: message of the error table, exit 1, the old output untouched.
printf 'precious' >"$work/kept"
"$crunch" "$work/missing.html" "$work/kept" 2>"$work/err"
check "missing input exits 1" test $? -eq 1
check "missing input message names INPUT" test "$(cat "$work/err")" = "shrinkle-crunch: $work/missing.html: File not found"
check "failed crunch keeps the output" test "$(cat "$work/kept")" = precious
"$crunch" "$data/sample.html" "$work/no/such/folder/out.html" 2>"$work/err"
check "output in a missing folder exits 1" test $? -eq 1
check "output failure names OUTPUT" test "$(cat "$work/err")" = "shrinkle-crunch: $work/no/such/folder/out.html: Path not found"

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
"$crunch" only-one-operand >/dev/null 2>"$work/err"
check "bad usage exits 2" test $? -eq 2
check "bad usage says why on one line" test "$(head -n 1 "$work/err")" = "shrinkle-crunch: expected INPUT and OUTPUT, or -t DIR or -i with the INPUTs"
check "bad usage points to --help" test "$(tail -n +2 "$work/err")" = "Try 'shrinkle-crunch --help' for more information."
"$crunch" --comment a --no-comment in out 2>/dev/null
check "two comment choices are bad usage" test $? -eq 2
help=$("$crunch" --help)
check "help exits 0" test $? -eq 0
for option in --mode --safe --exact --window-settings --keep-comments --keep-tabs --keep-line-breaks --comment \
    --comment-file --no-comment --target-directory --in-place --include --jobs --quiet --help --version; do
    check "help names $option" grep -q -- "$option" <<<"$help"
done
check "version is the plain title" test "$("$crunch" --version)" = "Shrinkle v1.4.4"

# A failed write of the help or the version is a failure.
for option in --help --version; do
    "$crunch" "$option" >/dev/full 2>"$work/err"
    check "$option to a full disk exits 1" test $? -eq 1
    check "$option to a full disk says so" test "$(cat "$work/err")" = "shrinkle-crunch: standard output: Disk Full"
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
check "a closed descriptor names it" test "$(cat "$work/err")" = "shrinkle-crunch: /dev/fd/9: File not found"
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

# Out of memory while reading the comment file is a failure with a message, not an abort.
(
    ulimit -v 400000
    "$crunch" --comment-file /dev/zero "$work/page" "$work/oom"
) 2>"$work/err"
check "comment file out of memory exits 1" test $? -eq 1
check "comment file out of memory says so" grep -q "^shrinkle-crunch: /dev/zero: Out of memory" "$work/err"
check "comment file out of memory writes nothing" test ! -e "$work/oom"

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

# Interrupted while reading: the working file goes, the output stays as it was.
mkfifo "$work/slow"
printf 'precious' >"$work/target"
(printf 'first part'; sleep 30) >"$work/slow" &
writer=$!
"$crunch" "$work/slow" "$work/target" &
job=$!
for _ in $(seq 100); do leftovers "$work" && break; sleep 0.05; done
check "working file exists while crunching" leftovers "$work"
kill -TERM "$job"
wait "$job"
status=$?
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
check "SIGTERM ends the crunch by that signal" test "$status" -eq 143
check "SIGTERM removes the working file" none_left "$work"
check "SIGTERM leaves the output as it was" test "$(cat "$work/target")" = precious

finish
