#!/usr/bin/env python3
"""read_volume against numpy reading the same .npy volumes, in one run.

usage: python3 bench/read_volume_peer.py [--bench build/bench/bin/zemcuda-bench] [--repeats 3]

Runs zemcuda-bench's BM_ReadVolume rows (256^3 and 512^3 samples of the distance to a
sphere, float32 and float64, written by the benchmark into $TMPDIR or /tmp and kept there
for this script), then reads each of those files with numpy the way a user would get the
same x-fastest values: np.load, then np.ascontiguousarray(a.transpose(2, 1, 0)) (float64
files stay float64 there; read_volume rounds them to float). Prints the median time of
each, in milliseconds and million samples per second, and removes the files. Runs itself in bench/.venv, made
from bench/requirements.txt when missing.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_meshers import ensure_venv, machine  # noqa: E402


def numpy_read(path):
    import numpy as np

    return np.ascontiguousarray(np.load(path).transpose(2, 1, 0))


def main():
    ensure_venv()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/bench/bin/zemcuda-bench")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    print(machine())
    env = dict(os.environ, ZEMCU_BENCH_KEEP_VOLUMES="1")
    result = subprocess.run(
        [args.bench, "--benchmark_filter=BM_ReadVolume", "--benchmark_format=json",
         f"--benchmark_repetitions={args.repeats}", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True, env=env)
    rows, files = [], {}
    for b in json.loads(result.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        n, item_size = (int(x) for x in b["run_name"].split("/")[1:3])
        seconds = b["real_time"] / 1e3 if b["time_unit"] == "ms" else b["real_time"] / 1e9
        rows.append(("zemcuda read_volume", n, item_size, seconds))
        files[(n, item_size)] = b["label"]

    for (n, item_size), path in files.items():
        numpy_read(path)  # the file into the page cache, as the benchmark does
        times = []
        for _ in range(args.repeats):
            start = time.perf_counter()
            out = numpy_read(path)
            times.append(time.perf_counter() - start)
            del out
        rows.append(("numpy load + transpose", n, item_size, statistics.median(times)))
        os.remove(path)

    print(f"{'reader':24s} {'samples':>8s} {'dtype':>8s} {'ms':>9s} {'M samples/s':>12s}")
    for name, n, item_size, seconds in sorted(rows, key=lambda r: (r[1], r[2], r[0])):
        print(f"{name:24s} {n:>6d}^3 {'float' + str(8 * item_size):>8s} {seconds * 1e3:9.1f} "
              f"{n ** 3 / seconds / 1e6:12.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
