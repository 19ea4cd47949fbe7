"""zemcuda.mesh_volume against the Python meshers people use, numpy in and numpy out, in one run.

usage: python3 bench/bench_python_meshers.py [--size 256] [--repeat 5] [--no-install] [--scaling]
                                             [--volumes sphere,gyroid,MRI,noise]

The script runs in bench/.venv (made from bench/requirements.txt when missing, as
bench_meshers.py does, whose peers it shares) and first installs the package zemcuda from
this source tree into it (`pip install .`; --no-install keeps the one there).

On four volumes of size^3 samples it meshes a level set:
- a sphere's signed distance (radius 0.8 in [-1, 1]^3, float32) at 0,
- the gyroid sin x cos y + sin y cos z + sin z cos x on two periods a side (float32) at 0,
- a brain MRI: nibabel's test image anatomical.nii (33 x 41 x 25 int16 samples) resampled
  trilinearly to size^3 and rounded to int16, at the integer level 9000, inside above (an
  integer volume at an integer level, as CT and MRI data are meshed),
- smooth noise (a 33^3 normal sample upsampled by cubic splines, float32) at 0,
with
- scikit-image's measure.marching_cubes (Lewiner; it also computes normals and values),
- PyMCubes' marching_cubes,
- VTK's vtkFlyingEdges3D through numpy_support, on one thread and on all hardware threads,
  positions and triangles only,
- zemcuda.mesh_volume on one thread and on all, and on all with the vertex normals,
and prints the median of --repeat runs of each, the runs interleaved (one of each peer,
then the next round), as seconds and cells per second, with the triangles.

With --scaling it measures instead flying edges and zemcuda.mesh_volume on 1, 2, 4, 8 and all
hardware threads (medians, interleaved the same way) and prints each one's speed-up over its
own one-thread time.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import bench_meshers as peers  # noqa: E402  (its venv, machine line, sphere and peers)


def install_package():
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--disable-pip-version-check", ROOT], check=True)


def noise_volume(n):
    import numpy as np
    from scipy import ndimage

    coarse = np.random.default_rng(1).standard_normal((33, 33, 33))
    return ndimage.zoom(coarse, n / 33, order=3).astype(np.float32)[:n, :n, :n]


def gyroid_volume(n):
    import numpy as np

    w = np.linspace(-1.0, 1.0, n, dtype=np.float32) * np.float32(2.0 * np.pi)
    s, c = np.sin(w), np.cos(w)
    vol = np.empty((n, n, n), np.float32)
    for i in range(n):
        vol[i] = s[i] * c[:, None] + s[:, None] * c[None, :] + s[None, :] * c[i]
    return vol


def mri_volume(n):
    import nibabel
    import numpy as np
    from scipy import ndimage

    path = os.path.join(os.path.dirname(nibabel.__file__), "tests", "data", "anatomical.nii")
    image = np.asarray(nibabel.load(path).dataobj, dtype=np.float32)
    zoomed = ndimage.zoom(image, [n / s for s in image.shape], order=1)
    return np.rint(zoomed).astype(np.int16)


# Each volume's name, its samples, the level meshed and which side is inside.
VOLUMES = (
    ("sphere distance", peers.sphere_volume, 0.0, "below"),
    ("gyroid", gyroid_volume, 0.0, "below"),
    ("brain MRI (int16)", mri_volume, 9000.0, "above"),
    ("smooth noise", noise_volume, 0.0, "below"),
)


def zemcuda_peer(vol, threads=None, normals=False, level=0.0, inside="below"):
    import zemcuda

    def run():
        mesh = zemcuda.mesh_volume(vol, level, inside=inside, threads=threads)
        if normals:
            mesh.normals
        return len(mesh.faces)

    return run


def median_times(runs, repeat):
    """The median seconds of each run, interleaved round by round, and its last result."""
    times = {label: [] for label, _ in runs}
    results = {}
    for _ in range(repeat):
        for label, run in runs:
            start = time.perf_counter()
            results[label] = run()
            times[label].append(time.perf_counter() - start)
    return {label: statistics.median(t) for label, t in times.items()}, results


def scaling(name, vol, n, repeat, level, inside):
    counts = sorted({1, 2, 4, 8, os.cpu_count()})
    runs = []
    for t in counts:
        runs.append((("VTK vtkFlyingEdges3D", t), peers.vtk_peer(vol, "STDThread", threads=t, level=level)))
        runs.append((("zemcuda.mesh_volume", t), zemcuda_peer(vol, threads=t, level=level, inside=inside)))
    seconds, _ = median_times(runs, repeat)
    print(f"\n{name}, {n}^3 samples, level {level:g}: seconds (speed-up over 1 thread)")
    print(f"  {'threads':>7s} " + " ".join(f"{m:>28s}" for m in ("VTK vtkFlyingEdges3D", "zemcuda.mesh_volume")))
    for t in counts:
        cols = [f"{seconds[(m, t)]:8.3f} ({seconds[(m, 1)] / seconds[(m, t)]:5.2f}x)" for m in
                ("VTK vtkFlyingEdges3D", "zemcuda.mesh_volume")]
        print(f"  {t:7d} " + " ".join(f"{c:>28s}" for c in cols), flush=True)


def main():
    peers.ensure_venv()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--no-install", action="store_true")
    parser.add_argument("--scaling", action="store_true", help="speed-up from 1 thread to all")
    parser.add_argument("--volumes", default="", help="comma-separated words: only the volumes whose names hold one")
    opts = parser.parse_args()
    if not opts.no_install:
        install_package()
    import zemcuda

    n, cpus = opts.size, os.cpu_count()
    print(peers.machine())
    print(f"zemcuda {zemcuda.__version__} ({zemcuda.backend} backend); medians of {opts.repeat} interleaved runs")
    for name, make, level, inside in VOLUMES:
        if opts.volumes and not any(word in name for word in opts.volumes.split(",")):
            continue
        vol = make(n)
        cells = (n - 1) ** 3
        if opts.scaling:
            scaling(name, vol, n, opts.repeat, level, inside)
            continue
        runs = [
            ("scikit-image marching_cubes", peers.skimage_peer(vol, level)),
            ("PyMCubes marching_cubes", peers.mcubes_peer(vol, level)),
            ("VTK vtkFlyingEdges3D, 1 thread", peers.vtk_peer(vol, "Sequential", level=level)),
            (f"VTK vtkFlyingEdges3D, {cpus} threads", peers.vtk_peer(vol, "STDThread", level=level)),
            ("zemcuda.mesh_volume, 1 thread", zemcuda_peer(vol, threads=1, level=level, inside=inside)),
            (f"zemcuda.mesh_volume, {cpus} threads", zemcuda_peer(vol, level=level, inside=inside)),
            (f"zemcuda.mesh_volume + normals, {cpus} threads",
             zemcuda_peer(vol, normals=True, level=level, inside=inside)),
        ]
        times, triangles = median_times(runs, opts.repeat)
        print(f"\n{name}, {n}^3 samples ({cells} cells), level {level:g}")
        print(f"  {'mesher':46s} {'seconds':>8s} {'cells/s':>9s} {'triangles':>10s}")
        for label, _ in runs:
            seconds = times[label]
            print(f"  {label:46s} {seconds:8.3f} {cells / seconds / 1e6:8.1f}M {triangles[label]:10d}", flush=True)
    print(f"\nload average at the end: {', '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
