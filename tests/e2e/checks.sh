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

near() { # near "A B ..." "C D ...": numbers compared pairwise, each at most 1 apart
    awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= n; i++) if (x[i] - y[i] > 1 || y[i] - x[i] > 1) exit 1 }' && return 0
    printf '  expected: %s, to a pixel\n  actual:   %s\n' "$1" "$2"
    return 1
}

summary() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}
