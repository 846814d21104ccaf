#!/usr/bin/python3
"""Recomputes the rounding budgets of the certified grid bound in exact rational arithmetic,
from the rules of docs/certified-bound.md (§4 the rules, §5.1 the operation sequence and its
table, §5.2 the modulus error, §6.1 G, §7 the E rows) for the digit base of each run, and
checks the margins that a certified run used, as its record (--json) states them:

  - each margin covers its proof obligation: the exact budget, with the rounding of the
    addition that applies it;
  - each margin is what the write-up's rule gives (twice the budget, plus the cover of that
    addition), up to the rounding of its evaluation in double (2^-40 relative);
  - no margin exceeds three times its obligation;

and that the write-up's table of §5.1 states the budget's values (in units of u), and its
numbers of §3, §4.1, §9 and §12.3 the spare of the entries' error, an underflowing modulus, the
errors of the sums and the factor of a point's upper sums.

Independent of the code's certified/rounding_budget.cpp: Python's fractions, with rational
upper bounds of pi and rho where a magnitude needs them. Runs build/app/quorvex (or the build
in $QUORVEX_BUILD) at small grids in several bases (a = 5, the single term a = 1, half turns
a = 2, 4, 16, odd bases 3 and 7); with --record F it checks the record of a certified run of
one's own instead. Prints what it checked; exit code 0 when everything holds, 1 otherwise, 2
for a file it cannot check.
"""

import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile
from fractions import Fraction as F

from _support import load_json, user_files

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("QUORVEX_BUILD", ROOT / "build"))
# (mg, mb, my, a): the runs whose margins are checked.
RUNS = [(16, 16, 50, 5), (1, 1, 1, 5), (8, 6, 20, 1), (8, 6, 20, 2), (6, 5, 12, 3),
        (6, 5, 12, 4), (4, 3, 8, 7), (3, 2, 4, 16), (1, 1, 1, 16)]

# pi < PI_UP (the decimal expansion 3.14159265358979323846264338327950288419... rounded up).
PI_UP = F(314159265358979323846264338327950289, 10**35)


def inv_rho_bounds(a):
    """1/rho = 2/(a + sqrt(a^2 + 4)) in [lo, hi], from integer square roots of (a^2 + 4) 10^60."""
    root_lo = F(math.isqrt((a * a + 4) * 10**60), 10**30)
    root_hi = root_lo + F(1, 10**30)
    assert root_lo**2 <= a * a + 4 <= root_hi**2
    return 2 / (a + root_hi), 2 / (a + root_lo)


def power_sum(a, power):
    """s_L = sum_{k < a} k^L (0^0 = 1): the largest modulus of sum_k k^L e(k theta)."""
    return sum(k**power for k in range(a))

failures = []


def check(ok, text):
    print(("ok    " if ok else "FAIL  ") + text)
    if not ok:
        failures.append(text)


class Budget:
    """(mag, err): |exact| <= mag; the computed value (each component) is within err."""

    def __init__(self, mag, err):
        self.mag, self.err = F(mag), F(err)

    @property
    def bound(self):  # X = mag + err, a bound of the computed value (each component)
        return self.mag + self.err


# The rules of §4 for one rounding of unit roundoff u.
def add(x, y, u):
    return Budget(x.mag + y.mag, x.err + y.err + u * (x.bound + y.bound))


def mul(x, y, u):  # real product; also a real times each component of a complex value
    return Budget(x.mag * y.mag, x.err * y.bound + x.mag * y.err + u * x.bound * y.bound)


def cmul(x, y, u):  # complex product: per part two products and a sum
    return Budget(x.mag * y.mag,
                  2 * (x.err * y.bound + x.mag * y.err) + (4 * u + 2 * u * u) * x.bound * y.bound)


def modulus(z, u):  # sqrt(zr^2 + zi^2); the modulus is 1-Lipschitz, sqrt 2 <= 1.5
    return Budget(z.mag, F(3, 2) * z.err + (2 * u + u * u) * (z.mag + F(3, 2) * z.err))


def constant(c_up, u):  # a constant rounded to nearest, |c| <= c_up
    mag = c_up * (1 + 2 * u)
    return Budget(mag, u * mag)


def grid_constants(mg, mb, my, a):
    """Upper bounds of alpha1, alpha2, betaY, betaGY, betaYY (§2) and of 1/rho, 2/rho, 1/rho^2
    in the base a."""
    inv_rho_lo, inv_rho_hi = inv_rho_bounds(a)
    h = F(1, mg) + (1 - inv_rho_lo) / mb
    hy = F(1, a * my)
    two_pi = 2 * PI_UP
    return {"alpha1": two_pi * h, "alpha2": (two_pi * h) ** 2 / 2, "betaY": two_pi * hy,
            "betaGY": two_pi**2 * hy * h, "betaYY": (two_pi * hy) ** 2 / 2,
            "invRho": inv_rho_hi, "twoInvRho": 2 * inv_rho_hi, "invRho2": inv_rho_hi**2}


ENTRY_ERROR_RULE = F(1, 2**53)  # §3: u per unit of an entry's modulus bound


def modulus_bounds(a):
    """§3: the entries' bounds M: unit roots and B (1), A and |A| (s_0 = a), T1 (s_1), T2 (s_2);
    a bound 0 (T1, T2 at a = 1) has exact entries."""
    return sorted({1, power_sum(a, 0), power_sum(a, 1), power_sum(a, 2)} - {0})


def entry_obligation(a):
    """§3: the largest error per unit of M of an entry of bound M: the nearest double to a value
    within 2^-150 of a component x, |x| <= M, errs by at most half a unit in the last place of
    the binade below M (of [M/2, M) for a power of two M, a component M itself rounding to M)
    plus 2^-150."""
    u = F(1, 2**53)
    worst = F(0)
    for m in modulus_bounds(a):
        top = 2 ** (m.bit_length() - 1)  # the largest power of two <= M
        half_ulp = u * (F(top, 2) if top == m else top)
        worst = max(worst, (half_ulp + F(1, 2**150)) / m)
    return worst


def multiple(k, x, u):
    """§5.1: x times an exact multiple k of the turned frame: no rounding for k = 1, p doublings
    for k = 2^p (p >= 1), else one rounded product."""
    if k == 1:
        return x
    if k >= 2 and k.denominator == 1 and k.numerator & (k.numerator - 1) == 0:
        for _ in range(k.numerator.bit_length() - 1):
            x = add(x, x, u)
        return x
    return mul(Budget(k, 0), x, u)


def d_budget(mg, mb, my, a, entry_error=ENTRY_ERROR_RULE):
    """The steps of §5.1 in the order of the loops (certified/d_sums_simd.cpp) for the base a,
    u = 2^-53."""
    u = F(1, 2**53)
    k = grid_constants(mg, mb, my, a)
    half = a % 2 == 0                                   # half turns
    harmonics = a // 2 if half else (a - 1) // 2         # the j > 0 of the turned sums
    js = [F(2 * i + 1, 2) if half else F(i + 1) for i in range(harmonics)]
    center = F(a - 1, 2)                                  # C
    unit = Budget(1, entry_error)
    s = {}
    es = cmul(unit, unit, u)                       # e(s) = e(g) e(c b), or its half
    s["e(s)"] = es
    first = s["v"] = cmul(es, unit, u)             # the first harmonic, v or w
    step = cmul(first, first, u) if half else first  # each next harmonic: times v (= w^2)
    harmonic, frame = first, Budget(1, 0)
    cs = ts = rs = None
    for i, j in enumerate(js):
        if i > 0:
            harmonic = cmul(harmonic, step, u)
        c = Budget(1, harmonic.err)                # its cosine and its sine
        jsin, j2cos = multiple(j, c, u), multiple(j * j, c, u)
        cs = c if i == 0 else add(cs, c, u)
        ts = jsin if i == 0 else add(ts, jsin, u)
        rs = j2cos if i == 0 else add(rs, j2cos, u)
        frame = harmonic
    s["frame"] = frame
    if harmonics == 0:                              # a = 1: R0 = 1, T = R2 = 0, no rounding
        r0, tt, r2 = Budget(1, 0), Budget(0, 0), Budget(0, 0)
    else:
        r0 = add(cs, cs, u) if half else add(Budget(1, 0), add(cs, cs, u), u)
        tt, r2 = add(ts, ts, u), add(rs, rs, u)
    s["R0"], s["T"] = r0, tt
    s2r = s["S2'r"] = add(r2, multiple(center * center, r0, u), u)  # R2 + C^2 R0
    s1r, s2i = multiple(center, r0, u), multiple(2 * center, tt, u)  # C R0, 2 C T
    s1t = s["S1'"] = Budget(power_sum(a, 1), max(s1r.err, tt.err))  # |S1| <= s_1, |S2| <= s_2
    s2t = s["S2'"] = Budget(power_sum(a, 2), max(s2r.err, s2i.err))
    m0, m1, m2 = power_sum(a, 0), power_sum(a, 1), power_sum(a, 2)
    a_, t1, t2, b = (Budget(m, m * entry_error) for m in (m0, m1, m2, 1))
    abs_a = Budget(m0, m0 * entry_error)
    bt = s["B'"] = cmul(b, frame, u)               # B conj(e(C x))
    d = s["D'"] = add(mul(r0, a_, u), bt, u)       # (Ar R0, Ai R0) + B'
    g = s["G"] = add(mul(constant(k["alpha1"], u), modulus(s1t, u), u),
                     mul(constant(k["alpha2"], u), modulus(s2t, u), u), u)
    as1, as2, t1s1 = cmul(a_, s1t, u), cmul(a_, s2t, u), cmul(t1, s1t, u)
    t1r0, t2r0 = mul(r0, t1, u), mul(r0, t2, u)
    ba, ba2 = mul(Budget(a, 0), bt, u), mul(Budget(a * a, 0), bt, u)
    ck1, ck2, ck3 = (constant(k[n], u) for n in ("invRho", "twoInvRho", "invRho2"))
    x1 = s["X1'"] = add(add(t1r0, mul(ck1, as1, u), u), ba, u)
    x2 = s["X2'"] = add(t1s1, mul(ck1, as2, u), u)
    x3 = s["X3'"] = add(add(add(t2r0, mul(ck2, t1s1, u), u), mul(ck3, as2, u), u), ba2, u)
    dabs = add(modulus(d, u), mul(abs_a, g, u), u)
    for beta, x in (("betaY", x1), ("betaGY", x2), ("betaYY", x3)):
        dabs = add(dabs, mul(constant(k[beta], u), modulus(x, u), u), u)
    s["dabs"] = dabs
    return s


def e_budget(mg, mb, my, base):
    """§7: the E rows at 192 bits in the base, the constants within 1000 u relative."""
    u = F(1, 2**192)
    k = grid_constants(mg, mb, my, base)
    inv_rho_hi = k["invRho"]

    def c(c_up):
        return Budget(c_up, 1000 * u * c_up)

    root = Budget(1, u)
    a, t1, t2 = Budget(1, 0), Budget(0, 0), Budget(0, 0)
    for j in range(1, base):
        a = add(a, root, u)
        t1 = add(t1, mul(Budget(j, 0), root, u), u)
        t2 = add(t2, mul(Budget(j * j, 0), root, u), u)
    w = add(t1, mul(c(base * inv_rho_hi), a, u), u)
    v = add(add(t2, mul(c(2 * base * inv_rho_hi), t1, u), u),
            mul(c(base * base * inv_rho_hi**2), a, u), u)
    abs_a = modulus(a, u)
    e_a = 1 + base * k["alpha1"] + base * base * k["alpha2"]
    beta_w = k["betaY"] + base * k["betaGY"]
    eabs = mul(abs_a, c(e_a), u)
    eabs = add(eabs, mul(c(beta_w), modulus(w, u), u), u)
    eabs = add(eabs, mul(c(k["betaYY"]), modulus(v, u), u), u)
    return eabs, abs_a


# The table of §5.1 at the default grid and a = 5, err in units of u, as the write-up prints
# it (v^2 is the frame there).
WRITE_UP_TABLE = {"e(s)": 8, "v": 22, "frame": 92, "R0": 241, "T": 428, "S1'": 492, "S2'": 1850,
                  "B'": 190, "D'": 1471, "G": 11.5, "X1'": 4614, "X2'": 14363, "X3'": 17735,
                  "dabs": 2436}


def check_write_up_table():
    steps = d_budget(800, 800, 800, 5)
    u = F(1, 2**53)
    for name, stated in WRITE_UP_TABLE.items():
        err = float(steps[name].err / u)
        # The write-up rounds to whole units (to 0.5 below 100).
        check(abs(err - stated) <= 0.5, f"write-up table §5.1: {name} err {err:.2f} u, stated {stated} u")


def check_write_up_numbers():
    """The other numbers of the write-up that rest on the rules: the spare of the entries'
    error (§3), the underflow of a modulus (§4.1), the error of a sum (§9) and the factor of a
    point's upper sums (§12.3)."""
    u = F(1, 2**53)
    # §3: a component of bound M errs by the half unit of the binade below M plus 2^-150, and
    # M entryError = M u leaves u/2 at M = 1 (a power of two, whose binade below has unit u)
    # and at least u at every other bound, in every base.
    spares = {}
    for a in range(1, 17):
        for m in modulus_bounds(a):
            top = 2 ** (m.bit_length() - 1)
            spares[m] = m * u - u * (F(top, 2) if top == m else top)
    check(spares[1] == u / 2 and all(spares[m] >= u for m in spares if m > 1),
          "§3: entryError = u leaves u/2 to spare at M = 1, at least u at every other bound "
          f"({len(spares)} bounds of a = 1..16)")
    # §4.1: the two squares of a modulus that underflow err by 2^-1075 each, and the root of
    # their sum is 2^-537 exactly.
    check(F(1, 2**537) ** 2 == 2 * F(1, 2**1075), "§4.1: sqrt(2 * 2^-1075) = 2^-537")
    # §5.3, §9: an outward addition lies at most 1.5 ulp from its exact sum. A D sum at a = 5
    # and the default grid (28 blocks, below 256) is within 28 (dabsMargin + err) + 28 * 1.5 *
    # ulp(200) of its exact value; an E sum (142 blocks, below 512) within 142 * 1.5 * ulp(388);
    # a D sum at a = 16 (259 blocks, below 2^17) within 259 (dabsMargin + err) + 259 * 1.5 *
    # ulp(7e4), ulp(x) = 2u 2^k on the binade [2^k, 2^(k+1)).
    def d_sum_error(a, blocks, ulp):
        dabs = d_budget(800, 800, 800, a)["dabs"]
        margin = 2 * dabs.err + 4 * u * dabs.bound
        return blocks * (margin + dabs.err) + blocks * F(3, 2) * ulp
    d5 = d_sum_error(5, 28, 2 * u * 2**7)
    check(F(24, 10**12) < d5 < F(243, 10**13),
          f"§9: a D sum at a = 5 is within {float(d5):.4g} < 2.43e-11 (above 2.4e-11)")
    e5 = 142 * F(3, 2) * 2 * u * 2**8
    check(e5 < F(13, 10**12),
          f"§9: an E sum's additions at a = 5 err by {float(e5):.4g} < 1.3e-11")
    d16 = d_sum_error(16, 259, 2 * u * 2**16)
    check(d16 < F(3, 10**7), f"§9: a D sum at a = 16 is within {float(d16):.4g} < 3e-7")
    # §12.3: the factor of a point, one rounding and 259 outward additions, lies below
    # 1 + 779 u (above 1 + 778 u) and 1 + 2^-43, which the cutoff's 1 - 2^-42 undoes.
    factor = (1 + u) * (1 + 3 * u) ** 259
    check(1 + 778 * u < factor < 1 + 779 * u < 1 + F(1, 2**43)
          and (1 - F(1, 2**42)) * (1 + F(1, 2**43)) < 1,
          "§12.3: 1 + 778u < (1 + u)(1 + 3u)^259 < 1 + 779u < 1 + 2^-43, and "
          "(1 - 2^-42)(1 + 2^-43) < 1")


def run_record(grid, a):
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / "record.json"
        command = [str(BUILD / "app" / "quorvex"), "--certified", "--threads", "2", "--base",
                   str(a), "--grid", ",".join(map(str, grid)), "--json", str(path)]
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            check(False, f"{' '.join(command)} exited with {result.returncode}:\n{result.stdout}")
            return None
        return json.loads(path.read_text())


def margin_of(record, name):
    field = record["margins"][name]
    value = F(field["exact"])
    check(value == F(field["value"]), f"margins.{name}: value and exact agree")
    return value


def check_margin(label, code, obligation, rule):
    check(code >= obligation, f"{label}: {float(code):.6g} >= obligation {float(obligation):.6g}")
    check(code >= rule * (1 - F(1, 2**40)), f"{label}: {float(code):.6g} is the rule's {float(rule):.6g}")
    ratio = f"{float(code / obligation):.3f} x" if obligation else "an exact value"
    check(code <= 3 * obligation, f"{label}: {float(code):.6g} <= 3 x obligation ({ratio})")


def check_run(run):
    *grid, a = run
    record = run_record(grid, a)
    if record is None:
        return
    check(record["run"]["parameters"]["a"] == a, f"the record's base is {a}")
    check_margins(record, grid, a)


def check_margins(record, grid, a):
    """The margins of a certified record against the budgets of its grid and base."""
    u = F(1, 2**53)
    print(f"a = {a}, grid {tuple(grid)}:")
    entry = margin_of(record, "entry_error")
    check_margin("entryError", entry, entry_obligation(a), ENTRY_ERROR_RULE)
    steps = d_budget(*grid, a)
    dabs, d, g = steps["dabs"], steps["D'"], steps["G"]
    # §5.1: fl(dabs^ + M) >= dabs needs M (1 - u) >= err + u (mag + err).
    check_margin("dabsMargin", margin_of(record, "dabs"),
                 (dabs.err + u * dabs.bound) / (1 - u), 2 * dabs.err + 4 * u * dabs.bound)
    # §5.2: ||D^| - |D|| <= sqrt 2 err_D <= 1.5 err_D.
    check_margin("dModulusError", margin_of(record, "d_modulus"), F(3, 2) * d.err, 3 * d.err)
    # §6.1: G + gMargin rounded >= G, as for dabs.
    check_margin("gMargin", margin_of(record, "g"), (g.err + u * g.bound) / (1 - u),
                 2 * g.err + 4 * u * g.bound)
    eabs, abs_a = e_budget(*grid, a)
    # §7: the margin is added rounding up (down for |A|), so it must cover the budget.
    check_margin("E eabs margin", margin_of(record, "eabs"), eabs.err, 2 * eabs.err)
    check_margin("E |A| margin", margin_of(record, "e_modulus"), abs_a.err, 2 * abs_a.err)


def main(argv):
    _, args = user_files(argv, "The margins of --certified runs against their rounding budgets, "
                         "in exact rationals: of short runs in several bases, or of the given "
                         "record.", [("--record", "the record (--json) of a --certified run to "
                                                  "check instead of running the tool")])
    print("The rounding budgets of docs/certified-bound.md, in exact rationals")
    if args.record:
        record = load_json(args.record)
        if record is None:
            return 2
        run = record.get("run", {})
        if run.get("mode") != "certified":
            print(f"{args.record} is the record of a {run.get('mode')} run, not of a certified one")
            return 2
        a = run["parameters"]["a"]
        check_margins(record, [run["grid"][k] for k in ("mg", "mb", "my")], a)
    else:
        check_write_up_table()
        check_write_up_numbers()
        for run in RUNS:
            check_run(run)
    print()
    if failures:
        print(f"{len(failures)} check(s) failed; the first: {failures[0]}")
        return 1
    print("every margin covers its budget and is within 3 times it")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
