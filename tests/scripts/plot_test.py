"""scripts/plot and the data it draws, on small runs of the real binary: the .npy grid values
as numpy reads them, the enclosure's profile and history, the figures of every mode (size,
not blank, every text inside the canvas), the zooms of the profile at loose and tight
tolerances, a record without a profile, and bad input (a message, exit code 1, no image).

Run by ctest: QUORVEX_BINARY names the quorvex binary, QUORVEX_PLOT scripts/plot; the
arguments name the test classes to run.
"""

import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

import matplotlib

matplotlib.use("Agg")
import matplotlib.axes  # noqa: E402
import matplotlib.image  # noqa: E402
import matplotlib.lines  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.text  # noqa: E402
import numpy as np  # noqa: E402

from quorvex_run import run_quorvex  # noqa: E402

PLOT = os.environ["QUORVEX_PLOT"]
# The drawing functions themselves, for the tests that look inside a figure.
sys.path.insert(0, os.path.dirname(os.path.abspath(PLOT)))
import figures  # noqa: E402
# The figures are 9 x 6 inches at 150 dots per inch.
PNG_SHAPE = (900, 1350)


def run_plot(*args):
    return subprocess.run([PLOT, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300)


def use_figure_style():
    """The style and the resolution scripts/plot draws and saves with, for figures drawn here."""
    plt.rcParams.update(figures.STYLE)
    plt.rcParams["figure.dpi"] = figures.DPI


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

    def assertInsideCanvas(self, figure, what):
        """Every text of the figure, and its tight bounding box, lie inside the canvas."""
        figure.canvas.draw()
        renderer = figure.canvas.get_renderer()
        width, height = figure.get_size_inches()
        box = figure.get_tightbbox(renderer)
        slack = 1.0 / figures.DPI  # a pixel
        self.assertTrue(box.x0 >= -slack and box.y0 >= -slack and box.x1 <= width + slack
                        and box.y1 <= height + slack, f"{what}: tight box {box} outside "
                        f"{width} x {height} inches")
        # The tick labels are in the tight box, as far as they are drawn; the other texts one
        # by one (titles, labels, legends, notes).
        ticks = set()
        for axes in figure.findobj(matplotlib.axes.Axes):
            for axis in (axes.xaxis, axes.yaxis):
                for tick in axis.get_major_ticks() + axis.get_minor_ticks():
                    ticks.update((id(tick.label1), id(tick.label2)))
        canvas = figure.bbox
        for text in figure.findobj(matplotlib.text.Text):
            if id(text) in ticks or not text.get_visible() or not text.get_text().strip():
                continue
            extent = text.get_window_extent(renderer)
            self.assertTrue(extent.x0 >= canvas.x0 - 1 and extent.x1 <= canvas.x1 + 1
                            and extent.y0 >= canvas.y0 - 1 and extent.y1 <= canvas.y1 + 1,
                            f"{what}: {text.get_text()!r} at {extent} outside the canvas")

    def assertLegendsOffTheData(self, figure, what):
        """Every legend lies outside its axes or takes at most a tenth of the figure."""
        figure.canvas.draw()
        renderer = figure.canvas.get_renderer()
        area = figure.bbox.width * figure.bbox.height
        for axes in figure.findobj(matplotlib.axes.Axes):
            legend = axes.get_legend()
            if legend is None:
                continue
            box = legend.get_window_extent(renderer)
            inside = box.overlaps(axes.get_window_extent(renderer))
            self.assertTrue(not inside or box.width * box.height <= area / 10,
                            f"{what}: a legend of {box.width:.0f} x {box.height:.0f} pixels "
                            "over the data")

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
            # The unit square drawn square, every text inside the canvas, the legend off the
            # square.
            use_figure_style()
            figure = figures.draw_grid(values, record)
            self.assertInsideCanvas(figure, f"grid of {name}")
            self.assertLegendsOffTheData(figure, f"grid of {name}")
            corners = figure.axes[0].transData.transform([(0.0, 0.0), (1.0, 1.0)])
            width, height = corners[1] - corners[0]
            self.assertAlmostEqual(width, height, delta=1.0)
            plt.close(figure)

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
        # The proven lower ends at the witnesses, whose sums rounded down are the lower ends.
        for name, key in (("D_blocks", "Q_D"), ("E_blocks", "Q_E")):
            end = self.record["enclosures"][key]["lower"]["value"]
            total = math.fsum(profile[name]["lower"])
            self.assertTrue(end <= total <= end * (1 + 1e-13), name)
        # The zooms of the figure: on the witness and on its mirror.
        zooms = profile["witness_zooms"]
        self.assertEqual([(z["of"], z["q"], z["s"]) for z in zooms],
                         [("witness", q_d["q"], q_d["s"]["value"]),
                          ("mirror", q_d["mirror"]["q"], q_d["mirror"]["s"]["value"])])
        self.assertTrue(all(len(z["values"]) == 401 for z in zooms))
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


class ZoomedProfiles(Scratch):
    """The figures of records at a loose and a tight tolerance in one base (a subclass names
    it): the zooms resolve the band [L, U] with at least 200 samples across their windows, the
    samples' maximum reaching the band and the witness drawn inside it at its proven value; the
    blocks figure draws at most MAX_BARS bars a panel; no figure is blank, no text leaves the
    canvas and no legend covers the data."""

    base = None

    @classmethod
    def setUpClass(cls):
        if cls.base is None:
            raise unittest.SkipTest("the base of the zoom tests; its subclasses name a base")
        cls.shared = tempfile.TemporaryDirectory(prefix=f"quorvex-zooms-{cls.base}-")
        cls.records = {}
        for tolerance in ("1e-6", "1e-9"):
            path = os.path.join(cls.shared.name, f"enclose-{tolerance}.json")
            run_quorvex("--enclose", "--base", str(cls.base), "--threads", "2", "--tolerance",
                        tolerance, "--profile", "512", "--json", path)
            cls.records[tolerance] = (path, read_json(path))

    @classmethod
    def tearDownClass(cls):
        cls.shared.cleanup()

    def setUp(self):
        super().setUp()
        use_figure_style()

    def info(self, tolerance):
        path, record = self.records[tolerance]
        return figures.read_enclosure(record, path)

    def test_zooms_resolve_the_band(self):
        for tolerance in self.records:
            with self.subTest(tolerance=tolerance):
                info = self.info(tolerance)
                figure = figures.draw_profile(info)
                zooms = [axes for axes in figure.findobj(matplotlib.axes.Axes)
                         if any(line.get_gid() == "zoom samples" for line in axes.lines)]
                self.assertEqual(len(zooms), 2)
                for axes in zooms:
                    samples = next(l for l in axes.lines if l.get_gid() == "zoom samples")
                    x, y = samples.get_xdata(), samples.get_ydata()
                    self.assertGreaterEqual(len(x), 200)
                    self.assertEqual((x[0], x[-1]), axes.get_xlim())
                    band = axes.patches[0].get_xy()[:, 1]
                    low, high = band.min(), band.max()
                    # The band is [L, U] on the zoom's scale; the largest sample reaches it up
                    # to a hundredth of the gap (a smooth peak between samples, 200 across a
                    # window that drops a few gaps, is missed by far less) and stays below U.
                    self.assertGreaterEqual(y.max(), low - (high - low) / 100)
                    self.assertLessEqual(y.max(), high + (high - low) / 100)
                    witness = next(l for l in axes.lines if l.get_gid() == "witness")
                    self.assertTrue(low <= witness.get_ydata()[0] <= high)
                    self.assertTrue(y.min() < low, "the window shows the curve leave the band")
                main = next(l for l in figure.findobj(matplotlib.lines.Line2D)
                            if l.get_gid() == "witness" and l.axes not in zooms)
                self.assertTrue(info["L"] <= main.get_ydata()[0] <= info["U"])
                self.assertInsideCanvas(figure, f"profile at {tolerance}")
                self.assertLegendsOffTheData(figure, f"profile at {tolerance}")
                plt.close(figure)
                out = self.path(f"fig-{tolerance}")
                result = run_plot(self.records[tolerance][0], "--out", out)
                self.assertPlotted(result, out, ["profile.png", "blocks.png", "convergence.png"])
                self.assertNotIn("left out", result.stdout)

    def test_blocks_and_convergence_stay_readable(self):
        info = self.info("1e-9")
        for name, figure in (("blocks", figures.draw_blocks(info)),
                             ("convergence", figures.draw_convergence(info))):
            for axes in figure.axes:
                self.assertLessEqual(len(axes.patches), figures.MAX_BARS, name)
            self.assertInsideCanvas(figure, name)
            self.assertLegendsOffTheData(figure, name)
            plt.close(figure)

    def test_a_zoom_whose_samples_cannot_resolve_the_band_is_left_out(self):
        # The record's jitter raised past a tenth of the gap, for the mirror alone and for both.
        path, record = self.records["1e-9"]
        gap = record["enclosures"]["Q_D"]["upper"]["value"] - \
            record["enclosures"]["Q_D"]["lower"]["value"]
        for raised, drawn, said in (((1,), 1, "The zoom on the mirror"), ((0, 1), 0, "No zoom")):
            with self.subTest(raised=raised):
                changed = json.loads(json.dumps(record))
                for i in raised:
                    changed["profile"]["witness_zooms"][i]["jitter"] = gap / 5
                figure = figures.draw_profile(figures.read_enclosure(changed, path))
                lines = [l for l in figure.findobj(matplotlib.lines.Line2D)
                         if l.get_gid() == "zoom samples"]
                self.assertEqual(len(lines), drawn)
                texts = " ".join(t.get_text() for t in figure.findobj(matplotlib.text.Text))
                self.assertIn(said, texts)
                self.assertIn("cannot resolve", texts)
                self.assertInsideCanvas(figure, f"profile with zooms {raised} left out")
                plt.close(figure)
                changed_path = self.path(f"left-out-{len(raised)}.json")
                with open(changed_path, "w", encoding="utf-8") as file:
                    json.dump(changed, file)
                result = run_plot(changed_path, "--out", self.path(f"left-out-{len(raised)}"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("cannot resolve the band", result.stdout)


class ZoomsBase5(ZoomedProfiles):
    base = 5


class ZoomsBase7(ZoomedProfiles):
    base = 7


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
