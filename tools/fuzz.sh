#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while from its
# seeds.
#
#   tools/fuzz.sh [seconds]      (default 60 a target)
#
# Build directory $FUZZ_BUILD (default build-fuzz), $JOBS jobs, CMake
# generator $GENERATOR; WERROR=ON makes warnings errors. The seeds in tests/fuzz/corpus/<target without
# "_fuzz">/ are only read: new inputs go to $FUZZ_BUILD/corpus/<target>/, a
# failing input to $FUZZ_BUILD/artifacts/. Exits 1 when a target found a fault.
set -e
cd "$(dirname "$0")/.."
top=$(pwd)
seconds=${1:-60}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-$(nproc)}
if [ -z "$GENERATOR" ]; then
    if command -v ninja >/dev/null 2>&1; then GENERATOR=Ninja; else GENERATOR="Unix Makefiles"; fi
fi

sh tools/install-deps.sh fuzz
werror=${WERROR:-OFF}
test -f "$build/CMakeCache.txt" || cmake -S . -B "$build" -G "$GENERATOR" \
    -DCMAKE_CXX_COMPILER=clang++ -DQUILLANE_FUZZ=ON -DQUILLANE_TESTS=OFF -DQUILLANE_WERROR="$werror"
grep -q "^QUILLANE_WERROR:BOOL=$werror\$" "$build/CMakeCache.txt" ||
    cmake "$build" -DQUILLANE_WERROR="$werror" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets

failed=""
mkdir -p "$build/artifacts"
for source in tests/fuzz/*_fuzz.cpp; do
    t=$(basename "$source" .cpp)
    mkdir -p "$build/corpus/$t"
    echo "fuzzing $t for $seconds s"
    if ! "$top/$build/$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$top/$build/artifacts/$t-" \
        "$top/$build/corpus/$t" "$top/tests/fuzz/corpus/${t%_fuzz}" >"$build/$t.log" 2>&1; then
        failed="$failed $t"
        tail -40 "$build/$t.log"
    fi
    grep -E '^stat::number_of_executed_units' "$build/$t.log" || true
done
if [ -n "$failed" ]; then
    echo "fuzzing found faults in:$failed (inputs in $build/artifacts/)"
    exit 1
fi
