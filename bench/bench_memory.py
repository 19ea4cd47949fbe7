"""zemcuda-mesh's peak resident memory and time on volumes larger than memory should need,
and the streamed files against the in-memory path's.

usage: python3 bench/bench_memory.py PROGRAM [--package DIR] [--workdir DIR] [--no-mandelbulb]

PROGRAM is the zemcuda-mesh to measure (for example build/host/bin/zemcuda-mesh); DIR the
folder holding the built Python package zemcuda (default build/host-test/python), whose
in-memory mesh (zemcuda.mesh_volume(...).save) the program's streamed files are compared
with. The script makes its own virtual environment bench/.venv from bench/requirements.txt
when it is missing and runs itself there.

It samples the distance to a sphere of radius 0.8 in [-1, 1]^3 on n^3 points (float32, saved
as .npy in Fortran order, so that z, the axis the mesher's slabs follow, is the slowest and
a slab's samples lie together in the file) for n = 256, 512 and 1024 (4 GiB), and at 1024
in C order too (np.save's order: z fastest, so that every plane of z lies across the whole
file, and the program meshes it in windows staged out of the map), in --workdir (default
/tmp/zemcuda_bench_memory), once: later runs reuse the files. Then it
- runs the program on the two 1024^3 volumes to PLY and to binary STL, and on the built-in
  Mandelbulb at --resolution 1024 to PLY (unless --no-mandelbulb), printing the peak resident
  memory of the child (getrusage: the high-water mark of its resident set, the pages of the
  mapped volume included) and the time, and whether the C-ordered volume's files are the
  Fortran-ordered one's, byte for byte;
- writes the 256^3 and 512^3 volumes to PLY and binary STL both with the program and with
  the Python module, and says whether the files are byte-identical.
"""

import argparse
import filecmp
import os
import sys
import tempfile
import time

from bench_meshers import ensure_venv, machine


def sphere_volume(path, n, fortran_order=True):
    """The sphere distance volume of n^3 samples at path, made plane by plane (along the
    file's slowest axis) if missing."""
    import numpy as np
    if os.path.exists(path):
        return
    x = np.linspace(-1.0, 1.0, n, dtype=np.float32)
    partial = path + ".partial.npy"
    a = np.lib.format.open_memmap(partial, mode="w+", dtype=np.float32, shape=(n, n, n), fortran_order=fortran_order)
    U, V = np.meshgrid(x, x, indexing="ij")
    for k in range(n):
        # The same float32 sums either way: x_i^2 + x_j^2 + x_k^2 in that order.
        if fortran_order:
            a[:, :, k] = np.sqrt(U * U + V * V + x[k] * x[k]) - np.float32(0.8)
        else:
            a[k, :, :] = np.sqrt(x[k] * x[k] + U * U + V * V) - np.float32(0.8)
    a.flush()
    del a
    os.rename(partial, path)


def run_measured(args):
    """Runs the command; returns (seconds, peak resident MiB of the child, its summary line)."""
    with tempfile.TemporaryFile() as summary:
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            os.dup2(summary.fileno(), 1)
            os.execv(args[0], args)
        _, status, usage = os.wait4(pid, 0)
        seconds = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f"{args}: exit status {status}")
        summary.seek(0)
        return seconds, usage.ru_maxrss / 1024.0, summary.read().decode().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--package", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                                                          "host-test", "python"))
    parser.add_argument("--workdir", default="/tmp/zemcuda_bench_memory")
    parser.add_argument("--no-mandelbulb", action="store_true")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    os.makedirs(args.workdir, exist_ok=True)
    volumes = {n: os.path.join(args.workdir, f"sphere{n}_fortran.npy") for n in (256, 512, 1024)}
    for n, path in volumes.items():
        sphere_volume(path, n)
    c_volume = os.path.join(args.workdir, "sphere1024_c.npy")
    sphere_volume(c_volume, 1024, fortran_order=False)

    print(f"# {machine()}")
    print(f"{'run':44s} {'seconds':>8s} {'peak RSS MiB':>13s}  mesh")
    out = lambda name: os.path.join(args.workdir, name)
    runs = [("1024^3 Fortran order (4 GiB) to PLY", [volumes[1024], "-o", out("v1024.ply")]),
            ("1024^3 C order (4 GiB) to PLY", [c_volume, "-o", out("c1024.ply")]),
            ("1024^3 Fortran order (4 GiB) to binary STL", [volumes[1024], "-o", out("v1024.stl")]),
            ("1024^3 C order (4 GiB) to binary STL", [c_volume, "-o", out("c1024.stl")])]
    if not args.no_mandelbulb:
        runs.append(("mandelbulb --resolution 1024 to PLY", ["mandelbulb", "--resolution", "1024", "-o",
                                                            out("bulb1024.ply")]))
    for name, rest in runs:
        seconds, peak, summary = run_measured([program, *rest, "--quiet"])
        triangles = summary.split(", ")[1] if ", " in summary else summary
        print(f"{name:44s} {seconds:8.2f} {peak:13.0f}  {triangles}", flush=True)
    for ext in ("ply", "stl"):
        same = filecmp.cmp(out(f"v1024.{ext}"), out(f"c1024.{ext}"), shallow=False)
        print(f"1024^3 {ext}: C-ordered and Fortran-ordered files {'byte-identical' if same else 'DIFFER'}")
    for name in ("v1024.ply", "c1024.ply", "v1024.stl", "c1024.stl", "bulb1024.ply"):
        if os.path.exists(out(name)):
            os.remove(out(name))

    sys.path.insert(0, os.path.abspath(args.package))
    import numpy as np
    import zemcuda
    for n in (256, 512):
        volume = np.load(volumes[n], mmap_mode="r")
        mesh = zemcuda.mesh_volume(volume, 0.0)
        for ext in ("ply", "stl"):
            streamed = os.path.join(args.workdir, f"streamed{n}.{ext}")
            whole = os.path.join(args.workdir, f"in_memory{n}.{ext}")
            run_measured([program, volumes[n], "-o", streamed, "--quiet"])
            mesh.save(whole)
            same = filecmp.cmp(streamed, whole, shallow=False)
            print(f"{n}^3 {ext}: streamed and in-memory files {'byte-identical' if same else 'DIFFER'} "
                  f"({os.path.getsize(whole)} bytes)")
            os.remove(streamed)
            os.remove(whole)


if __name__ == "__main__":
    ensure_venv()
    main()
