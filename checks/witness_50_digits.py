"""The witness of an --enclose run against a 50-digit evaluation of |D| and |E|, at the bases
a = 5 (the default) and a = 3.

Runs a short `quorvex --enclose --base A --witness FILE --json RECORD` and re-evaluates, in
mpmath's interval arithmetic at 50 digits and from the definitions alone,
    D = P(theta0) P(theta1) + e(a theta0),  E = P(theta0) e(a theta1),
    P(t) = sum_{k=0..a-1} e(k t),  theta0 = y + q/a,  theta1 = g + (1 - 1/rho) b + y/rho - q,
    rho = (a + sqrt(a^2 + 4))/2,
at the witness points: (q, g, b) and one y per block for Q_D, q and one y per block for Q_E.
Every number of the witness file is the exact decimal of the double used. It checks that there
is one y for each block of the base (floor(rho^2 + 1) + 1 for D, floor(rho^3 + 1) + 1 for E),
that each y lies in its block [n/a, (n+1)/a], that the sum of |D| (of |E|) over the blocks is at
least the lower end printed in the report and the one in the record, and at most the upper ends
(a sum above an upper end would refute it). Run: /usr/bin/python3 checks/witness_50_digits.py;
with --witness F [--record F] it checks those files of a run of one's own instead.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

from mpmath import iv

from _support import binary, ends, load_json, user_files

iv.dps = 50


def e(x):
    return iv.mpc(iv.cos(2 * iv.pi * x), iv.sin(2 * iv.pi * x))


def p(a, t):
    return sum((e(k * t) for k in range(a)), iv.mpc(0))


def rho(a):
    return (a + iv.sqrt(a * a + 4)) / 2


def blocks(a, power):
    """floor(rho^power + 1) + 1, from a 50-digit interval that no whole number lies in."""
    low, high = ends(rho(a) ** power + 1)
    if int(low) != int(high):
        raise ValueError(f"rho^{power} + 1 is not resolved at a = {a}")
    return int(low) + 1


def modulus_d(a, q, g, b, y):
    theta0 = y + iv.mpf(q) / a
    theta1 = g + (1 - 1 / rho(a)) * b + y / rho(a) - q
    return abs(p(a, theta0) * p(a, theta1) + e(a * theta0))


def modulus_e(a, q, y):
    return abs(p(a, y + iv.mpf(q) / a))  # |e(a theta1)| = 1


def check(name, a, count, values, ys, printed_lower, printed_upper, recorded):
    """The block sum of the values against the report's and the record's ends."""
    problems = []
    if len(ys) != count:
        problems.append(f"{len(ys)} values of y for the {count} blocks of the base {a}")
    for n, y in enumerate(ys):
        if not Fraction(n, a) <= Fraction(y) <= Fraction(n + 1, a):
            problems.append(f"y = {y} lies outside block {n}")
    total = sum(values, iv.mpf(0))
    low, high = ends(total)
    for text, limit, above in ((f"printed lower end {printed_lower}", printed_lower, True),
                               (f"recorded lower end {recorded['lower']['exact']}",
                                recorded["lower"]["exact"], True),
                               (f"printed upper end {printed_upper}", printed_upper, False),
                               (f"recorded upper end {recorded['upper']['exact']}",
                                recorded["upper"]["exact"], False)):
        holds = low >= Fraction(limit) if above else high <= Fraction(limit)
        if not holds:
            problems.append(f"the sum [{float(low)!r}, {float(high)!r}] is "
                            f"{'below' if above else 'above'} the {text}")
    status = "FAILED: " + "; ".join(problems) if problems else "holds"
    print(f"a = {a}, {name}: the sum at the witness, {iv.nstr(total, 20)} (50 digits), reaches "
          f"{printed_lower} and stays below {printed_upper}: {status}")
    return not problems


def check_files(a, witness, record, printed, printed_upper):
    """The witness's sums against the ends printed and the record's (the witness's own ends
    stand for the record's when there is none)."""
    d = witness["Q_D"]
    g, b = iv.mpf(d["g"]), iv.mpf(d["b"])
    d_values = [modulus_d(a, d["q"], g, b, iv.mpf(y)) for y in d["y"]]
    recorded_d = record["enclosures"]["Q_D"] if record else {
        "lower": {"exact": d["lower"]}, "upper": {"exact": d["upper"]}}
    d_ok = check(f"Q_D at q = {d['q']}, (g, b) = ({d['g']}, {d['b']})", a, blocks(a, 2),
                 d_values, d["y"], printed["Q_D"], printed_upper["Q_D"], recorded_d)
    q_e = witness["Q_E"]
    e_values = [modulus_e(a, q_e["q"], iv.mpf(y)) for y in q_e["y"]]
    recorded_e = record["enclosures"]["Q_E"] if record else {
        "lower": {"exact": q_e["lower"]}, "upper": {"exact": q_e["upper"]}}
    e_ok = check(f"Q_E at q = {q_e['q']}", a, blocks(a, 3), e_values, q_e["y"], printed["Q_E"],
                 printed_upper["Q_E"], recorded_e)
    return d_ok and e_ok


def check_base(a):
    with tempfile.TemporaryDirectory() as scratch:
        witness_path = os.path.join(scratch, "witness.json")
        record_path = os.path.join(scratch, "run.json")
        run = subprocess.run([binary(), "--enclose", "--base", str(a), "--max-seconds", "3",
                              "--tolerance", "1e-3", "--threads", "2", "--witness",
                              witness_path, "--json", record_path], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
        # 3: the budget ended the search before the tolerance; its intervals hold all the same.
        if run.returncode not in (0, 3):
            print(f"quorvex --base {a} exited with {run.returncode}: {run.stderr}")
            return False
        with open(witness_path) as file:
            witness = json.load(file)
        with open(record_path) as file:
            record = json.load(file)
    printed = dict(re.findall(r"^(Q_[DE]) in \[(\S+), ", run.stdout, re.MULTILINE))
    printed_upper = dict(re.findall(r"^(Q_[DE]) in \[\S+, (\S+)\]", run.stdout, re.MULTILINE))
    if set(printed) != {"Q_D", "Q_E"} or f"a = {a}, " not in run.stdout:
        print(f"the report names no base {a} or has no line for Q_D or Q_E:\n" + run.stdout)
        return False
    return check_files(a, witness, record, printed, printed_upper)


def check_user_files(witness_path, record_path):
    """A user's witness file, and its record when given: the base from the record, else from
    the witness's D blocks (a^2 + 3 of them); the printed ends from the record, else the
    witness's own."""
    witness = load_json(witness_path)
    record = load_json(record_path) if record_path else None
    if witness is None or (record_path and record is None):
        return 2
    if record is not None:
        if record.get("run", {}).get("mode") != "enclose":
            print(f"{record_path} is not the record of an --enclose run")
            return 2
        a = record["run"]["parameters"]["a"]
        ends_of = {name: record["enclosures"][name] for name in ("Q_D", "Q_E")}
        printed = {name: ends_of[name]["lower"]["printed"] for name in ends_of}
        printed_upper = {name: ends_of[name]["upper"]["printed"] for name in ends_of}
    else:
        a = round((len(witness["Q_D"]["y"]) - 3) ** 0.5)
        if a * a + 3 != len(witness["Q_D"]["y"]):
            print(f"{witness_path}: {len(witness['Q_D']['y'])} D blocks are a^2 + 3 for no base a")
            return 2
        printed = {name: witness[name]["lower"] for name in ("Q_D", "Q_E")}
        printed_upper = {name: witness[name]["upper"] for name in ("Q_D", "Q_E")}
    return 0 if check_files(a, witness, record, printed, printed_upper) else 1


def main(argv):
    parser, args = user_files(
        argv, "The witness of an --enclose run against a 50-digit evaluation of |D| and |E|: of "
              "short runs at a = 5 and 3, or of the given files.",
        [("--witness", "a witness file (--witness) to check instead of running the tool"),
         ("--record", "its run's record (--json), whose printed and exact ends the sums are "
                      "checked against too")])
    if args.record and not args.witness:
        parser.error("--record is checked with its --witness")
    if args.witness:
        return check_user_files(args.witness, args.record)
    results = [check_base(a) for a in (5, 3)]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
