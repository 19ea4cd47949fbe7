#!/usr/bin/env python3
"""The volume readers against numpy reading the same .npy volumes, in one run.

usage: python3 bench/read_volume_peer.py [--bench build/bench/bin/zemcuda-bench] [--repeats 3]

Runs zemcuda-bench's BM_OpenVolume and BM_OpenVolumeAndRead rows (256^3 and
512^3 samples of the distance to a sphere, '<f4', '<f8' and '>f4', written by the benchmark
into $TMPDIR or /tmp and kept there for this script), then reads each of those files with
numpy, each row beside the library's that does the same work:
  - np.load(path, mmap_mode='r'): the header and the map, beside open_volume;
  - np.load(path, mmap_mode='r').astype(np.float32): every sample read from the map as float32
    into memory, beside open_volume and a read of every sample through the view.
Prints the median time of each, in milliseconds and million samples per second, and
removes the files. Runs itself in bench/.venv, made from bench/requirements.txt when missing.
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

DESCRS = ["<f4", "<f8", ">f4"]  # bench_volume.cu's descrs, by the rows' second argument


def numpy_open(path):
    import numpy as np

    return np.load(path, mmap_mode="r")


def numpy_open_and_read(path):
    import numpy as np

    return np.load(path, mmap_mode="r").astype(np.float32)


# Each library row's name and its numpy peer.
PEERS = {
    "BM_OpenVolume": ("open_volume", "np.load mmap_mode='r'", numpy_open),
    "BM_OpenVolumeAndRead": ("open_volume + every sample", "np.load mmap + astype(f4)", numpy_open_and_read),
}


def median_seconds(function, path, repeats):
    function(path)  # the file into the page cache, as the benchmark does
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        out = function(path)
        times.append(time.perf_counter() - start)
        del out
    return statistics.median(times)


def main():
    ensure_venv()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/bench/bin/zemcuda-bench")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    print(machine())
    env = dict(os.environ, ZEMCU_BENCH_KEEP_VOLUMES="1")
    result = subprocess.run(
        [args.bench, "--benchmark_filter=BM_(OpenVolume|OpenVolumeAndRead)/",
         "--benchmark_format=json", f"--benchmark_repetitions={args.repeats}",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True, env=env)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    rows, files = [], {}
    for b in json.loads(result.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        family, n, d = b["run_name"].split("/")[:3]
        n, descr = int(n), DESCRS[int(d)]
        ours, theirs, function = PEERS[family]
        rows.append((family, n, descr, ours, b["real_time"] * scale[b["time_unit"]]))
        rows.append((family, n, descr, theirs, median_seconds(function, b["label"], args.repeats)))
        files[b["label"]] = True

    print(f"{'reader':30s} {'samples':>8s} {'dtype':>6s} {'ms':>10s} {'M samples/s':>12s}")
    order = list(PEERS)
    for family, n, descr, name, seconds in sorted(rows, key=lambda r: (order.index(r[0]), r[1], DESCRS.index(r[2]))):
        print(f"{name:30s} {n:>6d}^3 {descr:>6s} {seconds * 1e3:10.3f} {n ** 3 / seconds / 1e6:12.1f}")
    for path in files:
        os.remove(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
