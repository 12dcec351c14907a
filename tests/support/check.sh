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

# Holding a run of -t or -i at its first message: it waits there while its standard error cannot
# take the message, a pipe whose buffer is full or a terminal whose output is stopped (Ctrl-S). A
# page with a UTF-16 byte-order mark, crunched with a comment, gets a note once its working file is
# written, so the run waits with that working file made and, with one worker, every page after it
# still to do.
utf16_page() { printf '\xff\xfe<\0p\0>\0' >"$1"; }

# waits_to_write PID: whether a thread of process PID, or of a child of it (a run under timeout),
# waits to write to a full pipe or a stopped terminal.
waits_to_write() {
    local pid
    for pid in "$1" $(pgrep -P "$1"); do
        grep -qsE 'pipe_write|wait_woken|n_tty_write' /proc/"$pid"/task/*/wchan && return 0
    done
    return 1
}

# waits_for_lock PID: whether the main thread of process PID waits for a lock: the run's progress
# line waits for the message held before it.
waits_for_lock() { grep -qs futex /proc/"$1"/wchan; }

# full_pipe FIFO: makes the named pipe FIFO and fills its buffer, so that a run with 2>FIFO waits at
# its first message until drain_pipe.
declare -A pipe_fds=()
full_pipe() {
    local fd
    mkfifo "$1" || return 1
    exec {fd}<>"$1"
    dd if=/dev/zero of="$1" bs=4096 oflag=nonblock 2>/dev/null
    dd if=/dev/zero of="$1" bs=1 oflag=nonblock 2>/dev/null
    pipe_fds[$1]=$fd
}

# drain_pipe FIFO FILE: lets the run writing to FIFO go on and returns once it has closed it (ended),
# with what it wrote in FILE.
drain_pipe() {
    local reader fd=${pipe_fds[$1]}
    exec {reader}<"$1"
    exec {fd}>&-
    unset "pipe_fds[$1]"
    tr -d '\0' <&"$reader" >"$2"
    exec {reader}<&-
    rm -f "$1"
}

# descendant PID PROGRAM: prints the process id of a process below PID that runs PROGRAM.
descendant() {
    local child
    for child in $(pgrep -P "$1"); do
        [ "/proc/$child/exe" -ef "$2" ] && echo "$child" && return 0
        descendant "$child" "$2" && return 0
    done
    return 1
}

# on_stopped_terminal OUTPUT COMMAND: runs COMMAND (a shell command line that starts $crunch) in the
# background on a terminal whose output is stopped, its output going to OUTPUT once started again
# with start_terminal. Sets stopped_run to the process id of $crunch.
declare -A terminal_fds=() terminal_jobs=()
on_stopped_terminal() {
    local out=$1 fd
    shift
    rm -f "$out.keys"
    mkfifo "$out.keys" || return 1
    exec {fd}<>"$out.keys"
    printf '\x13' >&"$fd" # Ctrl-S, read by the terminal before the command writes anything
    script -qec "$*" /dev/null <"$out.keys" >"$out" &
    terminal_jobs[$out]=$!
    terminal_fds[$out]=$fd
    wait_for "the run starts on the terminal $out" descendant "$!" "$crunch"
    stopped_run=$(descendant "$!" "$crunch")
}

# start_terminal OUTPUT: lets the output of on_stopped_terminal OUTPUT go on (Ctrl-Q) and returns
# once its command has ended.
start_terminal() {
    local fd=${terminal_fds[$1]}
    printf '\x11' >&"$fd"
    wait "${terminal_jobs[$1]}"
    exec {fd}>&-
    unset "terminal_fds[$1]" "terminal_jobs[$1]"
    rm -f "$1.keys"
}
