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

# Success with the defaults: both conversions and the stock comment.
printf '%s' "$stock" >"$work/expected"
printf '<html><head> <title>Sample</title></head><body> <p>Tabs and  spaces.</p>  <pre>keep?</pre></body></html>' >>"$work/expected"
"$crunch" "$data/sample.html" "$work/out.html" 2>"$work/err"
check "default crunch exits 0" test $? -eq 0
check "default crunch output" same "$work/out.html" "$work/expected"
check "success prints nothing" test ! -s "$work/err"
check "no working file after success" none_left "$work"

# Failure: message of the error table, exit 1, the old output untouched.
printf 'precious' >"$work/kept"
"$crunch" "$work/missing.html" "$work/kept" 2>"$work/err"
check "missing input exits 1" test $? -eq 1
check "missing input message" test "$(cat "$work/err")" = "shrinkle-crunch: File not found"
check "failed crunch keeps the output" test "$(cat "$work/kept")" = precious

# Standard input to standard output, flags overriding the defaults.
out=$(printf 'a\tb\r\nc' | "$crunch" --keep-tabs --comment 'by me' - - | od -An -c | tr -s ' ')
check "stdin to stdout" test "$out" = "$(printf '<!-- by me -->\r\n\r\na\tbc' | od -An -c | tr -s ' ')"
printf 'x\r\ny' | "$crunch" --keep-line-breaks --no-comment - "$work/nl"
check "keep line breaks, no comment" test "$(od -An -c "$work/nl" | tr -s ' ')" = "$(printf 'x\r\ny' | od -An -c | tr -s ' ')"
printf 'from\na file' >"$work/comment.txt"
printf 'z' | "$crunch" --comment-file "$work/comment.txt" - "$work/cf"
check "comment from a file" test "$(cat "$work/cf")" = "$(printf '<!-- from\na file -->\r\n\r\nz')"

# The stored settings are the defaults; flags override them; nothing is written back.
mkdir -p "$XDG_CONFIG_HOME/Shrinkle"
printf '[UserSettings]\nCRRemove=1\nTabRemove=0\nComments=\n' >"$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf"
cp "$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf" "$work/conf.before"
check "stored settings as defaults" test "$(printf 'a\tb\nc' | "$crunch" - -)" = "$(printf 'a\tbc')"
check "flag over stored setting" test "$(printf 'a\tb' | "$crunch" --comment hi - -)" = "$(printf '<!-- hi -->\r\n\r\na\tb')"
check "settings never written" same "$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf" "$work/conf.before"
rm -r "$XDG_CONFIG_HOME"

# Usage, help and version.
"$crunch" only-one-operand >/dev/null 2>"$work/err"
check "bad usage exits 2" test $? -eq 2
check "bad usage prints the usage" grep -q '^Usage: shrinkle-crunch' "$work/err"
"$crunch" --comment a --no-comment in out 2>/dev/null
check "two comment choices are bad usage" test $? -eq 2
help=$("$crunch" --help)
check "help exits 0" test $? -eq 0
for option in --keep-tabs --keep-line-breaks --comment --comment-file --no-comment --help --version; do
    check "help names $option" grep -q -- "$option" <<<"$help"
done
check "version is the plain title" test "$("$crunch" --version)" = "Shrinkle v1.4.4"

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
