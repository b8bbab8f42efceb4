#!/usr/bin/env bash
# SessionReader under libFuzzer for a fixed time, seeded with session files
# of ours, sigrok-cli's and a hostile one (corpus/). clang builds it: the
# fuzzer's runtime is clang's. Fails when clang or the runtime is missing,
# on any finding (unsigned arithmetic that wraps is one here), and when
# libFuzzer does not say how many inputs it ran.
#   fuzz_session_reader.sh SOURCE_DIR WORK_DIR SECONDS
set -uo pipefail
source=$1
work=$2
seconds=$3

for tool in clang++ pkg-config; do
    if ! command -v "$tool" >/dev/null; then
        echo "not ok - not installed: $tool (Debian: clang, libclang-rt-14-dev)"
        exit 1
    fi
done
mkdir -p "$work"
fuzzer=$work/fuzz_session_reader
# shellcheck disable=SC2046 # pkg-config's words are separate flags
if ! clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined,unsigned-integer-overflow \
    -fsanitize-ignorelist="$source/tests/fuzz/ignore.txt" -fno-sanitize-recover=all -I"$source/io" -I"$source/device" \
    "$source/tests/fuzz/fuzz_session_reader.cpp" "$source/io/SessionReader.cpp" \
    "$source/io/OutputFile.cpp" $(pkg-config --cflags --libs libzip) -o "$fuzzer" 2>"$work/build.log"; then
    echo "not ok - the fuzzer did not build (is libclang-rt-14-dev installed?):"
    head -n 20 "$work/build.log"
    exit 1
fi

# What it finds new goes to a corpus of its own; the seeds stay as they are.
rm -rf "$work/corpus" "$work/finds"
mkdir -p "$work/corpus" "$work/finds"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/finds/" "$work/corpus" "$source/tests/fuzz/corpus" >"$work/log" 2>&1
status=$?
runs=$(grep -oE '^Done [0-9]+ runs' "$work/log" | grep -oE '[0-9]+')
if [ "$status" != 0 ] || [ -z "$runs" ]; then
    echo "not ok - libFuzzer ended with status $status, finds in $work/finds:"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$work/log" | head -n 20
    tail -n 30 "$work/log"
    exit 1
fi
echo "ok - $runs inputs in ${seconds} s, nothing found ($(ls "$work/corpus" | wc -l) new in its corpus)"
