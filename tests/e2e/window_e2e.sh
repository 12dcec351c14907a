#!/usr/bin/env bash
# The real shrinkle window under its own Xvfb and a small window manager: it comes up with its
# title and inner size (a screenshot is kept for a person to look at), crunches what is typed into
# its path boxes exactly as shrinkle-crunch does, saves the options when closed through the window
# manager and starts with them again; Exit saves nothing.
# Usage: window_e2e.sh PATH/TO/shrinkle PATH/TO/shrinkle-crunch PATH/TO/tests/data SCREENSHOT.png TITLE
# TITLE: the plain title of the project version, "Shrinkle v" major.minor.revision.
set -u
shrinkle=$(realpath "$1")
crunch=$(realpath "$2")
data=$(realpath "$3")
screenshot=$(realpath "$4")
title=$5
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
settings=$XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
eventually() { # eventually CONDITION...: waits up to ten seconds for it to hold
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
give_up() {
    echo "FAILED: $1" >&2
    cat "$work"/*.log >&2 2>/dev/null
    exit 1
}

# Xvfb picks a free display number itself and tells it through the descriptor.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
eventually test -s "$work/display" || give_up "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
eventually wmctrl -m >/dev/null 2>&1 || give_up "the window manager did not start"

start_window() { # sets window_pid and window_id
    # The program reads no command line: were Qt to take this option, no window would show here.
    # file_limit, when set, is the file-size limit (ulimit -f, in KiB) the program runs under.
    (cd "$work" && { [ -z "${file_limit-}" ] || ulimit -f "$file_limit"; } &&
        exec "$shrinkle" -platform offscreen) 2>>"$work/shrinkle.log" &
    window_pid=$!
    pids+=("$window_pid")
    window_id=$(timeout 10 xdotool search --sync --onlyvisible --name '^Shrinkle' | head -1)
    [ -n "$window_id" ] || give_up "the window did not come up"
}
title_is() { [ "$(xdotool getwindowname "$window_id")" = "$1" ]; }
inner_size_is() { xdotool getwindowgeometry "$window_id" | grep -q "Geometry: $1\$"; }
ended() { ! kill -0 "$window_pid" 2>/dev/null; }
# The file dialog's completion list is a window of its own, titled with the program's name; no
# window manager frames it, so it is a child of the root window.
completion_shown() {
    local id
    for id in $(xwininfo -root -children | awk '$2 == "\"shrinkle\":" && $3 == "(\"shrinkle\"" {print $1}'); do
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
save_dialog_shown() { xdotool search --onlyvisible --name '^Save As$' >/dev/null; }
not() { ! "$@"; }
click_at() { # click_at X Y, inside the window's inner area
    xdotool mousemove --window "$window_id" "$1" "$2" click 1
    sleep 0.2
}
type_into() { # type_into X Y TEXT
    click_at "$1" "$2"
    xdotool type --delay 2 "$3"
}
# Places inside the inner area: the path boxes, Crunch Now, Exit, the CRUNCHING menu picture and
# the tab option on its page.
input_box=(200 67)
output_box=(200 132)
crunch_now=(460 265)
exit_button=(170 265)
crunching_menu=(60 52)
tab_option=(160 97)
save_as=(428 130)
line_break_option=(160 72)

crunch_in_window() { # crunch_in_window OUTPUT: types the fixture and OUTPUT in, clicks Crunch Now
    type_into "${input_box[@]}" "$data/sample.html"
    type_into "${output_box[@]}" "$1"
    click_at "${crunch_now[@]}"
    eventually test -s "$1"
}

# First run: stored defaults, both conversions and the stock comment.
start_window
check "title once started" eventually title_is "$title "
check "inner size" inner_size_is 506x282
import -window "$window_id" "$screenshot"
check "screenshot taken" test -s "$screenshot"

crunch_in_window "$work/out.html"
"$crunch" --window-settings "$data/sample.html" "$work/reference.html"
check "window output matches the command-line cruncher" cmp -s "$work/out.html" "$work/reference.html"
check "crunch time in the title" title_is "$title -=[ Crunch Time: 0 seconds"

# Save As: a name typed while the dialog's completion list offers it, and Enter. The list goes with
# the dialog.
click_at "${save_as[@]}"
check "Save As dialog shown" eventually save_dialog_shown
xdotool type --delay 2 out
check "completion list shown while typing" eventually completion_shown
xdotool type --delay 2 .html
xdotool key Return
check "Enter closes the Save As dialog" eventually not save_dialog_shown
sleep 0.5
check "the completion list goes with the dialog" not completion_shown

# Tabs off, then closed through the window manager: the settings are saved.
click_at "${crunching_menu[@]}"
click_at "${tab_option[@]}"
wmctrl -i -c "$window_id"
check "closing ends the program" eventually ended
check "settings file written" test -s "$settings"
check "line-break option stored" grep -qx 'CRRemove=1' "$settings"
check "tab option stored" grep -qx 'TabRemove=0' "$settings"
check "comment stored" grep -q '^Comments=' "$settings"

# Second run: the tab option stays off, so tabs survive the crunch.
start_window
check "title once started again" eventually title_is "$title "
crunch_in_window "$work/out2.html"
"$crunch" --window-settings --keep-tabs "$data/sample.html" "$work/reference2.html"
check "changed option survived a restart" cmp -s "$work/out2.html" "$work/reference2.html"

# Exit ends at once and saves nothing.
cp "$settings" "$work/settings-before-exit"
click_at "${crunching_menu[@]}"
click_at "${line_break_option[@]}"
click_at "${exit_button[@]}"
check "Exit ends the program" eventually ended
check "Exit saves nothing" cmp -s "$settings" "$work/settings-before-exit"

# Under a file-size limit a crunch that outgrows it is a full disk: an error box, the old output,
# no working file, and the window stays.
head -c 300000 /dev/zero | tr '\0' x >"$work/big.html"
printf old >"$work/out3.html"
file_limit=100 start_window
type_into "${input_box[@]}" "$work/big.html"
type_into "${output_box[@]}" "$work/out3.html"
click_at "${crunch_now[@]}"
error_box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Shrinkle$' | head -1)
check "error box shown" test -n "$error_box"
check "window still running" test "$(ended && echo ended)" = ""
check "old output kept" test "$(cat "$work/out3.html")" = old
check "no working file left" test -z "$(find "$work" -maxdepth 1 -name '.crunchfile.*')"
xdotool key --window "$error_box" Return
click_at "${exit_button[@]}"
check "Exit ends the program" eventually ended

echo "screenshot: $screenshot"
finish
