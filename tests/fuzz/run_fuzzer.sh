#!/bin/sh
# Builds the value reader's fuzzer with clang and runs it for a bounded time
# (seconds, default 60) from the seed corpus. Exits non-zero on any finding;
# the input that caused it is left in build-fuzz/artifacts/.
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"

CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DNORVI_FUZZ=ON -DNORVI_TESTS=OFF \
  -DNORVI_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_value_reader -j"$(nproc)"

# New inputs go to a scratch corpus; the seeds in the tree stay as they are.
work="$build/corpus"
mkdir -p "$work" "$build/artifacts"
cd "$build"
./tests/fuzz/fuzz_value_reader -max_total_time="$seconds" -timeout=10 -max_len=4200 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$work" "$root/tests/fuzz/corpus"
