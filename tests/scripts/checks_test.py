"""The scripts of checks/ on a user's own files (--record F, --witness F): a record and a witness
of small runs of the real binary hold, and the same files with one number moved past what the
definitions allow are refused (exit code 1), as a file of the wrong kind is (exit code 2).

Run by ctest: QUORVEX_BINARY names the quorvex binary, QUORVEX_CHECKS the checks/ folder.
"""

import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

from quorvex_run import run_quorvex

CHECKS = os.environ["QUORVEX_CHECKS"]


def run_check(name, *args):
    return subprocess.run(["/usr/bin/python3", os.path.join(CHECKS, name), *args],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)


class UsersFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="quorvex-checks-")
        cls.certified = os.path.join(cls.scratch.name, "certified.json")
        run_quorvex("--certified", "--grid", "16,16,50", "--threads", "2", "--json", cls.certified)
        cls.enclosure = os.path.join(cls.scratch.name, "enclosure.json")
        cls.witness = os.path.join(cls.scratch.name, "witness.json")
        run_quorvex("--enclose", "--base", "3", "--tolerance", "1e-3", "--threads", "2",
                    "--json", cls.enclosure, "--witness", cls.witness)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def changed(self, path, name, change):
        """A copy of the JSON file at path with change applied to it."""
        with open(path, encoding="utf-8") as file:
            data = copy.deepcopy(json.load(file))
        change(data)
        copy_path = os.path.join(self.scratch.name, name)
        with open(copy_path, "w", encoding="utf-8") as file:
            json.dump(data, file)
        return copy_path

    def assertCode(self, result, code):
        self.assertEqual(result.returncode, code, result.stdout + result.stderr)

    def test_a_certified_record(self):
        for check in ("remainder_70_digits.py", "rounding_budget.py"):
            self.assertCode(run_check(check, "--record", self.certified), 0)
        # The remainder's upper end below its value, and a margin far below its budget.
        def lower_drem(record):
            drem = record["remainder"]["drem"]
            drem["upper"]["exact"] = str(Fraction(drem["lower"]["exact"]) * Fraction(999, 1000))
        self.assertCode(run_check("remainder_70_digits.py", "--record",
                                  self.changed(self.certified, "drem.json", lower_drem)), 1)
        def shrink_margin(record):
            margin = record["margins"]["dabs"]
            margin["value"] = margin["value"] / 1024
            margin["exact"] = str(Fraction(margin["exact"]) / 1024)
        self.assertCode(run_check("rounding_budget.py", "--record",
                                  self.changed(self.certified, "margin.json", shrink_margin)), 1)
        for check in ("remainder_70_digits.py", "rounding_budget.py"):
            self.assertCode(run_check(check, "--record", self.enclosure), 2)

    def test_a_witness_and_its_record(self):
        for args in (("--witness", self.witness, "--record", self.enclosure),
                     ("--witness", self.witness)):
            self.assertCode(run_check("witness_50_digits.py", *args), 0)
        # A lower end above the sum at the witness: the witness no longer proves it.
        def raise_lower(witness):
            lower = Fraction(witness["Q_D"]["lower"])
            witness["Q_D"]["lower"] = str(lower + Fraction(1, 1000))
        raised = self.changed(self.witness, "raised.json", raise_lower)
        self.assertCode(run_check("witness_50_digits.py", "--witness", raised), 1)
        self.assertCode(run_check("witness_50_digits.py", "--witness", self.witness, "--record",
                                  self.certified), 2)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
