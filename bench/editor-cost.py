#!/usr/bin/env python3
"""The editor's added CPU before and after, side by side: runs two builds of qln_editor_cost alternately
under one virtual display each and prints, for every stretch, the median over the rounds of what the
editor adds (share of one core) and of the longest message-thread job.

    python3 bench/editor-cost.py BEFORE/bench/qln_editor_cost build/bench/qln_editor_cost --rounds 3
"""
import argparse
import re
import statistics
import subprocess

LINE = re.compile(r"^\s*(\d+) %\s+(.+?)\s+process ([\d.]+)(?:\s+editor adds (-?[\d.]+))?\s+longest job ([\d.]+) ms")


def run(binary, seconds):
    out = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 2560x2048x24", binary, str(seconds)],
                         capture_output=True, text=True, check=True).stdout
    figures = {}
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            percent, what, process, adds, longest = m.groups()
            figures[(int(percent), what)] = (float(adds) if adds else float(process), float(longest))
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()

    runs = {"before": [], "after": []}
    for _ in range(args.rounds):
        runs["before"].append(run(args.before, args.seconds))
        runs["after"].append(run(args.after, args.seconds))

    keys = list(runs["after"][0].keys())
    print(f"{'size':>5}  {'stretch':<16} {'before':>8} {'after':>8}   {'longest job before':>18} {'after':>8}")
    for key in keys:
        def median(which, index):
            return statistics.median(r[key][index] for r in runs[which] if key in r)
        print(f"{key[0]:>4} %  {key[1]:<16} {median('before', 0):8.3f} {median('after', 0):8.3f}   "
              f"{median('before', 1):15.1f} ms {median('after', 1):5.1f} ms")


if __name__ == "__main__":
    main()
