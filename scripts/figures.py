"""Draws the figures of a quorvex run from what the run wrote: its record (--json) and its grid
values (--grid-values). Nothing is computed again here; every number drawn is read.

Usage: scripts/plot RECORD.json [--out DIR] [--format png|svg|pdf] [--grid-values FILE.npy]

Figures, written as DIR/NAME.FORMAT (DIR defaults to the current directory):
  profile      the sampled block sums F_q(s) of every residue q over s, the proven enclosure
               [L, U] of Q_D, the witness, and zooms on the witness and its mirror across
               windows tied to the gap (an enclosure record with --profile; a zoom whose samples
               jitter by more than a tenth of the gap is left out, with a line saying why); the
               proof's upper envelope where the record has the leaves
  blocks       the sampled block suprema of |D| at the witness and of |E| at its residue, with
               the proven lower ends at the witness's points (an enclosure record with
               --profile); past 100 blocks a line for D and the classes of the blocks for E
  convergence  the gap U - L of Q_D against time, and the two ends (an enclosure record)
  grid         the per-point value of D over (g, b) and its maximiser (--grid-values)

A figure the inputs cannot give is skipped, with a line saying why. Every file is written
under a temporary name and renamed, and the inputs are read and checked before any figure is
drawn, so that bad input leaves no image behind.
Exit codes: 0 when the figures were written; 1 for a missing or malformed record or grid values
file, or when no figure can be drawn; 2 for a bad command line.
"""

import argparse
import decimal
import json
import math
import os
import sys
import textwrap

import matplotlib

matplotlib.use("Agg")
import matplotlib.lines  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

# Print sizes: a figure 9 x 6 inches at 150 dots per inch, text from 10 to 13 points.
FIGURE_SIZE = (9.0, 6.0)
DPI = 150
STYLE = {
    "font.size": 11,
    "axes.titlesize": 12,
    "axes.labelsize": 11,
    "xtick.labelsize": 10,
    "ytick.labelsize": 10,
    "legend.fontsize": 10,
    "figure.titlesize": 13,
    "svg.hashsalt": "quorvex",  # the same input gives the same SVG
}
SAMPLED = "sampled values, not bounds"


class InputError(Exception):
    """A record or grid values file that cannot be drawn from, with the reason."""


def field(data, path, kinds, where, prefix=""):
    """data[path...] checked to be of one of the kinds; prefix + the path in dots for messages."""
    kinds = kinds if isinstance(kinds, tuple) else (kinds,)
    value = data
    for i, key in enumerate(path):
        if not isinstance(value, dict) or key not in value:
            raise InputError(f"{where}: no field {prefix}{'.'.join(path[: i + 1])}")
        value = value[key]
    if not isinstance(value, kinds) or isinstance(value, bool) and bool not in kinds:
        names = {dict: "an object", list: "an array", str: "a string", int: "an integer",
                 float: "a number", bool: "a boolean"}
        raise InputError(f"{where}: field {prefix}{'.'.join(path)} is not "
                         + " or ".join(names[k] for k in kinds))
    return value


NUMBER = (int, float)


def numbers(values, where, name, length=None):
    """A list of finite JSON numbers as a float array, of the given length if one is given."""
    if not isinstance(values, list) or any(
            isinstance(v, bool) or not isinstance(v, NUMBER) for v in values):
        raise InputError(f"{where}: {name} is not an array of numbers")
    array = np.array(values, dtype=float)
    if not np.all(np.isfinite(array)):
        raise InputError(f"{where}: {name} holds a value that is not finite")
    if length is not None and len(array) != length:
        raise InputError(f"{where}: {name} has {len(array)} values, not {length}")
    return array


def record_number(data, path, where):
    """A record number object's value."""
    return float(field(data, path + ["value"], NUMBER, where))


def read_record(path):
    try:
        with open(path, encoding="utf-8") as file:
            record = json.load(file)
    except OSError as error:
        raise InputError(f"cannot read the record {path}: {error.strerror}") from error
    except (json.JSONDecodeError, UnicodeDecodeError) as error:
        raise InputError(f"{path} is not a JSON record: {error}") from error
    if not isinstance(record, dict) or record.get("format") != "quorvex run record":
        raise InputError(f"{path} is not a quorvex run record (no \"format\": "
                         "\"quorvex run record\")")
    field(record, ["run", "mode"], str, path)
    field(record, ["run", "parameters", "a"], int, path)
    return record


def read_enclosure(record, where):
    """The parts of an enclosure record the figures need; profile and history may be None."""
    a = field(record, ["run", "parameters", "a"], int, where)
    info = {
        "a": a,
        "L": record_number(record, ["enclosures", "Q_D", "lower"], where),
        "U": record_number(record, ["enclosures", "Q_D", "upper"], where),
        "q": field(record, ["enclosures", "Q_D", "q"], int, where),
        "s": record_number(record, ["enclosures", "Q_D", "s"], where),
        "tolerance": record_number(record, ["run", "tolerance"], where),
        "leaves": None, "profile": None, "history": None,
    }
    leaves = record["enclosures"]["Q_D"].get("leaves")
    if leaves is not None:
        if not isinstance(leaves, list):
            raise InputError(f"{where}: enclosures.Q_D.leaves is not an array")
        rows = []
        for i, leaf in enumerate(leaves):
            rows.append([field(leaf, [key], kind, where, f"enclosures.Q_D.leaves[{i}].")
                         for key, kind in (("q", int), ("s0", NUMBER), ("s1", NUMBER),
                                           ("upper", NUMBER))])
        info["leaves"] = rows
    history = record.get("search", {}).get("history") if isinstance(record.get("search"), dict) \
        else None
    if history is not None:
        if not isinstance(history, list) or not history:
            raise InputError(f"{where}: search.history is not a non-empty array")
        columns = {key: numbers([field(state, [key], NUMBER, where, f"search.history[{i}].")
                                 for i, state in enumerate(history)], where, "search.history")
                   for key in ("seconds", "lower", "upper")}
        info["history"] = columns
    profile = record.get("profile")
    if profile is not None:
        info["profile"] = read_profile(profile, a, where)
    return info


def read_profile(profile, a, where):
    if not isinstance(profile, dict) or profile.get("kind") != SAMPLED:
        raise InputError(f"{where}: profile is not an object of kind \"{SAMPLED}\"")
    points = field(profile, ["points"], int, where)
    curves = field(profile, ["F"], list, where)
    if len(curves) != a:
        raise InputError(f"{where}: profile.F has {len(curves)} residues, not a = {a}")
    result = {
        "points": points,
        "samples_per_block": field(profile, ["samples_per_block"], int, where),
        "sampling_error": float(field(profile, ["sampling_error"], NUMBER, where)),
        "F": [numbers(c, where, f"profile.F[{q}]", points) for q, c in enumerate(curves)],
        # None for a record made before the witness zooms (the zooms are then left out).
        "zooms": None,
    }
    if "witness_zooms" in profile:
        result["zooms"] = []
        for i, zoom in enumerate(field(profile, ["witness_zooms"], list, where)):
            name = f"profile.witness_zooms[{i}]"
            q = field(zoom, ["q"], int, where, name + ".")
            centre = float(field(zoom, ["s"], NUMBER, where, name + "."))
            half = float(field(zoom, ["half_width"], NUMBER, where, name + "."))
            values = numbers(field(zoom, ["values"], list, where, name + "."), where, name)
            if not 0 <= q < a or len(values) < 3 or len(values) % 2 == 0 or not half > 0:
                raise InputError(f"{where}: {name} is not a zoom of a residue below {a}")
            result["zooms"].append({
                "of": field(zoom, ["of"], str, where, name + "."), "q": q, "centre": centre,
                "half_width": half, "F": values,
                # values[k] is F_q at centre + half_width (2k/(n - 1) - 1).
                "offset": half * np.linspace(-1.0, 1.0, len(values)),
                "jitter": float(field(zoom, ["jitter"], NUMBER, where, name + ".")),
            })
    for name in ("D_blocks", "E_blocks"):
        blocks = field(profile, [name], dict, where)
        values = numbers(field(profile, [name, "values"], list, where), where, f"{name}.values")
        lower = blocks.get("lower")
        result[name] = {
            "q": field(profile, [name, "q"], int, where),
            "sum": float(field(profile, [name, "sum"], NUMBER, where)),
            "values": values,
            "s": float(blocks["s"]) if isinstance(blocks.get("s"), NUMBER) else None,
            # The proven lower ends at the witness's points, where the record has them.
            "lower": None if lower is None else
            numbers(lower, where, f"{name}.lower", len(values)),
        }
    return result


def read_grid_values(path, record, where):
    try:
        values = np.load(path, allow_pickle=False)
    except OSError as error:
        raise InputError(f"cannot read the grid values {path}: {error}") from error
    except ValueError as error:
        raise InputError(f"{path} is not a .npy array file: {error}") from error
    if values.ndim != 3 or values.shape[2] != 2 or values.dtype not in (np.float32, np.float64):
        raise InputError(f"{path}: expected float values of shape (mg + 1, mb + 1, 2), got "
                         f"{values.dtype} of shape {values.shape}")
    mode = record["run"]["mode"]
    if mode in ("grid", "certified"):
        grid = field(record, ["run", "grid"], dict, where)
        expected = (field(grid, ["mg"], int, where) + 1, field(grid, ["mb"], int, where) + 1)
        if values.shape[:2] != expected:
            raise InputError(f"{path} has shape {values.shape}, but the record's grid has "
                             f"{expected[0]} x {expected[1]} points")
        wanted = np.dtype(np.float64 if mode == "certified" else np.float32)
        if values.dtype != wanted:
            raise InputError(f"{path} holds {values.dtype}, but a {mode} run writes {wanted}")
    check_values_match(path, record, where)
    if not np.all(np.isfinite(values)):
        raise InputError(f"{path} holds a value that is not finite")
    return values


DESCRIPTION = "quorvex grid values: "


def values_description(path):
    """The description of its run that the tool writes into a .npy header, after the dict literal
    as a comment ("# quorvex grid values: mode grid, backend gl, a 5, grid 8,8,8, started_at
    ..."), as a dict of its fields; None when the header has none."""
    with open(path, "rb") as file:
        head = file.read(10)
        if len(head) < 10 or head[:6] != b"\x93NUMPY":
            return None
        length = head[8] | head[9] << 8 if head[6] == 1 else None
        if length is None:
            return None
        header = file.read(length).decode("latin-1")
    at = header.find("# " + DESCRIPTION)
    if at < 0:
        return None
    fields = {}
    for part in header[at + 2 + len(DESCRIPTION):].strip().split(", "):
        name, _, value = part.partition(" ")
        fields[name] = value
    return fields


def check_values_match(path, record, where):
    """Refuses grid values that are not of the run whose record is drawn: their description must
    name the record's mode, backend, base, grid and start time."""
    described = values_description(path)
    if described is None:
        raise InputError(f"{path} carries no description of its run, so it cannot be matched to "
                         f"the record {where}")
    run = record["run"]
    grid = run.get("grid") or {}
    expected = {"mode": run.get("mode"), "backend": run.get("backend"),
                "a": str(run.get("parameters", {}).get("a")),
                "grid": ",".join(str(grid.get(k)) for k in ("mg", "mb", "my")),
                "started_at": run.get("started_at")}
    differ = [name for name, value in expected.items() if described.get(name) != value]
    if differ:
        def text(fields):
            return ", ".join(f"{name} {fields.get(name)}" for name in expected)
        raise InputError(f"{path} does not match the record {where}: the values are of the run "
                         f"with {text(described)}; the record is of the run with "
                         f"{text(expected)}")


def save(figure, out, name, form):
    """Writes the figure to out/name.form through a temporary file; returns the path."""
    path = os.path.join(out, f"{name}.{form}")
    temporary = os.path.join(out, f".{name}.{os.getpid()}.tmp")
    metadata = {"png": {"Software": None}, "svg": {"Date": None},
                "pdf": {"CreationDate": None, "ModDate": None}}[form]
    try:
        figure.savefig(temporary, format=form, dpi=DPI, metadata=metadata)
        os.replace(temporary, path)
    finally:
        plt.close(figure)
        if os.path.exists(temporary):
            os.remove(temporary)
    return path


def upper_text(x, places=9):
    """A proven upper bound as text, rounded up (the double's exact value, then the ceiling)."""
    return str(decimal.Decimal(x).quantize(decimal.Decimal(1).scaleb(-places),
                                           rounding=decimal.ROUND_CEILING))


def lower_text(x, places=9):
    """A proven lower bound as text, rounded down."""
    return str(decimal.Decimal(x).quantize(decimal.Decimal(1).scaleb(-places),
                                           rounding=decimal.ROUND_FLOOR))


def colours(a):
    """One colour per residue, none of them grey (the envelope's and the band's colour): tab10
    without its grey up to 9 residues, then tab20 without its two greys, then evenly spaced hues
    (up to a = 64)."""
    if a <= 9:
        palette = [plt.get_cmap("tab10")(i) for i in range(10) if i != 7]
    elif a <= 18:
        palette = [plt.get_cmap("tab20")(i) for i in range(20) if i not in (14, 15)]
    else:
        hsv = plt.get_cmap("hsv")
        palette = [hsv(i / a) for i in range(a)]
    return [palette[q % len(palette)] for q in range(a)]


# The proof's upper envelope, apart from the residues' coloured solid lines: grey steps.
ENVELOPE_STYLE = {"color": "0.45", "linewidth": 1.0, "linestyle": "-", "alpha": 0.8}
BAND_COLOUR = "0.82"
# A zoom is drawn when its samples' jitter (the record's `jitter`, the rounding of the double
# evaluation as it shows between neighbouring samples) is at most this share of the gap U - L.
JITTER_SHARE = 0.1


def power_of_ten(x):
    """The power of ten at or below x > 0, as (10^k, k)."""
    k = math.floor(math.log10(x))
    return 10.0 ** k, k


def left_out_reason(jitter, gap):
    return (f"the samples jitter by {jitter:.2g} from the rounding of the double evaluation, "
            f"more than a tenth of the gap U\u2212L = {gap:.2g}, so they cannot resolve the "
            "band [L, U]")


def zoom_verdicts(info):
    """The zooms of the profile figure (two at most), each with None when it is drawn or the
    reason why it is left out; and the reason for the whole row when no zoom is drawn."""
    zooms, gap = info["profile"]["zooms"], info["U"] - info["L"]
    if zooms is None:
        return [], "the record has no witness zooms (it was written before they were added)"
    if not zooms:
        return [], "the record's profile holds no zoom"
    verdicts = [(zoom, None if gap > 0 and zoom["jitter"] <= JITTER_SHARE * gap else
                 left_out_reason(zoom["jitter"], gap)) for zoom in zooms[:2]]
    if all(left_out is not None for _, left_out in verdicts):
        names = " and ".join(f"the {zoom['of']} (q = {zoom['q']})" for zoom, _ in verdicts)
        jitter = max(zoom["jitter"] for zoom, _ in verdicts)
        return verdicts, f"the zooms on {names} are left out: {left_out_reason(jitter, gap)}"
    return verdicts, None


def draw_profile(info):
    a, p = info["a"], info["profile"]
    last = len(p["D_blocks"]["values"]) - 1
    points = p["points"]
    colour = colours(a)
    verdicts, reason = zoom_verdicts(info)
    figure = plt.figure(figsize=FIGURE_SIZE, layout="constrained")
    # Two subfigures, so that the legend beside the profile leaves the zooms their width; a
    # row without zooms only says why.
    top, bottom = figure.subfigures(2, 1, height_ratios=[1.5, 1 if reason is None else 0.3],
                                    hspace=0.02)
    main = top.subplots()
    s = np.arange(points) / points
    for q in range(a):
        main.plot(s, p["F"][q], color=colour[q], linewidth=1.0, label=f"$F_{{{q}}}$")
    draw_leaves(main, info, label=True)
    main.axhline(info["U"], color="black", linewidth=0.8, linestyle="--",
                 label="$U$, the upper end of $Q_D$ (proven)")
    main.plot([info["s"]], [info["L"]], marker="*", markersize=12, color="black",
              linestyle="none", gid="witness",
              label=f"witness, $q = {info['q']}$: $F_q(s) \\geq L$ (proven)")
    main.set_xlim(0, 1)
    main.set_xlabel("$s = g + (1 - 1/\\rho)\\,b$")
    main.set_ylabel("$F_q(s)$ (sampled)")
    # Outside the data, at the right; two columns for the larger bases.
    main.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), borderaxespad=0.0, fontsize=8,
                ncol=1 if a <= 8 else 2, handlelength=1.6, columnspacing=1.0)
    top.suptitle(
        f"Block sums $F_q(s) = \\Sigma_{{n=0}}^{{{last}}}\\,\\mathrm{{max}}_{{y \\in "
        f"\\mathrm{{block}}\\ n}}\\,|D|$, $a = {a}$, at {points} samples of $s$ per $q$ "
        "(sampled values, not bounds)\n"
        f"$Q_D \\in [L, U]$ = [{lower_text(info['L'])}, {upper_text(info['U'])}], proven "
        f"to the tolerance {info['tolerance']:g}", fontsize=10.5)

    for zoom, _ in verdicts:
        main.axvline(zoom["centre"] % 1.0, color=colour[zoom["q"]], linewidth=0.7,
                     linestyle=":")
    if reason is not None:
        # The row says why, in lines of its own (wrapped here: matplotlib's own wrapping
        # takes no part in the layout).
        note = bottom.subplots()
        note.axis("off")
        note.text(0.5, 0.5, textwrap.fill(f"No zoom: {reason}.", 100), ha="center",
                  va="center", fontsize=10, transform=note.transAxes)
        return figure
    bottom.suptitle("Zooms on the witness and its mirror: $F_q$ sampled across a window "
                    "tied to the gap $U - L$; the band $[L, U]$ proven", fontsize=10)
    panels = bottom.subplots(1, len(verdicts), squeeze=False)[0]
    for axes, (zoom, left_out) in zip(panels, verdicts):
        if left_out is None:
            draw_zoom(axes, info, zoom, colour[zoom["q"]])
            continue
        axes.axis("off")
        axes.text(0.5, 0.5, textwrap.fill(f"The zoom on the {zoom['of']} (q = {zoom['q']}) "
                                           f"is left out: {left_out}.", 48),
                  ha="center", va="center", fontsize=9.5, transform=axes.transAxes)
    return figure


def draw_zoom(axes, info, zoom, colour):
    """F_q - L sampled across the zoom's window, the band [L, U] and the witness or its mirror
    at its proven value L; scales in powers of ten of the window and of the gap."""
    L, gap = info["L"], info["U"] - info["L"]
    x_unit, x_power = power_of_ten(zoom["half_width"])
    y_unit, y_power = power_of_ten(gap)
    x = zoom["offset"] / x_unit
    y = (zoom["F"] - L) / y_unit
    band = gap / y_unit
    axes.axhspan(0.0, band, color=BAND_COLOUR, linewidth=0)
    axes.text(0.03, 0.5 * band, "$Q_D \\in [L, U]$ (proven)", ha="left", va="center",
              fontsize=9, transform=axes.get_yaxis_transform(), clip_on=True, zorder=3,
              bbox={"facecolor": BAND_COLOUR, "edgecolor": "none", "pad": 1.0})
    axes.plot(x, y, color=colour, linewidth=1.3, gid="zoom samples")
    if zoom["of"] == "witness":
        axes.plot([0.0], [0.0], marker="*", markersize=12, color="black", linestyle="none",
                  gid="witness")
    else:
        axes.plot([0.0], [0.0], marker="*", markersize=12, markerfacecolor="white",
                  markeredgecolor="black", linestyle="none", gid="witness")
    x_low, x_high = x[0], x[-1]
    draw_leaves(axes, info, zoom_q=zoom["q"], centre=zoom["centre"], x_unit=x_unit,
                y_unit=y_unit)
    # The band and every sample inside the frame, with room above for the band's label.
    low, high = min(0.0, float(y.min())), max(band, float(y.max()))
    span = high - low
    axes.set_xlim(x_low, x_high)
    axes.set_ylim(low - 0.08 * span, high + 0.2 * span)
    axes.set_xlabel(f"$s - {zoom['centre'] % 1.0:.10f}$ ($10^{{{x_power}}}$)")
    axes.set_ylabel(f"$F_{{{zoom['q']}}}(s) - L$ ($10^{{{y_power}}}$)")
    peak = float(zoom["F"].max()) - L
    axes.set_title(f"{zoom['of']}, $q = {zoom['q']}$, {len(x)} samples: "
                   f"sampled max $- L$ = {peak:+.2g}", fontsize=9.5)


def draw_leaves(axes, info, label=False, zoom_q=None, centre=0.0, x_unit=None, y_unit=None):
    """The proof's upper envelope, U(I, q) over each final s-interval I, as grey steps."""
    if not info["leaves"]:
        return
    rows = sorted((r for r in info["leaves"] if zoom_q is None or r[0] == zoom_q),
                  key=lambda r: (r[0], r[1]))
    for i, (_, s0, s1, upper) in enumerate(rows):
        x = np.array([s0, s1])
        y = np.array([upper, upper])
        if x_unit is not None:
            x, y = (x - centre) / x_unit, (y - info["L"]) / y_unit
        axes.plot(x, y, **ENVELOPE_STYLE,
                  label="upper envelope $U(I, q)$ (proven)"
                  if label and i == 0 else None)


# Past this many blocks a panel draws a line (D) or the classes of the blocks (E), not bars.
MAX_BARS = 100


def draw_blocks(info):
    p = info["profile"]
    a = info["a"]
    figure, (upper, lower) = plt.subplots(2, 1, figsize=FIGURE_SIZE, layout="constrained")
    d, e = p["D_blocks"], p["E_blocks"]
    for axes, blocks, name, colour in ((upper, d, "D", "tab:blue"), (lower, e, "E", "tab:orange")):
        count = len(blocks["values"])
        n = np.arange(count)
        if blocks["s"] is not None:
            where = f"the witness of $Q_D$, $q = {blocks['q']}$, $s = {blocks['s']:.10f}$"
        else:
            where = f"$q = {blocks['q']}$, the residue of $Q_E$ (any $g$, $b$)"
        title = f"$|{name}|$ at {where}: $\\Sigma_{{n=0}}^{{{count - 1}}}$ = {blocks['sum']:.10f}"
        axes.set_xlabel(f"block $n$ ($y \\in [n/{a}, (n+1)/{a}]$)")
        if count <= MAX_BARS:
            axes.bar(n, blocks["values"], width=0.8, color=colour, gid="sampled")
            if blocks["lower"] is not None:
                axes.plot(n, blocks["lower"], marker="_", markersize=9, markeredgewidth=1.6,
                          color="black", linestyle="none", gid="proven")
            axes.set_xlim(-0.7, count - 0.3)
        elif name == "D":
            axes.plot(n, blocks["values"], color=colour, linewidth=1.0, drawstyle="steps-mid",
                      gid="sampled")
            if blocks["lower"] is not None:
                axes.plot(n, blocks["lower"], marker=".", markersize=2.5, color="black",
                          linestyle="none", gid="proven")
            axes.set_xlim(-0.5, count - 0.5)
        else:
            draw_classes(axes, blocks, a, colour)
            title = (f"$|{name}|$ at {where}: {count} blocks in {a} classes, $\\Sigma$ = "
                     f"{blocks['sum']:.10f}")
        axes.set_ylim(0, 1.15 * float(blocks["values"].max()))
        axes.set_ylabel(f"$\\mathrm{{max}}_{{\\mathrm{{block}}\\ n}}\\,|{name}|$")
        axes.set_title(title, fontsize=10.5)
    # The caption says what is sampled and what is proven, in place of a legend over the data.
    marks = "bars and lines" if len(d["values"]) > MAX_BARS else "bars"
    figure.suptitle(f"Block suprema at the witnesses, $a = {a}$: {marks} sampled (not bounds), "
                    "black marks the proven lower bounds\nat the witness's point of each block "
                    "(their sums, rounded down, are the lower ends of $Q_D$ and $Q_E$)",
                    fontsize=11)
    return figure


def draw_classes(axes, blocks, a, colour):
    """The E blocks grouped by their class m = (n + q) mod a, on which |E| depends alone: per
    class the largest sampled value, the smallest proven lower end and the count of blocks."""
    m = (np.arange(len(blocks["values"])) + blocks["q"]) % a
    classes = np.arange(a)
    largest = np.array([blocks["values"][m == c].max() for c in classes])
    axes.bar(classes, largest, width=0.7, color=colour, gid="sampled")
    if blocks["lower"] is not None:
        lowest = np.array([blocks["lower"][m == c].min() for c in classes])
        axes.plot(classes, lowest, marker="_", markersize=14, markeredgewidth=1.6,
                  color="black", linestyle="none", gid="proven")
    for c in classes:
        axes.annotate(f"{int(np.sum(m == c))}", (c, largest[c]), xytext=(0, 4),
                      textcoords="offset points", ha="center", va="bottom", fontsize=8)
    axes.set_xticks(classes)
    axes.set_xlim(-0.6, a - 0.4)
    axes.set_xlabel(f"class $m = (n + q)$ mod {a} of block $n$ (above each bar: its number "
                    "of blocks)")


def draw_convergence(info):
    h = info["history"]
    figure, (top, bottom) = plt.subplots(2, 1, figsize=FIGURE_SIZE, layout="constrained",
                                         sharex=True)
    top.semilogy(h["seconds"], h["upper"] - h["lower"], marker=".", color="black",
                 label="gap $U - L$")
    top.axhline(info["tolerance"], color="tab:red", linestyle="--", linewidth=0.8,
                label=f"tolerance {info['tolerance']:g}")
    top.set_ylabel("$U - L$")
    top.set_title(f"Convergence of the enclosure of $Q_D$, $a = {info['a']}$: "
                  "the proven ends against time")
    top.legend()
    bottom.plot(h["seconds"], h["upper"], marker=".", color="tab:red",
                label=f"upper end $U$ (proven), last {upper_text(h['upper'][-1])}")
    bottom.plot(h["seconds"], h["lower"], marker=".", color="tab:blue",
                label=f"lower end $L$ (proven), last {lower_text(h['lower'][-1])}")
    bottom.set_xlabel("time since the search started (s)")
    bottom.set_ylabel("$Q_D$ enclosure")
    bottom.legend()
    return figure


def draw_grid(values, record):
    a = record["run"]["parameters"]["a"]
    rows, cols = values.shape[:2]
    mg, mb = rows - 1, cols - 1
    d = values[:, :, 0]
    if values.dtype == np.float64:
        meaning = "proven upper value of the grid part of $D$\n(without the remainder)"
    else:
        meaning = ("per-point value of $D$ without the remainder\n(single precision, "
                   "not proven)")
    figure, axes = plt.subplots(figsize=FIGURE_SIZE, layout="constrained")
    # Each cell is centred on its grid point (zg/mg, zb/mb).
    dg, db = 0.5 / max(mg, 1), 0.5 / max(mb, 1)
    extent = (-dg, 1 + dg, -db, 1 + db)
    image = axes.imshow(d.T, origin="lower", extent=extent, aspect="equal",
                        cmap="viridis", interpolation="nearest" if max(rows, cols) < 200 else
                        "antialiased")
    colour_bar = figure.colorbar(image, ax=axes)
    colour_bar.set_label(meaning)
    zg, zb = np.unravel_index(np.argmax(d), d.shape)
    g, b = zg / max(mg, 1), zb / max(mb, 1)
    # The line of constant s = g + (1 - 1/rho) b through the maximiser, and its shifts by whole
    # periods, inside the square: along them D takes the same values.
    rho = (a + math.sqrt(a * a + 4)) / 2
    slope = 1 - 1 / rho
    s_max = g + slope * b
    gs = np.linspace(0, 1, 200)
    for shift in range(-2, 3):
        bs = (s_max + shift - gs) / slope
        inside = (bs >= 0) & (bs <= 1)
        if np.any(inside):
            axes.plot(gs[inside], bs[inside], color="white", linewidth=0.8, linestyle="--",
                      label="constant $s = g + (1 - 1/\\rho)\\,b$" if shift == 0 else None)
    axes.plot([g], [b], marker="*", markersize=14, color="red", markeredgecolor="white",
              linestyle="none", label=f"maximum {d[zg, zb]:.6f} at $z_g = {zg}$, $z_b = {zb}$")
    axes.set_xlim(extent[0], extent[1])
    axes.set_ylim(extent[2], extent[3])
    axes.set_xlabel("$g$")
    axes.set_ylabel("$b$")
    grid = record["run"].get("grid") if isinstance(record["run"].get("grid"), dict) else None
    steps = f"$m_g \\times m_b = {mg} \\times {mb}$"
    if grid is not None and isinstance(grid.get("my"), int):
        steps += f", $m_y = {grid['my']}$"
    axes.set_title(f"The grid values of $D$ over $(g, b)$, $a = {a}$, grid {steps}")
    # Below the square, off the data; the line of constant s, white on the image, shows grey in
    # the legend.
    line = matplotlib.lines.Line2D([], [], color="0.35", linewidth=0.8, linestyle="--")
    handles, labels = axes.get_legend_handles_labels()
    handles = [line if h.get_color() == "white" else h for h in handles]
    axes.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, -0.1), ncol=2,
                fontsize=9, frameon=False)
    return figure


def main(argv):
    parser = argparse.ArgumentParser(
        prog="scripts/plot", description="Draws the figures of a quorvex run from its record.")
    parser.add_argument("record", metavar="RECORD.json", help="the record of the run (--json)")
    parser.add_argument("--out", metavar="DIR", default=".", help="where the figures go")
    parser.add_argument("--format", choices=("png", "svg", "pdf"), default="png")
    parser.add_argument("--grid-values", metavar="FILE.npy",
                        help="the run's grid values (--grid-values), for the grid figure")
    args = parser.parse_args(argv)
    plt.rcParams.update(STYLE)

    # Everything is read and checked before anything is drawn.
    try:
        record = read_record(args.record)
        mode = record["run"]["mode"]
        info = read_enclosure(record, args.record) if mode == "enclose" else None
        values = read_grid_values(args.grid_values, record, args.record) \
            if args.grid_values else None
    except InputError as error:
        print(f"scripts/plot: {error}", file=sys.stderr)
        return 1

    figures, skipped = [], []
    if info is None:
        skipped.append(("profile, blocks, convergence", f"a {mode} record holds no enclosure"))
    elif info["profile"] is None:
        skipped.append(("profile, blocks", "the record has no profile (run with --profile N)"))
    else:
        figures += [("profile", lambda: draw_profile(info)), ("blocks", lambda: draw_blocks(info))]
    if info is not None:
        if info["history"] is None:
            skipped.append(("convergence", "the record has no search history"))
        else:
            figures.append(("convergence", lambda: draw_convergence(info)))
    if values is None:
        skipped.append(("grid", "no --grid-values FILE.npy given"))
    else:
        figures.append(("grid", lambda: draw_grid(values, record)))

    for names, reason in skipped:
        print(f"skipped {names}: {reason}")
    if info is not None and info["profile"] is not None:
        verdicts, reason = zoom_verdicts(info)
        if reason is not None:
            print(f"profile: no zoom: {reason}")
        else:
            for zoom, left_out in verdicts:
                if left_out is not None:
                    print(f"profile: the zoom on the {zoom['of']} (q = {zoom['q']}) is left "
                          f"out: {left_out}")
    if not figures:
        print("scripts/plot: no figure can be drawn from these inputs", file=sys.stderr)
        return 1
    try:
        os.makedirs(args.out, exist_ok=True)
    except OSError as error:
        print(f"scripts/plot: cannot create {args.out}: {error.strerror}", file=sys.stderr)
        return 1
    for name, draw in figures:
        print(f"wrote {save(draw(), args.out, name, args.format)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
