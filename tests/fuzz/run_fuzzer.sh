#!/bin/sh
# Builds the input reader's fuzzers with clang and runs each for a bounded
# time (seconds in all, default 60, shared between them) from the seed
# corpus. Exits non-zero on any finding; the input that caused it is left in
# build-fuzz/artifacts/.
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"

CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DNORVI_FUZZ=ON -DNORVI_TESTS=OFF \
  -DNORVI_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_value_reader fuzz_value_conversion -j"$(nproc)"

mkdir -p "$build/artifacts"
cd "$build"
for target in fuzz_value_reader fuzz_value_conversion; do
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  work="$build/corpus-$target"
  mkdir -p "$work"
  ./tests/fuzz/$target -max_total_time=$((seconds / 2)) -timeout=10 -max_len=4200 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$work" "$root/tests/fuzz/corpus"
done
