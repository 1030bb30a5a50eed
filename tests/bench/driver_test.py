#!/usr/bin/python3
"""bench/run's own logic on tiny fake figures, without running a bench:
the best-of-N runner, the reading of the bench programs' key=value lines,
and the two files the results go to."""
import csv
import importlib.machinery
import importlib.util
import io
import tempfile
import unittest
from pathlib import Path

RUN = Path(__file__).resolve().parents[2] / "bench" / "run"
loader = importlib.machinery.SourceFileLoader("bench_run", str(RUN))
spec = importlib.util.spec_from_loader("bench_run", loader)
bench = importlib.util.module_from_spec(spec)
loader.exec_module(bench)


class BestOf(unittest.TestCase):
    def test_steps_take_turns_and_the_least_of_each_figure_counts(self):
        calls = []
        figures = {"a": iter([3.0, 1.0, 2.0]), "b": iter([{"x": 5.0, "y": 9.0}, {"x": 6.0, "y": 7.0}, {"x": 4.0, "y": 8.0}])}
        steps = {name: (lambda name=name: (calls.append(name), next(figures[name]))[1]) for name in figures}
        self.assertEqual(bench.best_of(3, steps), {"a": 1.0, "x": 4.0, "y": 7.0})
        # In turns, so that a busy moment of the machine weighs on both.
        self.assertEqual(calls, ["a", "b"] * 3)


class Figures(unittest.TestCase):
    def test_lines_of_figures_are_read_and_other_lines_left(self):
        text = "processors=4\nwine: some message = odd\ninstall_seconds=0.250 bytes=1000 peak_kb=512\n\n"
        self.assertEqual(bench.parse_figures(text),
                         [{"processors": 4.0}, {"install_seconds": 0.25, "bytes": 1000.0, "peak_kb": 512.0}])

    def test_installs_are_matched_by_place_across_rounds(self):
        # Two setups a round, three rounds: the best time of each, its
        # bytes, and the highest peak seen.
        lines = [{"processors": 4.0}] + [{"install_seconds": t, "bytes": b, "peak_kb": p} for t, b, p in (
            (0.5, 1000, 10), (2.0, 99, 50), (0.4, 1000, 12), (2.5, 99, 40), (0.6, 1000, 11), (1.9, 99, 45))]
        self.assertEqual(bench.installs(lines, 2), ({0: 0.4, 1: 1.9}, {0: 1000, 1: 99}, {0: 12, 1: 50}))


class Results(unittest.TestCase):
    def test_tables_print_as_markdown_and_every_filled_cell_goes_to_the_csv(self):
        out = io.StringIO()
        report = bench.Report(out)
        report.case = "fake"
        table = report.table("A title:", ["stub", ("ratio", "r"), "target"])
        table.add("x86_64", "0.80x", "<= 1.00x: met")
        table.add("i686", "not measured", "")
        report.show(table)
        with self.assertRaises(bench.BenchError):
            table.add("too", "few")
        shown = "A title:\n| stub | ratio | target |\n| --- | ---: | --- |\n| x86_64 | 0.80x | <= 1.00x: met |\n| i686 | not measured | |\n"
        self.assertEqual(out.getvalue(), shown)
        with tempfile.TemporaryDirectory() as folder:
            md, sheet = Path(folder, "results.md"), Path(folder, "results.csv")
            report.write(md, sheet)
            self.assertEqual(md.read_text(), shown)
            with open(sheet, newline="") as f:
                rows = list(csv.reader(f))
        self.assertEqual(rows, [["case", "table", "row", "column", "value"],
                                ["fake", "A title:", "1", "stub", "x86_64"], ["fake", "A title:", "1", "ratio", "0.80x"],
                                ["fake", "A title:", "1", "target", "<= 1.00x: met"],
                                ["fake", "A title:", "2", "stub", "i686"], ["fake", "A title:", "2", "ratio", "not measured"]])


if __name__ == "__main__":
    unittest.main()
