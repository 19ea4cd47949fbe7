#!/usr/bin/env python3
"""The mesh writers against trimesh's and numpy-stl's on the same torus, in one run.

usage: mesh_writers.py [--bench build/bench/bin/zemcuda-bench] [--repeats 3]

Builds the welded torus of bench/bench_meshio.cu (radii 1 and 0.4, a 1000 x 500 grid of
its angles: 500,000 vertices, 1,000,000 triangles), writes it in each format with trimesh
(Trimesh.export) and numpy-stl (Mesh.save, binary and ASCII) into $TMPDIR, and runs
zemcuda-bench's BM_WriteMesh rows (the same torus, the same folder) as a subprocess. Prints
the median time of each writer, with its bytes and triangles per second. The library's
writers also sync the file and rename it into place; the peers only write it.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
    import trimesh
    from stl import mesh as stl_mesh, Mode
except ImportError as error:
    sys.exit(f"mesh_writers.py needs numpy, numpy-stl and trimesh: {error}")

FORMATS = ["binary STL", "ASCII STL", "PLY", "OBJ"]


def torus(U=1000, V=500):
    u, v = np.meshgrid(np.arange(U), np.arange(V), indexing="ij")
    a, b = 2 * np.pi * u / U, 2 * np.pi * v / V
    ring = 1 + 0.4 * np.cos(b)
    vertices = np.stack([ring * np.cos(a), ring * np.sin(a), 0.4 * np.sin(b)], axis=-1).reshape(-1, 3).astype(np.float32)
    at = lambda uu, vv: (uu % U) * V + vv % V
    q00, q10, q11, q01 = at(u, v), at(u + 1, v), at(u + 1, v + 1), at(u, v + 1)
    faces = np.stack([np.stack([q00, q10, q11], -1), np.stack([q00, q11, q01], -1)], axis=2).reshape(-1, 3)
    return vertices, faces.astype(np.int64)


def median_time(write, path, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        write(path)
        times.append(time.perf_counter() - start)
    size = os.path.getsize(path)
    os.remove(path)
    return statistics.median(times), size


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/bench/bin/zemcuda-bench")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    vertices, faces = torus()
    triangles = len(faces)
    folder = tempfile.gettempdir()
    rows = []

    result = subprocess.run(
        [args.bench, "--benchmark_filter=BM_WriteMesh", "--benchmark_format=json",
         f"--benchmark_repetitions={args.repeats}", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True)
    for b in json.loads(result.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            seconds = b["real_time"] / 1e3 if b["time_unit"] == "ms" else b["real_time"] / 1e9
            rows.append(("zemcuda write_mesh", b["label"], seconds, b["bytes_per_second"] * seconds))

    tm = trimesh.Trimesh(vertices=vertices, faces=faces, process=False)
    for fmt, file_type in zip(FORMATS, ["stl", "stl_ascii", "ply", "obj"]):
        seconds, size = median_time(lambda p: tm.export(p, file_type=file_type), os.path.join(folder, "peer_mesh"),
                                    args.repeats)
        rows.append(("trimesh export", fmt, seconds, size))

    solid = stl_mesh.Mesh(np.zeros(triangles, dtype=stl_mesh.Mesh.dtype))
    solid.vectors[:] = vertices[faces]
    for fmt, mode in (("binary STL", Mode.BINARY), ("ASCII STL", Mode.ASCII)):
        seconds, size = median_time(lambda p: solid.save(p, mode=mode), os.path.join(folder, "peer_mesh.stl"),
                                    args.repeats)
        rows.append(("numpy-stl save", fmt, seconds, size))

    print(f"{len(vertices)} vertices, {triangles} triangles, files in {folder}, median of {args.repeats}")
    print("| writer | format | time | MB/s | M triangles/s |")
    print("|---|---|---|---|---|")
    for fmt in FORMATS:
        for writer, f, seconds, size in rows:
            if f == fmt:
                print(f"| {writer} | {fmt} | {seconds * 1e3:.0f} ms | {size / seconds / 1e6:.0f} | "
                      f"{triangles / seconds / 1e6:.1f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
