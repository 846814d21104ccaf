#!/usr/bin/env python3
"""The enclosure on MPI ranks (scripts/bench --dist; docs/distributed.md, "Performance").

Prints, on this machine: the time of R ranks x T threads with R*T fixed (1x15, 3x5, 5x3 by
default) against 1xR*T, rounds of the three interleaved so that the machine's load falls on all
alike; the bytes exchanged per cell task; the costs per cell and per leaf measured at three
bases, fitted over the bases, and from them a projection of a = 32 and a = 64 on 1, 8 and 64
machines of this kind; the intervals of a = 32 to ten significant digits; and the search over one
residue at a = 64. A benchmark, not a test: its figures are this machine's, under its load.
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(args, quorvex, mpirun, ranks, threads, extra, directory, name):
    record = os.path.join(directory, name + ".json")
    command = [quorvex, "--enclose", "--threads", str(threads), "--json", record] + extra
    if ranks > 1:
        command = [mpirun, "--oversubscribe", "--mca", "btl", "self,vader", "-n", str(ranks)] + (
            ["--allow-run-as-root"] if os.geteuid() == 0 else []) + command
    start = time.monotonic()
    done = subprocess.run(command, input=b"1\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode()))
    with open(record) as f:
        data = json.load(f)
    lines = [l for l in done.stdout.decode().splitlines() if l.startswith(("Q_D in", "Q_E in"))]
    return data, wall, lines


def fit(points):
    """Least squares of log y on log a: the exponent and the factor."""
    xs = [math.log(a) for a, _ in points]
    ys = [math.log(y) for _, y in points]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    p = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    return p, math.exp(my - p * mx)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--mpirun", default="mpirun")
    parser.add_argument("--cores", type=int, default=15)
    parser.add_argument("--table-base", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--fit-bases", default="16,24,32")
    parser.add_argument("--relative-tolerance", default="1e-10")
    parser.add_argument("--residue-base", type=int, default=64)
    parser.add_argument("--residue", default="62")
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
    for a in [int(b) for b in args.fit_bases.split(",")]:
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
    bases = sorted(measured)
    fits = {key: fit([(a, measured[a][key]) for a in bases])
            for key in ("cells", "leaves", "cell", "leaf", "guide", "witness")}
    print("Fitted over a = %s: %s" % (args.fit_bases, ", ".join(
        "%s ~ a^%.2f" % (key, fits[key][0]) for key in fits)))

    def model(a, machines):
        value = {key: (measured[a][key] if a in measured else fits[key][1] * a ** fits[key][0])
                 for key in fits}
        # Rank 0 bounds the leaves on its own threads, runs the guide and the witnesses; the
        # cells spread over every thread of every machine.
        return (value["cells"] * value["cell"] / (cores * machines) +
                value["leaves"] * value["leaf"] / cores + value["guide"] + value["witness"])

    print("\nProjection (%d threads a machine, relative tolerance %s; communication left out: "
          "see the bytes above):" % (cores, args.relative_tolerance))
    print("| a | 1 machine | 8 machines | 64 machines |")
    print("|---|---|---|---|")
    for a in (32, 64):
        print("| %d | %s |" % (a, " | ".join("%.0f s" % model(a, m) for m in (1, 8, 64))))

    if 32 in measured:
        print("\na = 32, relative tolerance %s, on 1 x %d in %.1f s:" % (
            args.relative_tolerance, cores, measured[32]["wall"]))
        for line in measured[32]["lines"]:
            print("  " + line)

    print("\nOne residue at a = %d (quorvex-residue-bench --residues %s):" % (
        args.residue_base, args.residue))
    sys.stdout.flush()
    subprocess.run([residue_bench, "--base", str(args.residue_base), "--residues", args.residue,
                    "--threads", str(cores), "--relative-tolerance", args.relative_tolerance],
                   check=True)


if __name__ == "__main__":
    main()
