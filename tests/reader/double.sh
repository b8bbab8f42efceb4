# The recording double in the driver's place for what runs after
# `use_double`, logging its calls to $log; and the call order every run of
# tarvikd-read must leave. Sourced, with $double the double's directory.
use_double() { # use_double LOG
    log=$1
    export LD_LIBRARY_PATH="$double${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" TARVIK_DOUBLE_LOG=$log
}

stopped_once() { # StartDevice first, StopDevice last and once, ReadData between
    if [ "$(head -n1 "$log")" = StartDevice ] && [ "$(tail -n1 "$log")" = StopDevice ] &&
        [ "$(sed '1d;$d' "$log" | sort -u)" = ReadData ]; then
        return 0
    fi
    echo "  calls: $(head -n2 "$log" | tr '\n' ' ')... $(tail -n2 "$log" | tr '\n' ' ')"
    return 1
}
