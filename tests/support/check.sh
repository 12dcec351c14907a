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
