"""zemcuda-mesh's refusals: every bad invocation exits 2 with one line on standard error
and nothing on standard output, and writes no file; --help prints the usage and exits 0.

usage: check_mesh_errors.py PROGRAM
"""

import os
import re
import subprocess
import sys
import tempfile

import numpy as np

PREFIX = "zemcuda-mesh: "
ONE_OF = "(sphere, torus, gyroid, mandelbulb or a volume file)"


def exact(text):
    return "^" + re.escape(text) + "$"


def resolution(value):
    return exact(f"--resolution must be a whole number from 1 to 4096, not '{value}'")


def bounds_shape(value):
    return exact(f"--bounds needs six numbers x0,y0,z0,x1,y1,z1, not '{value}'")


def bounds_order(value):
    return exact(f"--bounds must have x0 < x1, y0 < y1 and z0 < z1, not '{value}'")


def volume_error(name):
    return "^" + re.escape(f"cannot read volume {name}: ") + ".+"


# (arguments, pattern of the message after the prefix). Every run takes place in a folder
# holding only the fixtures made by make_fixtures.
CASES = [
    (["nosuch", "-o", "out.stl"], exact(f"unknown field 'nosuch' {ONE_OF}")),
    (["sphere", "--frobnicate", "-o", "out.stl"], exact("unknown option '--frobnicate' (see --help)")),
    (["sphere", "-o=out.stl"], exact("unknown option '-o=out.stl' (see --help)")),
    (["sphere", "--quiet=yes", "-o", "out.stl"], exact("--quiet takes no value")),
    (["sphere", "torus", "-o", "out.stl"], exact("unexpected argument 'torus' after FIELD 'sphere'")),
    (["sphere"], exact("missing -o OUT")),
    (["sphere", "--resolution", "8"], exact("missing -o OUT")),
    (["sphere", "-o"], exact("-o needs a value")),
    (["sphere", "-o", ""], exact("-o needs a file name")),
    (["sphere", "-o", "out.stl", "--resolution"], exact("--resolution needs a value")),
    (["-o", "out.stl"], exact("missing FIELD (sphere, torus, gyroid, mandelbulb or a volume file; see --help)")),
    (["sphere", "--resolution", "0", "-o", "out.stl"], resolution("0")),
    (["sphere", "--resolution", "-3", "-o", "out.stl"], resolution("-3")),
    (["sphere", "--resolution", "4097", "-o", "out.stl"], resolution("4097")),
    (["sphere", "--resolution", "99999999999999999999", "-o", "out.stl"], resolution("99999999999999999999")),
    (["sphere", "--resolution", "12x", "-o", "out.stl"], resolution("12x")),
    (["sphere", "--resolution", "1e3", "-o", "out.stl"], resolution("1e3")),
    (["sphere", "--resolution", " 8", "-o", "out.stl"], resolution(" 8")),
    (["sphere", "--bounds", "0,0,0,1,1", "-o", "out.stl"], bounds_shape("0,0,0,1,1")),
    (["sphere", "--bounds", "0,0,0,1,1,1,2", "-o", "out.stl"], bounds_shape("0,0,0,1,1,1,2")),
    (["sphere", "--bounds", "0,0,0,1,,1", "-o", "out.stl"], bounds_shape("0,0,0,1,,1")),
    (["sphere", "--bounds", "a,b,c,d,e,f", "-o", "out.stl"], bounds_shape("a,b,c,d,e,f")),
    (["sphere", "--bounds", "0,0,0,1,1,inf", "-o", "out.stl"], bounds_shape("0,0,0,1,1,inf")),
    (["sphere", "--bounds", "0,0,0,1,1,1e39", "-o", "out.stl"], bounds_shape("0,0,0,1,1,1e39")),
    (["sphere", "--bounds", "1,0,0,0,1,1", "-o", "out.stl"], bounds_order("1,0,0,0,1,1")),
    (["sphere", "--bounds", "0,0,0,1,0,1", "-o", "out.stl"], bounds_order("0,0,0,1,0,1")),
    (["sphere", "--bounds", "0,0,2,1,1,1", "-o", "out.stl"], bounds_order("0,0,2,1,1,1")),
    (["sphere", "--iso", "abc", "-o", "out.stl"], exact("--iso must be a finite number, not 'abc'")),
    (["sphere", "--iso", "nan", "-o", "out.stl"], exact("--iso must be a finite number, not 'nan'")),
    (["sphere", "--iso", "1e39", "-o", "out.stl"], exact("--iso must be a finite number, not '1e39'")),
    (["mandelbulb", "--power", "", "-o", "out.stl"], exact("--power must be a whole number from 2 to 64, not ''")),
    (["mandelbulb", "--power", "1", "-o", "out.stl"], exact("--power must be a whole number from 2 to 64, not '1'")),
    (["mandelbulb", "--power", "7.5", "-o", "out.stl"], exact("--power must be a whole number from 2 to 64, not '7.5'")),
    (["mandelbulb", "--iterations", "0", "-o", "out.stl"],
     exact("--iterations must be a whole number from 1 to 2147483647, not '0'")),
    (["sphere", "--threads", "0", "-o", "out.stl"], exact("--threads must be a whole number from 1 to 1024, not '0'")),
    (["sphere", "--threads", "1025", "-o", "out.stl"],
     exact("--threads must be a whole number from 1 to 1024, not '1025'")),
    (["sphere", "--power", "3", "-o", "out.stl"], exact("--power applies only to the mandelbulb")),
    (["torus", "--iterations", "3", "-o", "out.stl"], exact("--iterations applies only to the mandelbulb")),
    (["good.npy", "--resolution", "8", "-o", "out.stl"],
     exact("--resolution does not apply to a volume: its shape sets the cells")),
    (["sphere", "--format", "xyz", "-o", "out.stl"], exact("unknown --format 'xyz' (stl, ascii-stl, ply or obj)")),
    (["sphere", "-o", "out.xyz"],
     exact("cannot tell the format of 'out.xyz' from its extension (.stl, .ply, .obj), give --format")),
    (["sphere", "-o", "out"],
     exact("cannot tell the format of 'out' from its extension (.stl, .ply, .obj), give --format")),
    (["sphere", "-o", "-"],
     exact("cannot tell the format of '-' from its extension (.stl, .ply, .obj), give --format")),
    (["sphere", "-o", "nosuchdir/out.stl"], exact("output folder 'nosuchdir' does not exist")),
    (["sphere", "-o", "afolder"], exact("output 'afolder' is a folder")),
    (["sphere", "--format", "ply", "-o", "afolder/"], exact("output 'afolder/' is a folder")),
    (["sphere", "-o", "afile.txt/out.stl"], exact("output folder 'afile.txt' is not a folder")),
    (["garbage.npy", "-o", "out.stl"], volume_error("garbage.npy")),
    (["truncated.npy", "-o", "out.stl"], volume_error("truncated.npy")),
    (["ints.npy", "-o", "out.stl"], volume_error("ints.npy")),
    (["flat.npy", "-o", "out.stl"], volume_error("flat.npy")),
    (["afolder", "-o", "out.stl"], volume_error("afolder")),
    (["thin.npy", "-o", "out.stl"], volume_error("thin.npy")),
]

# A device that takes no byte: the writer must report the failure.
if os.path.exists("/dev/full"):
    CASES.append((["sphere", "--resolution", "8", "--format", "stl", "-o", "/dev/full"],
                  exact("cannot write '/dev/full': No space left on device")))


def make_fixtures(folder):
    os.mkdir(os.path.join(folder, "afolder"))
    with open(os.path.join(folder, "afile.txt"), "w") as f:
        f.write("not a folder\n")
    good = np.linspace(-1.0, 1.0, 27, dtype=np.float32).reshape(3, 3, 3)
    np.save(os.path.join(folder, "good.npy"), good)
    with open(os.path.join(folder, "garbage.npy"), "wb") as f:
        f.write(b"this is no array at all\n" * 4)
    np.save(os.path.join(folder, "truncated.npy"), np.zeros((8, 8, 8), np.float32))
    with open(os.path.join(folder, "truncated.npy"), "r+b") as f:
        f.truncate(os.path.getsize(f.name) - 100)
    np.save(os.path.join(folder, "ints.npy"), np.zeros((4, 4, 4), np.int32))
    np.save(os.path.join(folder, "flat.npy"), np.zeros((4, 4), np.float32))
    np.save(os.path.join(folder, "thin.npy"), np.zeros((1, 4, 4), np.float32))


def listing(folder):
    return sorted(os.listdir(folder))


def main():
    program = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        make_fixtures(folder)
        before = listing(folder)
        for args, pattern in CASES:
            run = subprocess.run([program] + args, cwd=folder, capture_output=True, text=True)
            problems = []
            if run.returncode != 2:
                problems.append(f"exit status {run.returncode}")
            if run.stdout:
                problems.append(f"standard output {run.stdout!r}")
            lines = run.stderr.split("\n")
            if len(lines) != 2 or lines[1] != "" or not lines[0].startswith(PREFIX):
                problems.append(f"standard error is not one '{PREFIX}' line: {run.stderr!r}")
            elif not re.match(pattern, lines[0][len(PREFIX):]):
                problems.append(f"message {lines[0]!r} does not match {pattern!r}")
            if listing(folder) != before:
                problems.append(f"files changed: {listing(folder)}")
                for name in set(listing(folder)) - set(before):
                    os.remove(os.path.join(folder, name))
            if problems:
                failures.append(f"{args}: " + "; ".join(problems))

        run = subprocess.run([program, "sphere", "--bogus", "--help"], cwd=folder, capture_output=True, text=True)
        if run.returncode != 0 or not run.stdout.startswith("usage: zemcuda-mesh FIELD") or run.stderr:
            failures.append(f"--help: exit {run.returncode}, stdout {run.stdout[:60]!r}, stderr {run.stderr!r}")

    for f in failures:
        print("FAIL", f)
    print(f"{len(CASES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
