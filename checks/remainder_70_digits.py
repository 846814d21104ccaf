"""The remainder terms of --certified runs against a 70-digit evaluation of their definition.

For each of a few small grids, runs `quorvex --certified --grid MG,MB,MY --json FILE` (the
default base a = 5) and evaluates drem = 28 r_D and erem = 142 r_E (docs/certified-remainder.md,
§4) twice, in mpmath's interval arithmetic at 70 digits:
  - the word sum (4.1): over the 27 words m in {g, b, y}^3, the Leibniz bound B_m of (3.2) from
    the factor bounds (3.1), times h_g^ng h_b^nb h_y^ny, over 3!;
  - the closed form (4.2) at a = 5, a^3 = 125 and a^{3-L} = 5^{3-L}:
    (2 pi)^3/6 [sum_L C(3, L) s_L s_{3-L} h_y^L K^{3-L} + 125 h_y^3] for
    D, (2 pi)^3/6 sum_L C(3, L) s_L 5^{3-L} h_y^L K^{3-L} for E, K = h_g + (1 - 1/rho) h_b +
    h_y/rho.
The two intervals must overlap (the forms agree), and the record's enclosure [lower, upper] must
hold both. Run: /usr/bin/python3 checks/remainder_70_digits.py; with --record F it checks the
record of a certified run of one's own at a = 5 instead.
"""
import itertools
import json
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

from mpmath import iv

from _support import binary, ends, load_json, user_files

iv.dps = 70
GRIDS = [(8, 8, 8), (30, 20, 12), (121, 77, 43)]
D_BLOCKS, E_BLOCKS = 28, 142  # blocks 0..27 and 0..141


def constants(grid):
    mg, mb, my = grid
    inv_rho = 2 / (5 + iv.sqrt(29))
    h = {"g": iv.mpf(1) / mg, "b": iv.mpf(1) / mb, "y": iv.mpf(1) / (5 * my)}
    gradient = [{"g": iv.mpf(0), "b": iv.mpf(0), "y": iv.mpf(1)},  # level 0: theta0 = y + q/5
                {"g": iv.mpf(1), "b": 1 - inv_rho, "y": inv_rho}]  # level 1
    return inv_rho, h, gradient, 2 * iv.pi


def word_sum(grid, of_d):
    """blocks * (1/3!) sum over the 27 words of B_m h^m, B_m from the Leibniz rule."""
    _, h, gradient, two_pi = constants(grid)

    def d_factor(level, word):  # (3.1): sum_k prod over the word of 2 pi k c_z
        total = iv.mpf(0)
        for k in range(5):
            term = iv.mpf(1)
            for z in word:
                term *= two_pi * k * gradient[level][z]
            total += term
        return total

    def e_factor(level, word):  # (3.1): prod over the word of 2 pi 5 c_z
        term = iv.mpf(1)
        for z in word:
            term *= two_pi * 5 * gradient[level][z]
        return term

    total = iv.mpf(0)
    for word in itertools.product("gby", repeat=3):
        bound = e_factor(0, word) if of_d else iv.mpf(0)  # D = Di_0 Di_1 + Ei_0, E = Di_0 Ei_1
        for mask in range(8):  # the split: positions in mask go to Di_0
            first = [z for i, z in enumerate(word) if mask >> i & 1]
            second = [z for i, z in enumerate(word) if not mask >> i & 1]
            level1 = d_factor(1, second) if of_d else e_factor(1, second)
            bound += d_factor(0, first) * level1
        step = iv.mpf(1)
        for z in word:
            step *= h[z]
        total += bound * step
    return (D_BLOCKS if of_d else E_BLOCKS) * total / 6


def closed_form(grid, of_d):
    inv_rho, h, _, two_pi = constants(grid)
    k = h["g"] + (1 - inv_rho) * h["b"] + h["y"] * inv_rho
    s = [5, 10, 30, 100]  # s_L = sum_{k=0..4} k^L
    binomial = [1, 3, 3, 1]
    total = iv.mpf(0)
    for L in range(4):
        level1 = s[3 - L] if of_d else 5 ** (3 - L)
        total += binomial[L] * s[L] * level1 * h["y"] ** L * k ** (3 - L)
    if of_d:
        total += 125 * h["y"] ** 3
    return (D_BLOCKS if of_d else E_BLOCKS) * two_pi ** 3 / 6 * total


def check_record(record, text):
    """The record's enclosures of drem and erem against both forms for its grid; the number of
    failures."""
    grid = tuple(record["run"]["grid"][k] for k in ("mg", "mb", "my"))
    failures = 0
    for name, of_d in (("drem", True), ("erem", False)):
        recorded = record["remainder"][name]
        lower = Fraction(recorded["lower"]["exact"])
        upper = Fraction(recorded["upper"]["exact"])
        words, closed = word_sum(grid, of_d), closed_form(grid, of_d)
        (w0, w1), (c0, c1) = ends(words), ends(closed)
        problems = []
        if w1 < c0 or c1 < w0:
            problems.append(f"the word sum {words} and the closed form {closed} differ")
        if not lower <= min(w0, c0) or not max(w1, c1) <= upper:
            problems.append(f"[{recorded['lower']['exact']}, {recorded['upper']['exact']}]"
                            f" does not hold {closed}")
        status = "FAILED: " + "; ".join(problems) if problems else "holds"
        print(f"{text}: {name} = {iv.nstr(closed, 40)} in the record's enclosure: {status}")
        failures += bool(problems)
    return failures


def main(argv):
    _, args = user_files(argv, "The remainder terms of --certified runs (a = 5) against a 70-digit "
                         "evaluation: of short runs at a few grids, or of the given record.",
                         [("--record", "the record (--json) of a --certified run at a = 5 to "
                                       "check instead of running the tool")])
    if args.record:
        record = load_json(args.record)
        if record is None:
            return 2
        run = record.get("run", {})
        if run.get("mode") != "certified" or run.get("parameters", {}).get("a") != 5:
            print(f"{args.record}: the check is written for --certified runs at a = 5, not "
                  f"mode {run.get('mode')} at a = {run.get('parameters', {}).get('a')}")
            return 2
        return 1 if check_record(record, args.record) else 0
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for grid in GRIDS:
            path = os.path.join(scratch, "run.json")
            text = ",".join(str(steps) for steps in grid)
            run = subprocess.run([binary(), "--certified", "--grid", text, "--threads", "2",
                                  "--json", path], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True)
            if run.returncode != 0:
                print(f"grid {text}: quorvex exited with {run.returncode}: {run.stderr}")
                return 1
            with open(path) as file:
                failures += check_record(json.load(file), f"grid {text}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
