"""What the checks share (checks/README.md): the tool's path and exact ends of intervals. Not a
check itself: the runner leaves out the files named _*."""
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
