"""What the tests of scripts/ and checks/ share: running the real binary (QUORVEX_BINARY) to
make their inputs. Not a test itself."""

import os
import subprocess

BINARY = os.environ["QUORVEX_BINARY"]


def run_quorvex(*args):
    """Runs quorvex with args and no standard input; fails unless it exits with code 0."""
    result = subprocess.run([BINARY, *args], stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"quorvex {' '.join(args)} ended with {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result
