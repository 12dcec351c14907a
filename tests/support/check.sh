# Sourced by the shell tests: check NAME COMMAND... counts a pass or a failure; finish prints the
# tally and fails the test when anything failed.
passed=0
failed=0
check_log=$(mktemp)

check() {
    local name=$1
    shift
    if "$@" >"$check_log" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name" >&2
        cat "$check_log" >&2
    fi
}

finish() {
    rm -f "$check_log"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# Waiting for what a run does, never for a time. The bounds are generous, so that a loaded machine
# never reaches them: they are there so that a wrong program fails a test instead of hanging it.
wait_limit=60  # seconds for one wait_for
hold_limit=300 # seconds for a writer of hold, and for a run that such a writer holds

# wait_for NAME COMMAND...: runs COMMAND until it succeeds; when it has not within wait_limit
# seconds, counts a failure named NAME and returns 1.
wait_for() {
    local name=$1 deadline=$((SECONDS + wait_limit))
    shift
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            failed=$((failed + 1))
            echo "FAILED: $name (not within $wait_limit s)" >&2
            return 1
        fi
        sleep 0.02
    done
}

# has_open PID FILE: whether process PID has FILE open, as a run that has come to a named pipe.
has_open() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        [ "$fd" -ef "$2" ] && return 0
    done
    return 1
}

# ended PID: whether process PID has ended, waited for or not.
ended() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}

# signal_settled PID SIGNAL: whether SIGNAL no longer waits in process PID: taken, or dropped as
# ignored.
signal_settled() {
    local mask
    mask=$(sed -n 's/^ShdPnd:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
    [ -z "$mask" ] || (((16#$mask >> ($(kill -l "$2") - 1) & 1) == 0))
}

# hold FIFO TEXT: a writer in the background opens the named pipe FIFO once a reader does, writes
# TEXT and keeps the pipe open, so that the reader waits for more, until release FIFO. It waits for
# that on a second pipe, FIFO.go, which it has open from its start, so no release is missed.
declare -A holders=()
hold() {
    local go
    rm -f "$1.go" && mkfifo "$1.go" || return 1
    exec {go}<>"$1.go"
    timeout "$hold_limit" bash -c 'exec >"$1" && printf %s "$2" && IFS= read -r rest && printf %s "$rest"' \
        hold "$1" "$2" <&"$go" &
    holders[$1]=$!
    exec {go}<&-
}

# release FIFO [TEXT]: the writer of hold FIFO writes TEXT (no line break) and closes the pipe, so
# that its reader reads to the end; returns once the writer has ended.
release() {
    printf '%s\n' "${2-}" 1<>"$1.go"
    wait_for "the writer of $1 ends (its reader never came)" ended "${holders[$1]}" || kill "${holders[$1]}"
    wait "${holders[$1]}" 2>/dev/null
    rm -f "$1.go"
    unset "holders[$1]"
}
