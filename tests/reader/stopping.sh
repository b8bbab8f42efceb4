#!/usr/bin/env bash
# tarvikd-read -c -o FILE stopped every way there is, as -f csv and as -f sr:
# a signal, two together, timeout(1), a signal to the process group, SIGKILL,
# a library that crashes (in process) or hangs in ReadData, a full disk. A
# stop leaves FILE whole; a kill or a crash leaves FILE.part, which --recover makes into
# FILE with every sample read but those of the last second.
# The signals' rows run on the simulated library at its own pace, judged
# against an unpaced run of it (its values follow the time stamp); the
# others on the recording double paced at 1 kHz, whose log counts the reads.
#   stopping.sh TARVIKD_READ DOUBLE_DIR
set -uo pipefail
reader=$1
double=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/checks.sh"
. "$here/double.sh"

missing=()
for tool in sigrok-cli timeout setsid unshare mount; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "not ok - not installed: ${missing[*]}"
    exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A FIFO held open for reading and writing never has data nor an end:
# read -t on it waits without starting a process, to the millisecond.
mkfifo "$tmp/quiet"
exec {quiet}<>"$tmp/quiet"
pause() { read -r -t "$1" -u "$quiet" || true; }

# What each library gives, as tsv rows: the simulated device unpaced, and
# the double's k-th read (recording::DefaultValue).
TARVIKD_SIM_PACE=0 "$reader" -n 20000 -f tsv >"$tmp/sim.tsv"
awk 'BEGIN { for (k = 1; k <= 20000; k++) { for (e = 0; e < 6; e++)
    printf "%d\t", (e % 2 ? -1 : 1) * (k * 100 + e); print "" } }' >"$tmp/double.tsv"

# The rows of a session file, as cut -f3-6 of tsv (see sigrok.sh).
sr_rows() { # FILE
    sigrok-cli -i "$1" -O csv 2>/dev/null | grep -E '^-?[0-9.]+(,-?[0-9.]+){3}$' | tr ',' '\t'
}

# Whether FILE holds samples 1 to count of the library's, each whole, and
# no fewer than least; sets count.
whole() { # FORMAT FILE LIBRARY LEAST
    local format=$1 file=$2 want=$tmp/$3.tsv least=$4
    count=0
    [ -f "$file" ] || { echo "  no $file"; return 1; }
    if [ "$format" = csv ]; then
        count=$(($(wc -l <"$file") - 1))
        [ "$(head -n1 "$file")" = time_lsb,time_msb,ch1,ch2,ch3,ch4 ] &&
            [ -z "$(tail -c1 "$file")" ] &&
            cmp -s <(head -n "$count" "$want") <(tail -n +2 "$file" | sed 's/,/\t/g; s/$/\t/') ||
            { echo "  $file: not $count whole lines of the samples"; return 1; }
    else
        count=$(sigrok-cli -i "$file" --show 2>&1 | sed -n 's/^Analog sample count: //p')
        [ -n "$count" ] || { echo "  sigrok-cli cannot open $file"; return 1; }
        cmp -s <(head -n "$count" "$want" | cut -f3-6) <(sr_rows "$file") ||
            { echo "  $file: not the first $count samples"; return 1; }
    fi
    [ "$count" -ge "$least" ] || { echo "  $count samples, fewer than $least"; return 1; }
}

only() { # DIR NAME...: nothing else in DIR
    local want
    want=$(printf '%s\n' "${@:2}")
    same "$want" "$(ls -A "$1")"
}

# Waits for a condition, up to 15 s.
wait_for() { # COMMAND...
    for _ in $(seq 1500); do
        "$@" && return 0
        pause 0.01
    done
    echo "  gave up waiting for: $*"
    return 1
}

reads() { grep -c ReadData "$log"; }
read_at_least() { [ "$(reads)" -ge "$1" ]; }

# Whether PID ends within SECONDS; it is killed if not.
ended_within() { # PID SECONDS
    local pid=$1 deadline
    deadline=$(awk -v s="$2" 'BEGIN { printf "%d", s * 100 }')
    for _ in $(seq "$deadline"); do
        kill -0 "$pid" 2>/dev/null || return 0
        pause 0.01
    done
    kill -0 "$pid" 2>/dev/null || return 0
    kill -s KILL "$pid"
    return 1
}

for format in csv sr; do
    dir=$tmp/$format
    mkdir "$dir"
    file=$dir/run.$format
    part=$file.part

    # The simulated library, paced. One signal or two together, to the
    # process or to its group (setsid makes it its group's leader).
    #   name; signals, with the pause between them in seconds; to the group
    while IFS=';' read -r name signals group; do
        rm -rf "${dir:?}"/*
        setsid "$reader" -c -f "$format" -o "$file" 2>"$tmp/err" &
        pid=$!
        wait_for test -e "$part"
        pause 0.3
        for signal in $signals; do
            case $signal in
            [0-9]*) pause "$signal" ;;
            # The first may have ended it before the second.
            *) if [ "$group" = group ]; then kill -s "$signal" -- "-$pid"; else kill -s "$signal" "$pid"; fi 2>/dev/null ;;
            esac
        done
        ended_within "$pid" 10 || echo "  still running 10 s after the signals: killed"
        wait "$pid"
        status=$?
        check "$format, $name: exit status 0" same 0 "$status"
        check "$format, $name: nothing on standard error" same "" "$(cat "$tmp/err")"
        check "$format, $name: FILE whole" whole "$format" "$file" sim 1
        check "$format, $name: nothing beside it" only "$dir" "run.$format"
    done <<'TABLE'
one SIGINT;INT;
one SIGTERM;TERM;
one SIGHUP;HUP;
two SIGINTs 1 ms apart;INT 0.001 INT;
two SIGINTs 5 ms apart;INT 0.005 INT;
two SIGINTs 50 ms apart;INT 0.05 INT;
SIGTERM and SIGINT together;TERM INT;
SIGINT to the process group;INT;group
TABLE

    # A file not ours in the spool folder (a file manager's), put there
    # while recording: FILE whole, status 0, the folder left with a warning
    # naming it; the next run records into it.
    if [ "$format" = sr ]; then
        rm -rf "${dir:?}"/*
        for run in first next; do
            "$reader" -c -f sr -o "$file" 2>"$tmp/err" &
            pid=$!
            wait_for test -e "$part/rate"
            : >"$part/.directory"
            pause 0.3
            kill -s INT "$pid"
            ended_within "$pid" 10 || echo "  still running 10 s after SIGINT: killed"
            wait "$pid"
            check "sr, a stray file in FILE.part, $run run: exit status 0" same 0 "$?"
            check "sr, a stray file in FILE.part, $run run: the warning names the folder" same \
                "tarvikd-read: warning: $part: Directory not empty (it holds .directory); $file is whole, the folder left" \
                "$(cat "$tmp/err")"
            check "sr, a stray file in FILE.part, $run run: FILE whole" whole sr "$file" sim 1
            check "sr, a stray file in FILE.part, $run run: the folder holds it alone" same \
                ".directory" "$(ls -A "$part")"
        done
    fi

    # timeout signals the program, then its whole process group: twice.
    for signal in INT TERM; do
        failures=()
        for i in $(seq 0 19); do
            rm -rf "${dir:?}"/*
            length=$(awk -v i="$i" 'BEGIN { printf "%.2f", 0.5 + 0.02 * i }')
            timeout --preserve-status -s "$signal" "$length" \
                "$reader" -c -f "$format" -o "$file" 2>"$tmp/err"
            status=$?
            if [ "$status" != 0 ] || [ -s "$tmp/err" ] || ! whole "$format" "$file" sim 1 >/dev/null ||
                ! only "$dir" "run.$format" >/dev/null; then
                failures+=("${length}s: status $status, $(ls -A "$dir" | tr '\n' ' ')$(head -c 200 "$tmp/err")")
            fi
        done
        check "$format, timeout -s $signal, 20 runs of 0.5 s to 0.88 s: FILE whole every time" \
            same "" "$(printf '%s\n' "${failures[@]}")"
    done
    echo "# $format: the last timeout run kept $count samples"

    # On the double, paced, so that its log counts the reads: a kill, a
    # crash in the 2,000th read. --recover keeps all but the last second:
    # at least the reads logged less 1,000 (the last logged may not have
    # returned).
    use_double "$tmp/calls"
    export TARVIK_DOUBLE_PACE=1000
    # The crash is the library's in tarvikd-read's own process (--in-process):
    # in its host, it costs nothing read (host.sh).
    #   name; faults; what ends it; options
    while IFS=';' read -r name faults ending options; do
        rm -rf "${dir:?}"/*
        : >"$log"
        # No core file of the crash where the test runs.
        # shellcheck disable=SC2086 # the options are this table's own words
        (ulimit -c 0 && TARVIK_DOUBLE_FAULTS=$faults exec "$reader" $options -c -f "$format" -o "$file") \
            2>"$tmp/err" &
        pid=$!
        if [ "$ending" = KILL ]; then
            pause 3
            kill -s KILL "$pid"
        fi
        { wait "$pid"; } 2>/dev/null # without the shell's "Killed"
        status=$?
        want=137
        [ "$ending" = SEGV ] && want=139
        check "$format, $name: ended by SIG$ending" same "$want" "$status"
        check "$format, $name: FILE.part left" test -e "$part"
        logged=$(reads)
        "$reader" --recover "$file" 2>"$tmp/err"
        check "$format, $name: --recover succeeds" same 0 "$?"
        check "$format, $name: FILE whole, all but the last second of $logged reads" \
            whole "$format" "$file" double $((logged - 1000))
        said="$count samples, [0-9.]+ s at 1 kHz,"
        [ "$format" = csv ] && said="$((count + 1)) whole lines" # the header's too
        check "$format, $name: --recover says what it kept" \
            grep -qE "^tarvikd-read: $file: recovered $said from $part\$" "$tmp/err"
        check "$format, $name: nothing beside FILE" only "$dir" "run.$format"
        echo "# $format, $name: $logged reads, $count kept"
    done <<'TABLE'
SIGKILL after 3 s;;KILL;
the library crashes in the 2000th ReadData, in process;ReadData:2000:SIGSEGV;SEGV;--in-process
TABLE

    # ReadData does not return: SIGINT asks for a stop, which cannot come;
    # SIGINT a second later ends the program with every sample read before.
    rm -rf "${dir:?}"/*
    : >"$log"
    TARVIK_DOUBLE_DELAYS=ReadData:2000:600000 "$reader" -c -f "$format" -o "$file" 2>"$tmp/err" &
    pid=$!
    wait_for read_at_least 2000
    kill -s INT "$pid"
    pause 1
    kill -s INT "$pid"
    check "$format, ReadData hangs, SIGINT twice 1 s apart: ended within 1 s of the second" \
        ended_within "$pid" 1
    wait "$pid" 2>/dev/null
    check "$format, ReadData hangs: exit status 130" same 130 "$?"
    check "$format, ReadData hangs: FILE holds exactly the 1999 samples read" \
        eval 'whole "$format" "$file" double 1999 && same 1999 "$count"'
    check "$format, ReadData hangs: the call named" \
        grep -qx "tarvikd-read: ReadData has not returned: ending without StopDevice" "$tmp/err"
    check "$format, ReadData hangs: nothing beside FILE" only "$dir" "run.$format"
    unset TARVIK_DOUBLE_PACE LD_LIBRARY_PATH TARVIK_DOUBLE_LOG

    # A full disk: a tmpfs of 64 KiB in a mount namespace of the run's own,
    # the simulated library unpaced so that it fills at once.
    rm -rf "${dir:?}"/* "$tmp/status" "$tmp/kept"
    mkdir "$dir/full"
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare -m bash -c '
        mount -t tmpfs -o size=64k tmpfs "$1" || exit 1
        echo "an old run" >"$1/run.$2"
        TARVIKD_SIM_PACE=0 "$3" -c -f "$2" -o "$1/run.$2" 2>"$4/err"
        echo $? >"$4/status"
        cp "$1/run.$2" "$4/kept"' \
        - "$dir/full" "$format" "$reader" "$tmp" 2>"$tmp/mount"
    if [ ! -s "$tmp/status" ]; then
        check "$format, a full disk: no tmpfs to fill: $(head -c 300 "$tmp/mount")" false
    else
        check "$format, a full disk: exit status 1" same 1 "$(cat "$tmp/status")"
        check "$format, a full disk: the message names FILE and the reason" \
            grep -q "^tarvikd-read: $dir/full/run.$format: No space left on device" "$tmp/err"
        check "$format, a full disk: the old FILE kept" same "an old run" "$(cat "$tmp/kept")"
    fi
done
summary
