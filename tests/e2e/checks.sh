# Sourced by the scripts that check the program from outside: check counts
# and prints each result, summary prints the closing line and fails on any
# failure.

passed=0
failed=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok - $what"
    else
        failed=$((failed + 1))
        echo "not ok - $what"
    fi
}

same() { # same EXPECTED ACTUAL: compares two strings, showing both on a mismatch
    [ "$1" = "$2" ] && return 0
    printf '  expected: %q\n  actual:   %q\n' "$1" "$2"
    return 1
}

summary() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}
