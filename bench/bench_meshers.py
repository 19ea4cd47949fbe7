"""zemcuda-mesh against the meshers people use, on the same sampled volumes, in one run.

usage: python3 bench/bench_meshers.py PROGRAM [--sizes 256,512] [--repeat 3] [--workdir DIR]
                                       [--no-memory]

PROGRAM is the zemcuda-mesh to measure (for example build/host/bin/zemcuda-mesh). The script
makes its own virtual environment bench/.venv from bench/requirements.txt when it is missing
and runs itself there.

For every size n it samples the distance to a sphere of radius 0.8 in [-1, 1]^3 on n^3 points
(float32, (n-1)^3 cells, saved as .npy) and meshes the level 0 with
- scikit-image's marching_cubes,
- PyMCubes' marching_cubes,
- VTK's vtkFlyingEdges3D on one thread (SMP backend Sequential) and on all hardware threads
  (STDThread), positions and triangles only (no normals, no scalars),
- VTK's whole run from the .npy file (numpy's load, flying edges, vtkPLYWriter binary to
  /dev/null), on one thread and on all,
- zemcuda-mesh on the .npy file, on one thread and on all threads: the program's whole run
  (reading the file, meshing, writing a binary PLY to /dev/null, the summary), while the
  other peers are timed on the array already in memory;
and prints the best of --repeat runs as seconds and cells per second, with the triangles.

Then (unless --no-memory) it runs the program under /usr/bin/time -v on the 512^3 Mandelbulb
(default parameters) and on a 1024^3 sphere function grid, printing time, triangles, peak
resident memory, and that peak less the output mesh (12 bytes a vertex, 12 a triangle);
and once more on a terminal to read the peak up to the end of meshing (before the program
writes and measures the mesh).
"""

import argparse
import datetime
import os
import platform
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# numpy's OpenBLAS would keep a pool of threads spinning beside the meshers it is measuring;
# nothing here multiplies matrices.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
VENV = os.path.join(HERE, ".venv")
VENV_PYTHON = os.path.join(VENV, "bin", "python3")


def ensure_venv():
    """Re-runs the script in bench/.venv, making the environment first if it is missing."""
    if os.path.realpath(sys.prefix) == os.path.realpath(VENV):
        return
    if not os.path.exists(VENV_PYTHON):
        subprocess.run([sys.executable, "-m", "venv", VENV], check=True)
        subprocess.run([VENV_PYTHON, "-m", "pip", "install", "-q", "--disable-pip-version-check",
                        "-r", os.path.join(HERE, "requirements.txt")], check=True)
    os.execv(VENV_PYTHON, [VENV_PYTHON] + sys.argv)


def machine():
    model = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return f"{now}; {os.cpu_count()} hardware threads, {model}; load average {load}"


def sphere_volume(n):
    import numpy as np
    x = np.linspace(-1.0, 1.0, n, dtype=np.float32)
    # Row by row keeps the float64-free temporaries of a 512^3 grid small.
    vol = np.empty((n, n, n), np.float32)
    yz = x[:, None] ** 2 + x[None, :] ** 2
    for i in range(n):
        vol[i] = np.sqrt(x[i] ** 2 + yz) - np.float32(0.8)
    return vol


def best_of(repeat, run):
    """Runs run() repeat times; returns the shortest time and run()'s last result."""
    best, result = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def skimage_peer(vol, level=0.0):
    from skimage.measure import marching_cubes
    return lambda: len(marching_cubes(vol, level=level)[1])


def mcubes_peer(vol, level=0.0):
    import mcubes
    return lambda: len(mcubes.marching_cubes(vol, level)[1])


def vtk_peer(vol, backend, threads=None, level=0.0):
    import vtk
    from vtk.util import numpy_support

    image = vtk.vtkImageData()
    n = vol.shape
    # VTK runs x fastest: the C-ordered array's last axis becomes VTK's x.
    image.SetDimensions(n[2], n[1], n[0])
    scalars = numpy_support.numpy_to_vtk(vol.ravel(), deep=False)
    image.GetPointData().SetScalars(scalars)

    def run():
        vtk.vtkSMPTools.SetBackend(backend)
        vtk.vtkSMPTools.Initialize((threads or os.cpu_count()) if backend == "STDThread" else 1)
        fe = vtk.vtkFlyingEdges3D()
        fe.SetInputData(image)
        fe.SetValue(0, level)
        fe.ComputeNormalsOff()
        fe.ComputeScalarsOff()
        fe.ComputeGradientsOff()
        fe.Update()
        run.output = fe.GetOutput()
        return run.output.GetNumberOfPolys()

    run.output = None
    return run


def vtk_file_peer(path, backend):
    """VTK's whole run from the .npy file to a binary PLY, as a user writes it: numpy's load,
    flying edges and vtkPLYWriter, to /dev/null like the program's runs."""
    import numpy as np
    import vtk

    def run():
        flying_edges = vtk_peer(np.load(path), backend)
        triangles = flying_edges()
        writer = vtk.vtkPLYWriter()
        writer.SetFileTypeToBinary()
        writer.SetFileName("/dev/null")
        writer.SetInputData(flying_edges.output)
        writer.Write()
        return triangles

    return run


SUMMARY = re.compile(r"(\d+) vertices, (\d+) triangles, .* ([0-9.]+) s$")


def program_peer(program, path, threads=None):
    args = [program, path, "--quiet", "--format", "ply", "-o", "/dev/null"]
    if threads:
        args[2:2] = ["--threads", str(threads)]

    def run():
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
        return int(SUMMARY.search(out.strip()).group(2))

    return run


def mib(n):
    return f"{n / 2**20:.0f}"


def timed_program(args):
    """Runs the program under /usr/bin/time -v: (seconds, vertices, triangles, peak bytes)."""
    run = subprocess.run(["/usr/bin/time", "-v"] + args, check=True, capture_output=True, text=True)
    m = SUMMARY.search(run.stdout.strip())
    peak_kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    return float(m.group(3)), int(m.group(1)), int(m.group(2)), peak_kib * 1024


def meshing_peak(args):
    """Peak resident bytes of the program up to the end of meshing, before it writes and
    measures the mesh: its standard error is a terminal, so it shows the progress line,
    and the moment that line is cleared the program is stopped and its VmHWM read."""
    import pty
    import signal

    master, slave = pty.openpty()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=slave, text=True)
    os.close(slave)
    seen, peak = b"", None
    while peak is None:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen = (seen + chunk)[-256:]
        # The clear: a carriage return, blanks over the last line, a carriage return.
        if re.search(rb"\r {20,}\r", seen):
            os.kill(proc.pid, signal.SIGSTOP)
            with open(f"/proc/{proc.pid}/status") as f:
                peak = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)) * 1024
            os.kill(proc.pid, signal.SIGCONT)
    proc.communicate()
    os.close(master)
    return peak


def main():
    ensure_venv()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--sizes", default="256,512")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--workdir", default=None)
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--memory-only", action="store_true", help="only the runs under /usr/bin/time")
    opts = parser.parse_args()
    program = os.path.abspath(opts.program)
    import numpy as np

    print(machine())
    with tempfile.TemporaryDirectory(dir=opts.workdir) as work:
        for n in ([] if opts.memory_only else (int(s) for s in opts.sizes.split(","))):
            vol = sphere_volume(n)
            path = os.path.join(work, f"sphere{n}.npy")
            np.save(path, vol)
            cells = (n - 1) ** 3
            print(f"\nsphere r 0.8 sampled on {n}^3 points ({cells} cells)")
            print(f"  {'mesher':40s} {'seconds':>8s} {'cells/s':>10s} {'triangles':>10s}")
            peers = [
                ("scikit-image marching_cubes", skimage_peer(vol)),
                ("PyMCubes marching_cubes", mcubes_peer(vol)),
                ("VTK vtkFlyingEdges3D, 1 thread", vtk_peer(vol, "Sequential")),
                (f"VTK vtkFlyingEdges3D, {os.cpu_count()} threads", vtk_peer(vol, "STDThread")),
                ("VTK .npy to PLY, 1 thread (whole run)", vtk_file_peer(path, "Sequential")),
                (f"VTK .npy to PLY, {os.cpu_count()} threads (whole run)", vtk_file_peer(path, "STDThread")),
                ("zemcuda-mesh, 1 thread (whole run)", program_peer(program, path, threads=1)),
                (f"zemcuda-mesh, {os.cpu_count()} threads (whole run)", program_peer(program, path)),
            ]
            for name, run in peers:
                seconds, triangles = best_of(opts.repeat, run)
                print(f"  {name:40s} {seconds:8.3f} {cells / seconds / 1e6:9.1f}M {triangles:10d}", flush=True)
            del vol
            os.remove(path)

        if opts.no_memory:
            return
        print("\nzemcuda-mesh under /usr/bin/time -v (all threads)")
        runs = [
            ("mandelbulb, 512^3 cells", [program, "mandelbulb", "--resolution", "512", "--quiet", "-o",
                                         os.path.join(work, "mandelbulb512.stl")]),
            ("sphere function, 1024^3 cells", [program, "sphere", "--resolution", "1024", "--quiet", "--format",
                                               "ply", "-o", "/dev/null"]),
        ]
        for name, args in runs:
            seconds, vertices, triangles, peak = timed_program(args)
            mesh = 12 * (vertices + triangles)
            print(f"  {name}: {seconds:.2f} s, {vertices} vertices, {triangles} triangles, mesh {mib(mesh)} MiB;"
                  f" peak of the whole run {mib(peak)} MiB (less the mesh {mib(peak - mesh)} MiB)", flush=True)
            peak = meshing_peak([a for a in args if a != "--quiet"])
            if peak is not None:
                print(f"    peak up to the end of meshing {mib(peak)} MiB (less the mesh {mib(peak - mesh)} MiB)",
                      flush=True)


if __name__ == "__main__":
    main()
