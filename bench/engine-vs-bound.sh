#!/usr/bin/env bash
# The engine's speed beside the filter-bank bound, both measured in the same minute on one core.
#
# The bound (../shared/bench/filterbank-bound.cpp: the detectors' and the processing path's filter work
# alone, software-pipelined) is built with g++ -O3 -mavx2 -mfma -ffp-contract=off: no fused multiply-adds,
# like the engine, whose SIMD lanes must stay bit for bit with the scalar detector. In each round every
# engine benchmark runs with the bound right before and right after it, all pinned to one core; the
# script prints the medians of the engine's figures and of their ratios to the bound beside them.
#
#   bash bench/engine-vs-bound.sh [rounds] [core]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
core=${2:-6}
bound_source=../shared/bench/filterbank-bound.cpp
[[ -f $bound_source ]] || { echo "no $bound_source" >&2; exit 1; }

bash scripts/build.sh qln_bench >/dev/null
mkdir -p build/bench
g++ -O3 -mavx2 -mfma -ffp-contract=off -o build/bench/filterbank-bound "$bound_source"

# One figure of the bound: the median of three short runs.
bound() {
    for _ in 1 2 3; do
        taskset -c "$core" build/bench/filterbank-bound | sed -n 's/.*-> \([0-9.]*\)x real time/\1/p'
    done | sort -n | sed -n 2p
}

benchmarks=(LevelerEngineDefault LevelerEngineDefault64 LevelerEngineSilence LevelerEngineCharacter
            LevelerEngineZone LevelerEngineLowLatency)
results=$(mktemp)
trap 'rm -f "$results"' EXIT
# The bound is taken right before and right after each benchmark, and the engine's figure is set against
# their mean: the machine's speed drifts by more than a factor of two within a minute when it is busy.
for ((r = 0; r < rounds; ++r)); do
    for name in "${benchmarks[@]}"; do
        before=$(bound)
        engine=$(taskset -c "$core" build/bench/qln_bench --benchmark_filter="^$name\$" --benchmark_min_time=0.3 \
                     --benchmark_format=csv 2>/dev/null | awk -F, '/^"LevelerEngine/ { print $NF }')
        after=$(bound)
        echo "$name $engine $before $after" >>"$results"
    done
done

python3 - "$results" <<'PY'
import collections, statistics, sys
engine, bound, ratio = collections.defaultdict(list), [], collections.defaultdict(list)
for line in open(sys.argv[1]):
    name, figure, before, after = line.split()
    mean = (float(before) + float(after)) / 2
    engine[name].append(float(figure))
    bound.append(mean)
    ratio[name].append(float(figure) / mean)
print(f"{'filter-bank bound':26s} median {statistics.median(bound):6.0f}x real time ({len(bound)} runs)")
for name, figures in engine.items():
    print(f"{name:26s} median {statistics.median(figures):6.0f}x real time, "
          f"{statistics.median(ratio[name]):.2f} of the bound beside it ({len(figures)} rounds)")
PY
