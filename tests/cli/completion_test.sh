#!/usr/bin/env bash
# The bash completion of shrinkle-crunch: what it offers after each kind of word, and that it offers
# every option --help names and no other.
# Usage: completion_test.sh PATH/TO/shrinkle-crunch.bash-completion PATH/TO/shrinkle-crunch
set -u
completion=$1
crunch=$(realpath "$2")
# The completion reads the options from the program's --help: the one under test, by its name.
PATH=$(dirname "$crunch"):$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
source "$completion"
cd "$work" || exit 1
mkdir -p folder/inner other
touch page.html folder/a.html

offers() { # offers EXPECTED WORD...: completing the last word offers exactly EXPECTED (sorted, one line)
    local expected=$1
    shift
    COMP_WORDS=(shrinkle-crunch "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _shrinkle_crunch
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    [ "$got" = "$expected" ] || { echo "got '$got', expected '$expected'" >&2; return 1; }
}

check "options by prefix" offers "--keep-comments --keep-line-breaks --keep-tabs" --kee
check "--mode= takes a mode" offers "exact safe small" --mode =
check "--mode s takes a mode by prefix" offers "safe small" --mode s
check "a value of a long option ends with =" offers "--target-directory=" --targ
check "-t takes a folder" offers "folder other" -t ''
check "--target-directory= takes a folder" offers "folder other" --target-directory =
check "--target-directory=f takes a folder" offers "folder" --target-directory = f
check "--comment-file takes any file" offers "folder other page.html" --comment-file ''
check "--report= takes any file" offers "folder other page.html" --report = ''
check "--precompress= takes an encoding" offers "br gzip zstd" --precompress = ''
check "--precompress= takes a list, each encoding once" offers "gzip,br,zstd" --precompress = gzip,br,
check "--jobs takes a number, not a file" offers "" --jobs ''
check "--comment takes text, not a file" offers "" --comment ''
check "operands are files" offers "folder/a.html folder/inner" -i folder/

# Registered without -o filenames, which would quote the = of --option= as part of a file name.
check "registered without -o filenames" test "$(complete -p shrinkle-crunch)" = "complete -F _shrinkle_crunch shrinkle-crunch"
check "-h is offered" offers "-h" -h
check "-j takes a number like --jobs" offers "" -j ''

# Every option --help names is offered, and nothing else.
COMP_WORDS=(shrinkle-crunch --) COMP_CWORD=1
_shrinkle_crunch
offered=$(printf '%s\n' "${COMPREPLY[@]}" | sed 's/=$//' | LC_ALL=C sort -u | paste -sd ' ')
documented=$("$crunch" --help | grep -oE -- '--[a-z][a-z-]+' | LC_ALL=C sort -u | paste -sd ' ')
check "the completion offers the options of --help" test "$offered" = "$documented"

finish
