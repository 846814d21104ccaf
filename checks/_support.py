"""What the checks share (checks/README.md): the tool's path, exact ends of intervals, and the
options that point a check at a user's own files. Not a check itself: the runner leaves out the
files named _*."""
import argparse
import json
import os
from fractions import Fraction

from mpmath.libmp import to_rational


def binary():
    """$QUORVEX_BINARY, else build/app/quorvex of this repository."""
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("QUORVEX_BINARY") or os.path.join(here, "..", "build", "app", "quorvex")


def ends(x):
    """The ends of an mpmath interval as exact fractions."""
    return tuple(Fraction(*to_rational(end)) for end in x._mpi_)


def user_files(argv, description, options):
    """The command line of a check: no arguments for its own runs of the tool, or the files of
    one's own run that `options` name, [(flag, help)], each taking a file F."""
    parser = argparse.ArgumentParser(description=description)
    for flag, text in options:
        parser.add_argument(flag, metavar="F", help=text)
    return parser, parser.parse_args(argv)


def load_json(path):
    """The JSON file at path, or None after printing why it cannot be read."""
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, json.JSONDecodeError, UnicodeDecodeError) as error:
        print(f"cannot read {path}: {error}")
        return None
