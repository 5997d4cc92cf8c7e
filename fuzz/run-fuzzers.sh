#!/bin/sh
# Runs every fuzz target of a RELAYON_FUZZ build for SECONDS each, starting
# from its committed corpus; new inputs go to a scratch corpus in the build
# folder, crashes to <build>/fuzz/crashes/<target>/. With SECONDS 0 each
# corpus is only replayed. Exits non-zero when a target failed.
#
#   fuzz/run-fuzzers.sh build-fuzz 60
set -u
build=${1:?build folder}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for corpus in "$here"/corpus/*/; do
    name=$(basename "$corpus")
    fuzzer="$build/fuzz/fuzz_$name"
    if [ ! -x "$fuzzer" ]; then
        echo "fuzz_$name: not built" >&2
        status=1
        continue
    fi
    if [ "$seconds" -eq 0 ]; then
        "$fuzzer" -runs=0 "$corpus" >"$build/fuzz/fuzz_$name.log" 2>&1
    else
        scratch="$build/fuzz/scratch/$name"
        crashes="$build/fuzz/crashes/$name"
        mkdir -p "$scratch" "$crashes"
        "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$crashes/" "$scratch" "$corpus" >"$build/fuzz/fuzz_$name.log" 2>&1
    fi
    rc=$?
    echo "fuzz_$name: exit $rc ($(grep -c . "$build/fuzz/fuzz_$name.log") log lines, $build/fuzz/fuzz_$name.log)"
    if [ $rc -ne 0 ]; then
        tail -n 30 "$build/fuzz/fuzz_$name.log" >&2
        status=1
    fi
done
exit $status
