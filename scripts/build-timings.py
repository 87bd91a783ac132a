#!/usr/bin/env python3
"""What the last build of a tree cost, from its .ninja_log.

    scripts/build-timings.py [BUILD_DIR] [--top N]

Prints the sum of the steps' durations (each compile runs on one core, so this is close to the build's CPU-seconds;
a link by mold uses several cores and counts once), that sum by kind of step, and the N slowest steps (default 10).
Only the newest run of each output counts, so a tree built in several goes reports what its files cost last.
"""
import argparse
import os
import sys


def kind(output):
    name = os.path.basename(output)
    if name.endswith(".gch") or name.endswith(".pch"):
        return "precompiled headers"
    if name.endswith(".o"):
        return "compiles"
    if "_autogen" in output or "/CMakeFiles/" in output or output.startswith("CMakeFiles/"):
        return "other steps"
    if name.endswith(".a") or name.endswith(".so") or "." not in name or name.endswith(".bin"):
        return "links and archives"
    return "other steps"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--top", type=int, default=10)
    args = parser.parse_args()
    log = os.path.join(args.build, ".ninja_log")
    try:
        lines = open(log, encoding="utf-8", errors="replace").read().splitlines()
    except OSError as error:
        print(f"build-timings: cannot read {log}: {error.strerror}", file=sys.stderr)
        return 2
    runs = {}
    for line in lines:
        if line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 4:
            continue
        try:
            start, end = int(fields[0]), int(fields[1])
        except ValueError:
            continue
        # A later line for the same output replaces the earlier one.
        runs[fields[3]] = (start, end, fields[4] if len(fields) > 4 else "")
    # A step with several outputs (a test program and the list of its tests, written right after it links) has a
    # line for each, with one start, end and command: it counts once, under the output it names first.
    steps = {}
    seen = set()
    for output, (start, end, command) in runs.items():
        if (start, end, command) in seen:
            continue
        seen.add((start, end, command))
        steps[output] = (end - start) / 1000.0
    if not steps:
        print(f"build-timings: {log} names no build steps", file=sys.stderr)
        return 2
    total = sum(steps.values())
    print(f"{len(steps)} steps, {total:.0f} s in all (about the build's CPU-seconds)")
    by_kind = {}
    for output, seconds in steps.items():
        k = kind(output)
        count, sum_ = by_kind.get(k, (0, 0.0))
        by_kind[k] = (count + 1, sum_ + seconds)
    for k, (count, seconds) in sorted(by_kind.items(), key=lambda item: -item[1][1]):
        print(f"  {k:20} {count:5} steps {seconds:8.0f} s")
    print(f"the {min(args.top, len(steps))} slowest steps:")
    for output, seconds in sorted(steps.items(), key=lambda item: -item[1])[: args.top]:
        print(f"  {seconds:7.1f} s  {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
