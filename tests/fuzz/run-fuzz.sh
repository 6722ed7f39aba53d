#!/usr/bin/env bash
# Runs the state and preset readers' mutation loop under AddressSanitizer and UBSan, in its own build
# folder (build-sanitize). usage: tests/fuzz/run-fuzz.sh [iterations] [seed]
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
if [[ ! -f build-sanitize/CMakeCache.txt ]]; then
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLN_SANITIZERS="address;undefined" \
        -DQLN_BUILD_BENCHMARKS=OFF
fi
cmake --build build-sanitize --parallel "$(nproc)" --target qln-fuzz-state qln_processor_tests
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
./build-sanitize/tests/processor/qln_processor_tests --gtest_filter='*Hostile*:*ByteOrderMark*:XmlLimits*:*Damaged*'
./build-sanitize/tests/fuzz/qln-fuzz-state "${1:-100000}" "${2:-1}"
cmake --build build-sanitize --parallel "$(nproc)" --target qln-fuzz-payload && ./build-sanitize/tests/fuzz/qln-fuzz-payload "${1:-100000}" "${2:-1}"
