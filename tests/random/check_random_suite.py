"""Runs test_scripts/random_suite.py, as the README does, on the small suite files that
test_random writes (RandomSuiteFiles.WrittenForTheAnalysisScript), and checks what it
prints and draws against numpy's own reading of the files; then on files that are
plainly not what they claim, whose figures must say so.

usage: check_random_suite.py SCRIPTS_DIR FILES_DIR WORK_DIR
"""

import os
import re
import shutil
import subprocess
import sys

import numpy

SUITE = {  # file: (dtype, kinds of its records)
    "randf_array.bin": ("<f4", ["uniform"]),
    "randf_array2.bin": ("<f4", ["uniform"]),
    "randint_array.bin": ("<i4", ["integer"]),
    "randint_array2.bin": ("<i4", ["integer"]),
    "test_dbuff_rand_dpr32.bin": ("<f4", ["uniform", "normal"]),
}
NUMBER = r"(-?[0-9.e+-]+|nan|inf)"


def run_script(scripts_dir, *args):
    script = os.path.join(scripts_dir, "random_suite.py")
    result = subprocess.run([sys.executable, "-B", script, *args], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


def raw_records(path, dtype):
    """The file's records with numpy alone, assuming two-dimensional records."""
    records = []
    with open(path, "rb") as f:
        while True:
            header = numpy.fromfile(f, dtype="<i4", count=3)
            if header.size == 0:
                return records
            records.append(numpy.fromfile(f, dtype=dtype, count=int(header[1] * header[2])))


def record_block(stdout, name, k):
    """The lines that the script printed for record k of the file."""
    match = re.search(rf"^{re.escape(name)} record {k}: .*?(?=^\S|\Z)", stdout, re.M | re.S)
    return match.group(0) if match else ""


def close(printed, value):
    return abs(float(printed) - value) <= 1e-5 * max(1.0, abs(value))


def check_suite_files(scripts_dir, files_dir, png_dir, failures):
    status, stdout, stderr = run_script(scripts_dir, files_dir, "--png-dir", png_dir)
    if status != 0:
        failures.append(f"the script exited with {status}: {stderr}")
    for name, (dtype, kinds) in SUITE.items():
        records = raw_records(os.path.join(files_dir, name), dtype)
        if len(records) != len(kinds):
            failures.append(f"{name}: {len(records)} records written")
            continue
        for k, (values, kind) in enumerate(zip(records, kinds)):
            block = record_block(stdout, name, k)
            where = f"{name} record {k}"
            if f"record {k}: {kind} " not in block or "shape (64, 64), 4096 values" not in block:
                failures.append(f"{where}: heading {block[:80]!r}")
            stats = re.search(rf"range \[{NUMBER}, {NUMBER}\]  mean {NUMBER}  std {NUMBER}", block)
            v = values.astype(numpy.float64)
            if not stats or not all(close(p, x) for p, x in zip(stats.groups(), (v.min(), v.max(), v.mean(), v.std()))):
                failures.append(f"{where}: statistics {stats.groups() if stats else block!r}")
            figure = re.search(rf"chi-square {'normality' if kind == 'normal' else 'uniformity'}.*"
                               rf"on ([0-9]+) degrees of freedom, p = {NUMBER}", block)
            dof = {"uniform": 99, "integer": 9, "normal": 99}[kind]
            # Fixed seeds: the library's fills pass, by a wide margin.
            if not figure or int(figure.group(1)) != dof or not 1e-3 < float(figure.group(2)) <= 1:
                failures.append(f"{where}: chi-square line {figure.group(0) if figure else block!r}")
            if kind == "normal":
                tail = int(numpy.sum(v > 4))
                if "non-finite values 0" not in block or f"above 4: {tail} (ideal 0.1)" not in block:
                    failures.append(f"{where}: normal figures {block!r}")
            png = os.path.join(png_dir, f"{os.path.splitext(name)[0]}_record{k}.png")
            with open(png, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n" or os.path.getsize(png) < 2000:
                    failures.append(f"{where}: {png} is not a picture")
            if f"histogram: {png}" not in block:
                failures.append(f"{where}: histogram line")


def write_record(path, values, dtype, mode="wb"):
    with open(path, mode) as f:
        numpy.array([2, 64, 64], dtype="<i4").tofile(f)
        numpy.asarray(values, dtype=dtype).tofile(f)


def check_bad_files(scripts_dir, work_dir, failures):
    """Squared uniforms, integers that avoid 9 half the time and uniforms labelled normal
    must fail their chi-square by far."""
    bad_dir = os.path.join(work_dir, "bad")
    os.makedirs(bad_dir, exist_ok=True)
    generator = numpy.random.default_rng(5)
    write_record(os.path.join(bad_dir, "randf_array.bin"), generator.random(4096) ** 2, "<f4")
    ints = generator.integers(0, 10, 4096)
    ints[(ints == 9) & (generator.random(4096) < 0.5)] = 0
    write_record(os.path.join(bad_dir, "randint_array.bin"), ints, "<i4")
    lcg = os.path.join(bad_dir, "test_dbuff_rand_dpr32.bin")
    write_record(lcg, generator.random(4096), "<f4")
    write_record(lcg, generator.random(4096) * 6 - 3, "<f4", mode="ab")
    status, stdout, _ = run_script(scripts_dir, bad_dir, "--no-histograms")
    if status != 0:
        failures.append(f"bad files: exit status {status}")
    for name, k in (("randf_array.bin", 0), ("randint_array.bin", 0), ("test_dbuff_rand_dpr32.bin", 1)):
        figure = re.search(rf"p = {NUMBER}", record_block(stdout, name, k))
        if not figure or float(figure.group(1)) > 1e-10:
            failures.append(f"bad {name} record {k} passes: {figure.group(0) if figure else stdout!r}")
    if "randf_array2.bin: not found in" not in stdout:
        failures.append("a missing file is not named")
    if "histogram" in stdout or any(n.endswith(".png") for n in os.listdir(bad_dir)):
        failures.append("histograms drawn with --no-histograms")

    empty_dir = os.path.join(work_dir, "empty")
    os.makedirs(empty_dir, exist_ok=True)
    status, stdout, _ = run_script(scripts_dir, empty_dir)
    if status != 1 or stdout.count("not found") != len(SUITE):
        failures.append(f"no files: exit status {status}, output {stdout!r}")

    cut = os.path.join(work_dir, "cut")
    os.makedirs(cut, exist_ok=True)
    with open(os.path.join(bad_dir, "randf_array.bin"), "rb") as f, \
            open(os.path.join(cut, "randf_array.bin"), "wb") as out:
        out.write(f.read(100))
    status, stdout, _ = run_script(scripts_dir, cut)
    if status != 1 or "file ends inside the data" not in stdout:
        failures.append(f"cut file: exit status {status}, output {stdout!r}")


def main(scripts_dir, files_dir, work_dir):
    shutil.rmtree(work_dir, ignore_errors=True)
    png_dir = os.path.join(work_dir, "png")
    failures = []
    check_suite_files(scripts_dir, files_dir, png_dir, failures)
    check_bad_files(scripts_dir, work_dir, failures)
    for message in failures:
        print(f"FAILED: {message}")
    if not failures:
        print(f"random suite analysis checked on {len(SUITE)} files and on bad ones")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
