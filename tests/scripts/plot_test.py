"""scripts/plot and the data it draws, on small runs of the real binary: the .npy grid values
as numpy reads them, the enclosure's profile and history, the figures of every mode (size,
not blank), a record without a profile, and bad input (a message, exit code 1, no image).

Run by ctest: QUORVEX_BINARY names the quorvex binary, QUORVEX_PLOT scripts/plot; the
arguments name the test classes to run.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import matplotlib

matplotlib.use("Agg")
import matplotlib.image  # noqa: E402
import numpy as np  # noqa: E402

from quorvex_run import run_quorvex  # noqa: E402

PLOT = os.environ["QUORVEX_PLOT"]
# The figures are 9 x 6 inches at 150 dots per inch.
PNG_SHAPE = (900, 1350)


def run_plot(*args):
    return subprocess.run([PLOT, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300)


def read_json(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="quorvex-plot-")
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertPng(self, path):
        """A PNG of the figure's size whose pixels vary (not a blank page)."""
        image = matplotlib.image.imread(path)
        self.assertEqual(image.shape[:2], PNG_SHAPE, path)
        self.assertGreater(float(np.std(image[:, :, :3])), 0.05, f"{path} is nearly blank")
        self.assertGreater(len(np.unique(image[:, :, :3].reshape(-1, 3), axis=0)), 50, path)

    def assertPlotted(self, result, out, names):
        """scripts/plot ended well and wrote the PNGs `names` to out."""
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for name in names:
            path = os.path.join(out, name)
            self.assertIn(f"wrote {path}", result.stdout)
            self.assertPng(path)

    def assertNothingWritten(self, out):
        self.assertFalse(os.path.exists(out) and os.listdir(out), os.listdir(out)
                         if os.path.exists(out) else None)


class GridRuns(Scratch):
    """The grid values of the three grid modes and the grid figure drawn from them."""

    def grid_run(self, name, args, grid):
        record, values = self.path(f"{name}.json"), self.path(f"{name}.npy")
        run_quorvex(*args, "--grid", grid, "--json", record, "--grid-values", values)
        return read_json(record), np.load(values, allow_pickle=False), values, record

    def check_values(self, record, values, dtype, d_max, e_max):
        grid = record["run"]["grid"]
        self.assertEqual(values.shape, (grid["mg"] + 1, grid["mb"] + 1, 2))
        self.assertEqual(values.dtype, np.dtype(dtype))
        # The maxima are the record's, and (one tile, walked in C order) so are their places.
        maximum = record["grid_maxima"][d_max]
        self.assertEqual(float(values[:, :, 0].max()), maximum["value"])
        place = np.unravel_index(np.argmax(values[:, :, 0]), values.shape[:2])
        self.assertEqual((int(place[0]), int(place[1])), (maximum["zg"], maximum["zb"]))
        self.assertEqual(float(values[:, :, 1].max()), record["grid_maxima"][e_max]["value"])
        self.assertTrue(np.all(values > 0))

    def test_cpu_and_gl_runs_write_single_precision_values(self):
        for name, args in (("cpu", ("--backend", "cpu", "--threads", "2")), ("gl", ())):
            record, values, path, record_path = self.grid_run(name, args, "20,30,8")
            self.check_values(record, values, "<f4", "dgrid", "egrid")
            out = self.path(f"fig-{name}")
            result = run_plot(record_path, "--out", out, "--grid-values", path)
            self.assertPlotted(result, out, ["grid.png"])
            self.assertIn("skipped profile, blocks, convergence", result.stdout)

    def test_certified_run_writes_its_proven_upper_values(self):
        record, values, path, record_path = self.grid_run(
            "certified", ("--certified", "--threads", "2"), "12,10,8")
        self.check_values(record, values, "<f8", "dgrid", "egrid")
        # E does not depend on the grid point: its proven upper value is esup everywhere.
        self.assertTrue(np.all(values[:, :, 1] == record["grid_maxima"]["egrid"]["value"]))
        result = run_plot(record_path, "--out", self.path("fig"), "--grid-values", path,
                          "--format", "pdf")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("fig/grid.pdf"), "rb") as file:
            self.assertEqual(file.read(5), b"%PDF-")

    def test_values_of_another_run_are_refused_naming_both_files(self):
        _, _, cpu_values, cpu_record = self.grid_run("cpu", ("--backend", "cpu", "--threads", "2"),
                                                      "8,8,8")
        _, _, _, gl_record = self.grid_run("gl", (), "8,8,8")
        out = self.path("fig")
        result = run_plot(gl_record, "--out", out, "--grid-values", cpu_values)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(f"{cpu_values} does not match the record {gl_record}", result.stderr)
        self.assertIn("backend cpu", result.stderr)
        self.assertIn("backend gl", result.stderr)
        self.assertNothingWritten(out)

    def test_a_grid_record_without_values_gives_no_figure(self):
        record = self.path("cpu.json")
        run_quorvex("--backend", "cpu", "--threads", "2", "--grid", "8,8,8", "--json", record)
        result = run_plot(record, "--out", self.path("fig"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("skipped grid: no --grid-values", result.stdout)
        self.assertIn("no figure can be drawn", result.stderr)
        self.assertNothingWritten(self.path("fig"))


class EnclosureRuns(Scratch):
    """The enclosure's profile and history, and the figures drawn from them."""

    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.TemporaryDirectory(prefix="quorvex-plot-enclose-")
        cls.record_path = os.path.join(cls.shared.name, "enclose.json")
        run_quorvex("--enclose", "--threads", "2", "--tolerance", "1e-2", "--profile", "512",
                    "--json", cls.record_path)
        cls.record = read_json(cls.record_path)
        cls.figures = os.path.join(cls.shared.name, "fig")
        cls.plotted = run_plot(cls.record_path, "--out", cls.figures)

    @classmethod
    def tearDownClass(cls):
        cls.shared.cleanup()

    def test_profile_and_history_in_the_record(self):
        q_d = self.record["enclosures"]["Q_D"]
        lower, upper = q_d["lower"]["value"], q_d["upper"]["value"]
        # The leaves of every residue searched tile [0, 1]; none bounds above the upper end, and
        # the one that holds the witness reaches the lower end (its bound is at least F there).
        leaves = q_d["leaves"]
        self.assertEqual({leaf["q"] for leaf in leaves}, set(q_d["residues"]))
        for q in q_d["residues"]:
            ends = sorted((leaf["s0"], leaf["s1"]) for leaf in leaves if leaf["q"] == q)
            self.assertEqual((ends[0][0], ends[-1][1]), (0.0, 1.0))
            self.assertEqual([s1 for _, s1 in ends[:-1]], [s0 for s0, _ in ends[1:]])
        self.assertLessEqual(max(leaf["upper"] for leaf in leaves), upper)
        witness = q_d["s"]["value"]
        self.assertTrue(any(leaf["q"] == q_d["q"] and leaf["s0"] <= witness <= leaf["s1"]
                            and leaf["upper"] >= lower for leaf in leaves))
        profile = self.record["profile"]
        self.assertEqual(profile["kind"], "sampled values, not bounds")
        self.assertEqual(len(profile["F"]), 5)
        largest = max(max(v) for v in profile["F"] + [z["values"] for z in profile["zooms"]])
        # Every sampled value is F_q at a point, so at most the proven upper end; the zooms find
        # the maximum to well within the gap.
        self.assertLessEqual(largest, upper)
        self.assertGreaterEqual(largest, lower - 1e-5)
        blocks = profile["D_blocks"]
        self.assertEqual((blocks["q"], blocks["s"]), (q_d["q"], q_d["s"]["value"]))
        self.assertEqual(len(blocks["values"]), 28)
        self.assertLessEqual(blocks["sum"], upper)
        self.assertGreaterEqual(blocks["sum"], lower - 1e-9)  # at least the witness's sum
        self.assertEqual(len(profile["E_blocks"]["values"]), 142)
        self.assertAlmostEqual(profile["E_blocks"]["sum"], 388.0, delta=1e-9)
        history = self.record["search"]["history"]
        self.assertGreater(len(history), 1)
        self.assertEqual((history[-1]["lower"], history[-1]["upper"]), (lower, upper))
        times = [state["seconds"] for state in history]
        self.assertEqual(times, sorted(times))
        self.assertIsInstance(self.record["times_ms"]["profile"], int)

    def test_figures_of_an_enclosure_record(self):
        self.assertPlotted(self.plotted, self.figures,
                           ["profile.png", "blocks.png", "convergence.png"])
        self.assertIn("skipped grid", self.plotted.stdout)

    def test_a_record_without_a_profile_gives_the_convergence_alone(self):
        record = dict(self.record, profile=None)
        path = self.path("no-profile.json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump(record, file)
        result = run_plot(path, "--out", self.path("fig"), "--format", "svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("skipped profile, blocks: the record has no profile", result.stdout)
        self.assertEqual(os.listdir(self.path("fig")), ["convergence.svg"])
        with open(self.path("fig/convergence.svg"), encoding="utf-8") as file:
            self.assertIn("<svg", file.read(2000))

    def test_leaves_draw_the_upper_envelope(self):
        # Leaves as the certificate will give them: steps above the sampled curve.
        q_d = self.record["enclosures"]["Q_D"]
        upper = q_d["upper"]["value"]
        leaves = [{"q": q, "s0": k / 8, "s1": (k + 1) / 8, "upper": upper + k}
                  for q in range(5) for k in range(8)]
        record = json.loads(json.dumps(self.record))
        record["enclosures"]["Q_D"]["leaves"] = leaves
        path = self.path("leaves.json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump(record, file)
        with_leaves = run_plot(path, "--out", self.path("leaves"))
        self.assertPlotted(with_leaves, self.path("leaves"), ["profile.png"])
        plain = os.path.join(self.figures, "profile.png")
        self.assertEqual(self.plotted.returncode, 0)
        self.assertFalse(np.array_equal(matplotlib.image.imread(self.path("leaves/profile.png")),
                                        matplotlib.image.imread(plain)))


class BadInput(Scratch):
    """A message, exit code 1 and no image for every input that cannot be drawn from."""

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as file:
            file.write(text)
        return self.path(name)

    def test_bad_records_and_grid_values(self):
        record = {"format": "quorvex run record", "run": {"mode": "grid", "parameters": {"a": 5},
                                                           "grid": {"mg": 2, "mb": 2, "my": 2}}}
        good = self.write("good.json", json.dumps(record))
        np.save(self.path("wrong-shape.npy"), np.zeros((4, 3, 2), dtype=np.float32))
        np.save(self.path("wrong-type.npy"), np.zeros((3, 3, 2), dtype=np.float64))
        np.save(self.path("undescribed.npy"), np.ones((3, 3, 2), dtype=np.float32))
        enclosure = dict(record, run={"mode": "enclose", "parameters": {"a": 5}})
        cases = [
            ([self.path("missing.json")], "cannot read the record"),
            ([self.write("truncated.json", '{"format": "quorvex run record", "run": {')],
             "is not a JSON record"),
            ([self.write("other.json", '{"format": "something else"}')],
             "is not a quorvex run record"),
            ([self.write("no-mode.json", '{"format": "quorvex run record", "run": {}}')],
             "no field run.mode"),
            ([self.write("no-enclosure.json", json.dumps(enclosure))], "no field enclosures"),
            ([good, "--grid-values", self.path("missing.npy")], "cannot read the grid values"),
            ([good, "--grid-values", self.write("text.npy", "not an array")],
             "is not a .npy array file"),
            ([good, "--grid-values", self.path("wrong-shape.npy")], "the record's grid has 3 x 3"),
            ([good, "--grid-values", self.path("wrong-type.npy")], "a grid run writes float32"),
            ([good, "--grid-values", self.path("undescribed.npy")],
             "carries no description of its run, so it cannot be matched to the record"),
        ]
        for args, message in cases:
            out = self.path("fig")
            result = run_plot(*args, "--out", out)
            self.assertEqual(result.returncode, 1, f"{args}: {result.stdout}{result.stderr}")
            self.assertIn(message, result.stderr, args)
            self.assertNothingWritten(out)
        usage = run_plot(good, "--format", "gif")
        self.assertEqual(usage.returncode, 2)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
