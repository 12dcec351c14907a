#!/usr/bin/env bash
# The real shrinkle window under its own Xvfb: it comes up with its title and inner size, and a
# screenshot of it is kept for a person to look at.
# Usage: window_e2e.sh PATH/TO/shrinkle SCREENSHOT.png
set -u
shrinkle=$1
screenshot=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
passed=0
failed=0

check() { # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name" >&2
    fi
}

# Xvfb picks a free display number itself and tells it through the descriptor.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
if [ ! -s "$work/display" ]; then
    echo "FAILED: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=:$(cat "$work/display")

start_window() { # sets window_pid and window_id
    (cd "$work" && exec "$shrinkle") 2>>"$work/shrinkle.log" &
    window_pid=$!
    pids+=("$window_pid")
    window_id=$(timeout 10 xdotool search --sync --onlyvisible --name '^Shrinkle' | head -1)
}

title_is() { [ "$(xdotool getwindowname "$window_id")" = "$1" ]; }
inner_size_is() { xdotool getwindowgeometry "$window_id" | grep -q "Geometry: $1\$"; }

start_window
check "the window comes up" test -n "$window_id"
check "title after start-up" title_is "Shrinkle v1.4.4"
check "inner size" inner_size_is 506x282
sleep 0.5 # let the first paint reach the screen
import -window "$window_id" "$screenshot"
check "screenshot taken" test -s "$screenshot"

echo "passed: $passed, failed: $failed; screenshot: $screenshot"
[ "$failed" -eq 0 ]
