#!/usr/bin/env bash
# Fuzzes one target: scripts/fuzz.sh TARGET [SECONDS] (default 600).
# Targets: dbf dbt ntx delim raw expr conv (tests/fuzz/targets.h). Builds the
# libFuzzer programs with clang in build/fuzz, starts from the committed corpus
# tests/fuzz/corpus/TARGET/ plus what earlier runs found (build/fuzz/work/TARGET/),
# and writes any crashing or hanging input to build/fuzz/findings/TARGET/. A
# finding is fixed, then copied into the committed corpus as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-600}

source scripts/install_packages.sh
install_packages "${build_packages[@]}" clang libclang-rt-14-dev

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTALVOR_FUZZ=ON -DTALVOR_BENCH=OFF >/dev/null
cmake --build build/fuzz --target "fuzz-$target"

work=build/fuzz/work/$target
findings=build/fuzz/findings/$target
mkdir -p "$work" "$findings"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 nice -n 19 "build/fuzz/tests/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$target"
