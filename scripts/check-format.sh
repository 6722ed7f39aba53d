#!/usr/bin/env bash
# Checks that every C++ file of ours is laid out as .clang-format says, printing what differs; with
# --fix, lays them out instead. Debian 12's formatter (14) is the one the tree is checked with: another
# version can break lines differently.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" > /dev/null; then
    echo "$formatter is missing: run scripts/install-deps.sh" >&2
    exit 1
fi

mapfile -t files < <(find bench cmake editor engine platform processor setup tests tools ui update vst3 \
    -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [[ ${1:-} == --fix ]]; then
    "$formatter" -i "${files[@]}"
else
    "$formatter" --dry-run -Werror "${files[@]}"
    echo "${#files[@]} files laid out as .clang-format says"
fi
