# Sourced by the scripts that drive the program's window on an X display with
# real input events, as a user would. APP is the program's process id.

wait_window() { # wait_window TITLE: the id of the program's window with that title
    for _ in $(seq 200); do
        local id
        id=$(xdotool search --all --pid "$APP" --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

wait_gone() { # wait_gone ID
    for _ in $(seq 200); do
        xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
        sleep 0.05
    done
    return 1
}

client_origin() { # "x y" of a window's client area on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}

click() { # click ID X Y, in the window's client coordinates
    local ox oy
    read -r ox oy < <(client_origin "$1")
    xdotool mousemove --sync $((ox + $2)) $((oy + $3)) click 1
    sleep 0.2
}

key() { # key ID KEYS...: focuses the window, then types
    local id=$1
    shift
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    xdotool key --clearmodifiers "$@"
    sleep 0.2
}

memo_text() { # the text box's text, as a user copies it out
    click "$1" 400 300
    key "$1" ctrl+a ctrl+c
    xclip -o -selection clipboard
}

# Places in client coordinates, from the window's layout.
read_data=(194 412) # Button1
