#!/usr/bin/env bash
# shrinkle-crunch under resource limits and signals: the real binary, real limits, real signals.
# Whatever happens, the old output stays as it was and no working file is left; no failure exits 0.
# Usage: limits_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
leftovers() { compgen -G "$1/.crunchfile.*" >/dev/null; }
none_left() { ! leftovers "$1"; }
ulimit -c 0 # SIGQUIT would otherwise leave a core file

# Over 2 MiB, so that the input is read ahead on a second thread.
yes $'<p>\tline</p>\r' | head -c 3000000 >"$work/big.html"
"$crunch" "$work/big.html" "$work/expected"
check "reference crunch" test $? -eq 0

# Writing past the file-size limit is a failure, not a kill by SIGXFSZ.
printf 'precious' >"$work/kept"
(ulimit -f 100 && exec "$crunch" "$work/big.html" "$work/kept") 2>"$work/err"
check "file-size limit exits 1" test $? -eq 1
check "file-size limit says so, naming OUTPUT" test "$(cat "$work/err")" = "shrinkle-crunch: $work/kept: File too large"
check "file-size limit keeps the output" test "$(cat "$work/kept")" = precious
check "file-size limit leaves no working file" none_left "$work"

# A stack limit larger than the address space makes every thread start fail: the input is then
# read on the one thread, with the same result.
(ulimit -s 274877906944 && exec "$crunch" "$work/big.html" "$work/out.html") 2>"$work/err"
check "no second thread: exits 0" test $? -eq 0
check "no second thread: same output" cmp "$work/out.html" "$work/expected"
check "no second thread: prints nothing" test ! -s "$work/err"
check "no second thread: no working file" none_left "$work"

# Signals while the input is still being read from a FIFO. An ignored signal (nohup, a script's
# background job) stays ignored and the crunch finishes; any other removes the working file and
# ends the process by that signal.
mkfifo "$work/slow"
trap '' PIPE # a write to a FIFO whose reader died fails instead of ending this test
#    signal ignored-at-start expected-exit
while read -r signal ignored expected; do
    name="SIG$signal with $ignored ignored"
    [ "$ignored" = nothing ] && ignored=
    printf 'precious' >"$work/target"
    hold "$work/slow" $'first\tpart\r\n'
    env --default-signal ${ignored:+--ignore-signal=$ignored} "$crunch" --exact --no-comment "$work/slow" "$work/target" &
    job=$!
    wait_for "$name: the crunch makes its working file" leftovers "$work"
    check "$name: working file exists while crunching" leftovers "$work"
    kill -"$signal" "$job"
    # Only a crunch that is still running reads the rest; a write to a FIFO nobody reads kills the writer.
    if [ "$expected" -eq 0 ]; then
        wait_for "$name: the signal is dealt with" signal_settled "$job" "$signal"
        release "$work/slow" 'second part'
    else
        wait_for "$name: the crunch ends" ended "$job"
        release "$work/slow"
    fi
    wait "$job"
    status=$?
    check "$name: exit status $expected" test "$status" -eq "$expected"
    check "$name: no working file" none_left "$work"
    if [ "$expected" -eq 0 ]; then
        check "$name: whole output" test "$(cat "$work/target")" = "$(printf 'first partsecond part')"
    else
        check "$name: output as it was" test "$(cat "$work/target")" = precious
    fi
done <<'EOF'
HUP  HUP      0
INT  INT,HUP  0
HUP  INT      129
INT  HUP      130
QUIT nothing  131
TERM INT,HUP  143
EOF

finish
