#!/usr/bin/env python3
"""The enclosure on MPI ranks (scripts/bench --dist; docs/distributed.md, "Performance").

Prints, on this machine: the time of R ranks x T threads with R*T fixed (1x15, 3x5, 5x3 by
default) against 1xR*T, rounds of the three interleaved so that the machine's load falls on all
alike; the bytes exchanged per cell task; where the time of the whole search goes at a few
bases (the cells, which spread over the ranks, and what rank 0 does alone); the search over the
residue of the maximiser alone at a = 32 and at a = 64; the whole search at a = 64 for a budget;
and from their phases a projection on 1, 8 and 64 machines of this kind; the intervals of
a = 32 to ten significant digits. A benchmark, not a test: its figures are this machine's, under
its load.
"""
import argparse
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def run(args, quorvex, mpirun, ranks, threads, extra, directory, name, codes=(0,)):
    record = os.path.join(directory, name + ".json")
    command = [quorvex, "--enclose", "--threads", str(threads), "--json", record] + extra
    if ranks > 1:
        command = [mpirun, "--oversubscribe", "--mca", "btl", "self,vader", "-n", str(ranks)] + (
            ["--allow-run-as-root"] if os.geteuid() == 0 else []) + command
    start = time.monotonic()
    done = subprocess.run(command, input=b"1\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    if done.returncode not in codes:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode()))
    with open(record) as f:
        data = json.load(f)
    lines = [l for l in done.stdout.decode().splitlines() if l.startswith(("Q_D in", "Q_E in"))]
    return data, wall, lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--mpirun", default="mpirun")
    parser.add_argument("--cores", type=int, default=15)
    parser.add_argument("--table-base", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cost-bases", default="16,24,32")
    parser.add_argument("--relative-tolerance", default="1e-10")
    parser.add_argument("--residue-base", type=int, default=64)
    parser.add_argument("--residue", default="62")
    parser.add_argument("--whole-seconds", default="3000",
                        help="the budget of the whole search at --residue-base")
    args = parser.parse_args()
    quorvex = os.path.join(args.build, "app", "quorvex")
    residue_bench = os.path.join(args.build, "bench", "quorvex-residue-bench")
    directory = tempfile.mkdtemp(prefix="quorvex-dist-bench-")
    cores = args.cores
    shapes = [(1, cores)] + [(r, cores // r) for r in (3, 5) if cores % r == 0]
    tolerance = ["--tolerance", "1e-300", "--relative-tolerance", args.relative_tolerance]

    print("Ranks x threads at a = %d, relative tolerance %s (%d rounds, interleaved; wall s):"
          % (args.table_base, args.relative_tolerance, args.rounds))
    times = {shape: [] for shape in shapes}
    traffic = None
    results = {}
    for k in range(args.rounds):
        for ranks, threads in shapes:
            data, wall, lines = run(args, quorvex, args.mpirun, ranks, threads,
                                    ["--base", str(args.table_base)] + tolerance, directory,
                                    "table")
            times[(ranks, threads)].append(wall)
            results.setdefault((ranks, threads), lines)
            if ranks > 1 and traffic is None:
                traffic = data["distribution"]
    base_time = statistics.median(times[shapes[0]])
    print("| ranks x threads | runs (s) | median (s) | against 1 x %d |" % cores)
    print("|---|---|---|---|")
    for shape in shapes:
        median = statistics.median(times[shape])
        print("| %d x %d | %s | %.2f | %.3f |" % (shape[0], shape[1],
              ", ".join("%.2f" % t for t in times[shape]), median, median / base_time))
    same = all(results[s] == results[shapes[0]] for s in shapes)
    print("Same intervals printed on every shape: %s" % ("yes" if same else "NO"))

    tasks = traffic["tasks_sent"]
    print("\nBytes per cell task (a = %d, %d ranks): %.0f to the worker, %.0f back, %.0f in all; "
          "cells by rank %s" % (args.table_base, len(traffic["cells_by_rank"]),
                                traffic["bytes_sent"] / tasks, traffic["bytes_received"] / tasks,
                                (traffic["bytes_sent"] + traffic["bytes_received"]) / tasks,
                                traffic["cells_by_rank"]))

    print("\nCosts on 1 x %d (thread-seconds per cell and per leaf; serial seconds of rank 0):"
          % cores)
    print("| a | s | cells | leaves | per cell | per leaf | guide | witness | Q_D | Q_E |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    measured = {}
    for a in [int(b) for b in args.cost_bases.split(",")]:
        data, wall, lines = run(args, quorvex, args.mpirun, 1, cores,
                                ["--base", str(a)] + tolerance, directory, "cost")
        d = data["distribution"]
        ph = d["phase_seconds"]
        m = {"wall": wall, "cells": d["cells"], "leaves": d["intervals"],
             "cell": ph["cells"] * cores / d["cells"], "leaf": ph["leaves"] * cores / d["intervals"],
             "guide": ph["guide"], "witness": ph["witness"], "lines": lines}
        measured[a] = m
        print("| %d | %.1f | %d | %d | %.3g | %.3g | %.2f | %.2f | %s | %s |" % (
            a, wall, m["cells"], m["leaves"], m["cell"], m["leaf"], m["guide"], m["witness"],
            lines[0][7:lines[0].index(";")], lines[1][7:lines[1].index(";")]))
    if 32 not in measured:
        return
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    print("Largest memory of these runs (a = 32, rank 0 holds every cell): %.0f MB" % rss)

    # The search over the one residue of the maximiser, at a = 32 beside the whole search, and
    # at a = 64: the whole search at a = 64 is that residue's scaled by the ratios at a = 32.
    def residue(a, q):
        done = subprocess.run([residue_bench, "--base", str(a), "--residues", str(q), "--threads",
                               str(cores), "--relative-tolerance", args.relative_tolerance],
                              stdout=subprocess.PIPE, check=True)
        text = done.stdout.decode()
        m = re.search(r"guide ([0-9.]+), cells ([0-9.]+), leaves ([0-9.]+), witness ([0-9.]+); "
                      r"cells ([0-9]+), boxes ([0-9]+), leaves ([0-9]+)", text)
        return text, {"guide": float(m.group(1)), "cellwall": float(m.group(2)),
                      "leafwall": float(m.group(3)), "witness": float(m.group(4)),
                      "cells": int(m.group(5)), "leaves": int(m.group(7))}

    whole = measured[32]
    whole["cellwall"] = whole["cell"] * whole["cells"] / cores
    whole["leafwall"] = whole["leaf"] * whole["leaves"] / cores
    q32 = int(whole["lines"][0].split("at q = ")[1].split(",")[0])
    text32, one32 = residue(32, q32)
    print("\nOne residue at a = 32 (q = %d, the witness's), against the whole search:" % q32)
    print("| | cells | leaves | cells s | leaves s | guide s | witness s |")
    print("|---|---|---|---|---|---|---|")
    for name, m in (("q = %d alone" % q32, one32), ("whole search", whole)):
        print("| %s | %d | %d | %.1f | %.1f | %.2f | %.2f |" % (
            name, m["cells"], m["leaves"], m["cellwall"], m["leafwall"], m["guide"],
            m["witness"]))

    print("\nOne residue at a = %d (quorvex-residue-bench --residues %s):" % (
        args.residue_base, args.residue))
    text64, one64 = residue(args.residue_base, int(args.residue))
    print(text64.rstrip())

    # The whole search at the large base for a budget: where its time goes, and its interval.
    data, wall, lines = run(args, quorvex, args.mpirun, 1, cores,
                            ["--base", str(args.residue_base), "--max-seconds",
                             str(args.whole_seconds)] + tolerance, directory, "whole", codes=(0, 3))
    d = data["distribution"]
    ph = d["phase_seconds"]
    big = {"cellwall": ph["cells"], "leafwall": ph["leaves"], "guide": ph["guide"],
           "witness": ph["witness"], "cells": d["cells"], "leaves": d["intervals"]}
    print("\nThe whole search at a = %d for %s s on 1 x %d (%s): cells %d, leaves %d; "
          "cells %.0f s, leaves %.0f s, guide %.1f s, witnesses %.0f s" % (
              args.residue_base, args.whole_seconds, cores, data["enclosures"]["end"],
              big["cells"], big["leaves"], big["cellwall"], big["leafwall"], big["guide"],
              big["witness"]))
    for line in lines:
        print("  " + line)

    def projection(parts, machines):
        # The cells spread over every thread of every machine; rank 0 bounds the leaves on its
        # own threads and runs the guide and the witnesses. Communication is left out: some
        # hundreds of bytes per cell of milliseconds (above).
        return parts["cellwall"] / machines + parts["leafwall"] + parts["guide"] + parts["witness"]

    print("\nProjection, %d threads a machine, one rank each (s): a = 32 the whole search to a "
          "relative %s; a = %d the work of the budgeted whole search above:" % (
              cores, args.relative_tolerance, args.residue_base))
    print("| a | cells on 1 machine | rank 0 alone | 1 machine | 8 machines | 64 machines |")
    print("|---|---|---|---|---|---|")
    for a, parts in ((32, whole), (args.residue_base, big)):
        alone = parts["leafwall"] + parts["guide"] + parts["witness"]
        print("| %d | %.0f | %.0f | %s |" % (a, parts["cellwall"], alone, " | ".join(
            "%.0f" % projection(parts, m) for m in (1, 8, 64))))

    print("\na = 32, relative tolerance %s, on 1 x %d in %.1f s:" % (
        args.relative_tolerance, cores, whole["wall"]))
    for line in whole["lines"]:
        print("  " + line)


if __name__ == "__main__":
    main()
