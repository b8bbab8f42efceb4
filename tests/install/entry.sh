# Sourced by the install tests: starts the program as the desktop's menu does
# (the installed entry's Exec line), on a virtual X display with a window
# manager, presses Read Data, checks the twenty lines and closes it. The
# simulated device is whatever library the install put beside it.
#   run_entry DESKTOP_FILE

# The words of a desktop entry's Exec value, as a desktop's launcher reads
# them: string escapes first, then quoted arguments, "%%" as "%", and field
# codes dropped (the program takes no arguments). Sets EXEC_ARGV.
exec_argv() { # exec_argv VALUE
    local value=$1 text= i c next word= quoted=0 have=0
    for ((i = 0; i < ${#value}; i++)); do
        c=${value:i:1}
        if [ "$c" = '\' ]; then
            next=${value:i+1:1}
            i=$((i + 1))
            case "$next" in
            s) c=' ' ;; n) c=$'\n' ;; t) c=$'\t' ;; r) c=$'\r' ;; *) c=$next ;;
            esac
        fi
        text+=$c
    done
    EXEC_ARGV=()
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        if [ "$quoted" = 1 ]; then
            case "$c" in
            '"') quoted=0 ;;
            '\') i=$((i + 1)) && word+=${text:i:1} ;;
            *) word+=$c ;;
            esac
            continue
        fi
        case "$c" in
        '"') quoted=1 have=1 ;;
        ' ') [ "$have" = 1 ] && EXEC_ARGV+=("$word") && word= have=0 ;;
        '%') i=$((i + 1)) && [ "${text:i:1}" = % ] && word+=% have=1 ;;
        *) word+=$c have=1 ;;
        esac
    done
    [ "$have" = 1 ] && EXEC_ARGV+=("$word")
    return 0
}

consecutive() { # LINES: twenty samples, the oldest on top, time stamps counting up by one
    printf '%s\n' "$1" | awk -F'\t' 'NF < 6 || $2 != 0 || (NR > 1 && $1 != prev + 1) { bad = 1 }
                                     { prev = $1 } END { exit bad || NR != 20 }'
}

run_entry() {
    local entry=$1 exec_line form lines status first
    exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n1)
    check "the menu entry has an Exec line" test -n "$exec_line"
    exec_argv "$exec_line"
    env -u LD_LIBRARY_PATH "${EXEC_ARGV[@]}" >"$X_TMP/app.log" 2>&1 &
    APP=$!
    form=$(wait_window Form1)
    check "the menu entry starts the program, which shows its window" test -n "$form"
    [ -n "$form" ] || { sed 's/^/  | /' "$X_TMP/app.log"; return; }
    click "$form" "${read_data[@]}"
    lines=$(memo_text "$form")
    check "Read Data lists twenty lines" same 20 "$(printf '%s\n' "$lines" | grep -c .)"
    check "each of six signed numbers, each followed by a tab" \
        same 20 "$(printf '%s\n' "$lines" | grep -cP '^(-?[0-9]+\t){6}$')"
    check "the twenty are consecutive samples" consecutive "$lines"
    first=$(printf '%s\n' "$lines" | tail -n1 | cut -f1)
    # The device holds about a second of samples; after a longer pause the
    # next press lists the oldest it still has: consecutive, after a gap.
    sleep 1.5
    click "$form" "${read_data[@]}"
    lines=$(memo_text "$form")
    check "after 1.5 s, Read Data lists twenty consecutive samples again" consecutive "$lines"
    check "after 1.5 s, they come after a gap of the samples the device no longer held" \
        test "$(printf '%s\n' "$lines" | head -n1 | cut -f1)" -gt "$((first + 1))"
    key "$form" alt+F4
    wait "$APP"
    status=$?
    check "closing it ends the program with status 0" same 0 "$status"
}
