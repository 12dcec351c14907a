#!/usr/bin/env bash
# shrinkle-crunch --safe end to end: the real binary on real files and on standard input and output.
# Usage: safe_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
same() { cmp -s "$1" "$2"; }

page=$'<p>soft\r\nwrapped <a\r\n\thref="/x\ny">link</a>\t!</p>\r\n\r\n<pre>\n\tkept\n</pre>\n<script>// note\nrun()\n</script>\n'
crunched=$'<p>soft wrapped <a href="/x\ny">link</a> !</p> <pre>\n\tkept\n</pre> <script>// note\nrun()\n</script> '

# One case: name, options, input, expected output (without the comment); file to file and pipe.
safe_case() {
    local name=$1 options=$2
    printf '%s' "$3" >"$work/in.html"
    printf '%s' "$4" >"$work/expected"
    # shellcheck disable=SC2086 # the options are words
    "$crunch" $options --no-comment "$work/in.html" "$work/out.html"
    check "$name: exits 0" test $? -eq 0
    check "$name: file to file" same "$work/out.html" "$work/expected"
    # shellcheck disable=SC2086
    "$crunch" $options --no-comment - - <"$work/in.html" >"$work/stdout"
    check "$name: standard input to standard output" same "$work/stdout" "$work/expected"
}
safe_case "both options" --safe "$page" "$crunched"
safe_case "tabs kept" "--safe --keep-tabs" $'a\t\tb\n\tc' $'a\t\tb c'
safe_case "line breaks kept" "--safe --keep-line-breaks" $'a\t\nb<pre>\t</pre>' $'a \nb<pre>\t</pre>'
safe_case "blanks at the end are written" --safe $'x\t \t' 'x   '
safe_case "exact with --exact" "--exact --keep-tabs" $'<pre>a\nb</pre>' '<pre>ab</pre>'
safe_case "exact with --mode=exact" "--mode=exact" $'<pre>a\n\tb</pre>' '<pre>a b</pre>'
safe_case "small by default" "" $'<p class="x">a\n\n  b</p>\n<!-- c -->\n<pre>\n\tkept\n</pre>' $'<p class=x>a b<pre>\n\tkept\n</pre>'
safe_case "small keeps comments when asked" --keep-comments $'<p>a</p>\n<!-- c -->' $'<p>a</p><!-- c -->'

# The comment goes on top as without --safe.
printf 'a\n\nb' | "$crunch" --safe --comment hi - "$work/commented"
check "comment on top" test "$(cat "$work/commented")" = "$(printf '<!-- hi -->\r\n\r\na b')"

# A large file is read ahead in blocks: the output must not depend on where blocks end, nor on the
# filter version. Runs of whitespace, scripts and comments cross every block boundary somewhere.
for ((i = 0; i < 40000; i++)); do
    printf '<div class="c%d">\n\t<p>word \t \n\tword</p>\t\t<pre>\n keep\t</pre>\n<script>a()\n// b\n</script>  \n<!-- x\n -->\n</div>\n' "$i"
done >"$work/big.html"
for mode in safe small; do
    "$crunch" --mode=$mode --no-comment "$work/big.html" "$work/big.out"
    check "$mode: large file crunched" test -s "$work/big.out"
    SHRINKLE_FILTER=plain "$crunch" --mode=$mode --no-comment "$work/big.html" "$work/big.plain"
    check "$mode: large file: vector and per-byte versions agree" same "$work/big.out" "$work/big.plain"
    "$crunch" --mode=$mode --no-comment - - <"$work/big.html" >"$work/big.stdout"
    check "$mode: large file: a pipe gives the same output" same "$work/big.out" "$work/big.stdout"
    check "$mode: large file: pre kept" test "$(grep -c $'^ keep\t</pre>' "$work/big.out")" -eq 40000
    # The small mode makes scripts small: the comment goes, the call stays.
    if [[ $mode == safe ]]; then script='^// b$'; else script='<script>a()</script>'; fi
    check "$mode: large file: script kept" test "$(grep -c "$script" "$work/big.out")" -eq 40000
done

# Code a server runs passes byte for byte, up to its end: pages of a site crunched in place, *.asp
# by default and *.php when named.
mkdir "$work/site"
printf '%s' $'<% Dim x\n x = 1 \' note\n Response.Write x %>\n\n<p>a\nb</p>' >"$work/site/a.asp"
printf '%s' $'<?php $c = $app->config(); // arrow\nif ($c) { echo 1; } ?>\n\n<p>a\nb</p>' >"$work/site/b.php"
"$crunch" --safe --no-comment --include='*.asp' --include='*.php' -i "$work/site"
check "server code: exits 0" test $? -eq 0
check "server code: ASP kept" test "$(cat "$work/site/a.asp")" = $'<% Dim x\n x = 1 \' note\n Response.Write x %> <p>a b</p>'
check "server code: PHP kept" test "$(cat "$work/site/b.php")" = $'<?php $c = $app->config(); // arrow\nif ($c) { echo 1; } ?> <p>a b</p>'

check "help names --safe" grep -q -- '--safe' <("$crunch" --help)
finish
