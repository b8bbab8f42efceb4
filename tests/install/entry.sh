# Sourced by the install tests: starts the program as the desktop's menu does
# (the installed entry's Exec line), on a virtual X display with a window
# manager, presses Read Data, checks the twenty lines and closes it. The
# simulated device is whatever library the install put beside it.
#   run_entry DESKTOP_FILE

run_entry() {
    local entry=$1 exec_line form lines status
    exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n1)
    check "the menu entry has an Exec line" test -n "$exec_line"
    # No field codes to expand: the program takes no arguments.
    env -u LD_LIBRARY_PATH sh -c "exec $exec_line" >"$X_TMP/app.log" 2>&1 &
    APP=$!
    form=$(wait_window Form1)
    check "the menu entry starts the program, which shows its window" test -n "$form"
    [ -n "$form" ] || { sed 's/^/  | /' "$X_TMP/app.log"; return; }
    click "$form" "${read_data[@]}"
    lines=$(memo_text "$form")
    check "Read Data lists twenty lines" same 20 "$(printf '%s\n' "$lines" | grep -c .)"
    check "each of six signed numbers, each followed by a tab" \
        same 20 "$(printf '%s\n' "$lines" | grep -cP '^(-?[0-9]+\t){6}$')"
    key "$form" alt+F4
    wait "$APP"
    status=$?
    check "closing it ends the program with status 0" same 0 "$status"
}
