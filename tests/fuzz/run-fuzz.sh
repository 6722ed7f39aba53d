#!/usr/bin/env bash
# Runs the mutation loop over the readers of outside documents under AddressSanitizer and UBSan, in its own
# build folder (build-sanitize): first the readers' hostile-input tests, then each target in turn.
#
# usage: tests/fuzz/run-fuzz.sh [iterations] [seed] [seconds] [targets...]
#   iterations 0 runs each target for `seconds` (the payload target counts archives only: then 20000);
#   targets default to all of them. Each target is its own process, so several runs may go side by side
#   (one core each), e.g. under nice.
set -euo pipefail
cd "$(dirname "$0")/../.."

iterations="${1:-100000}"
seed="${2:-1}"
seconds="${3:-0}"
shift $(( $# < 3 ? $# : 3 ))
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then targets=(state preset record registry updates manifest payload); fi

if [[ "${QLN_FUZZ_SKIP_BUILD:-0}" != 1 ]]; then
    bash scripts/install-deps.sh
    if [[ ! -f build-sanitize/CMakeCache.txt ]]; then
        cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLN_SANITIZERS="address;undefined" \
            -DQLN_BUILD_BENCHMARKS=OFF
    fi
    cmake --build build-sanitize --parallel "${QLN_FUZZ_JOBS:-$(nproc)}" --target qln-fuzz qln-fuzz-payload qln_platform_tests qln_processor_tests
fi

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if [[ "${QLN_FUZZ_SKIP_TESTS:-0}" != 1 ]]; then
    ./build-sanitize/tests/platform/qln_platform_tests --gtest_filter='XmlReader*:JsonReader*:NumberReading*'
    ./build-sanitize/tests/processor/qln_processor_tests --gtest_filter='*Hostile*:*ByteOrderMark*:*Damaged*:*OverFull*:*Awkward*'
fi
for target in "${targets[@]}"; do
    if [[ "$target" == payload ]]; then
        archives="$iterations"
        if [[ "$archives" == 0 ]]; then archives=20000; fi
        ./build-sanitize/tests/fuzz/qln-fuzz-payload "$archives" "$seed"
    else
        ./build-sanitize/tests/fuzz/qln-fuzz "$target" "$iterations" "$seed" "$seconds"
    fi
done
