"""zemcuda.dask.mesh_volume on a LocalCluster against zemcuda.mesh_volume in one process, in one run.

usage: PYTHONPATH=build/host-test/python .venv/bin/python bench/bench_dask.py
           [--size 256] [--chunks 64] [--workers 4] [--repeat 3]

It runs in the tests' environment (.venv, which has dask, distributed and zarr) on the
package of the host-test build. A smooth noise volume of size^3 float32 samples (a 33^3
normal sample upsampled by cubic splines, as bench_python_meshers.py makes it) is written to a zarr
store in a temporary folder in chunks of --chunks^3 samples; then, the runs interleaved,
- zemcuda.mesh_volume meshes it from memory on every hardware thread of the machine,
- zemcuda.dask.mesh_volume meshes the store on a LocalCluster of --workers processes of
  one thread each, every block's mesher on nproc / workers threads, reading the chunks and
  bringing the welded mesh back,
- and the same two into a binary PLY file each: zemcuda.mesh_volume and Mesh.save, against
  zemcuda.dask.mesh_volume(..., out=PATH), which welds each layer of chunks along z on the
  cluster and streams the layers into the file from the client,
on two volumes, a sphere's signed distance (radius 0.8 in [-1, 1]^3, a small mesh) and the
noise (a large one), and it prints the median seconds of --repeat runs of each, with the
triangles, the time to build the graph, and whether the two meshes (and the two files) are
the same bits.
"""

import argparse
import os
import statistics
import tempfile
import time

import dask.array as da
import distributed
import numpy as np
import zarr

import zemcuda
import zemcuda.dask


def noise(n):
    from scipy import ndimage

    coarse = np.random.default_rng(1).standard_normal((33, 33, 33))
    return ndimage.zoom(coarse, n / 33, order=3).astype(np.float32)[:n, :n, :n]


def sphere(n):
    x = np.linspace(-1, 1, n, dtype=np.float32)
    x, y, z = np.meshgrid(x, x, x, indexing="ij")
    return np.sqrt(x * x + y * y + z * z) - np.float32(0.8)


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--chunks", type=int, default=64)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    cores = os.cpu_count()
    print(f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, nproc {cores}, "
          f"load average {os.getloadavg()[0]:.1f}, {args.size}^3 float32, chunks {args.chunks}^3, "
          f"{args.workers} workers")
    threads = max(1, cores // args.workers)
    with tempfile.TemporaryDirectory() as folder, \
            distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                                     dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        for name, volume in (("sphere", sphere(args.size)), ("noise", noise(args.size))):
            store = zarr.create_array(store=os.path.join(folder, name), shape=volume.shape,
                                      chunks=(args.chunks,) * 3, dtype=volume.dtype)
            store[...] = volume
            array = da.from_zarr(os.path.join(folder, name))
            build, _ = timed(lambda: zemcuda.dask.mesh_volume(array, threads=threads, compute=False))
            client.compute(zemcuda.dask.mesh_volume(array, threads=threads, compute=False)).result()  # warm the workers
            single, spread, saved, streamed = [], [], [], []
            whole_file, streamed_file = os.path.join(folder, "whole.ply"), os.path.join(folder, "streamed.ply")
            for _ in range(args.repeat):
                seconds, whole = timed(lambda: zemcuda.mesh_volume(volume))
                single.append(seconds)
                seconds, welded = timed(lambda: zemcuda.dask.mesh_volume(array, threads=threads))
                spread.append(seconds)
                del welded
                saved.append(timed(lambda: zemcuda.mesh_volume(volume).save(whole_file))[0])
                streamed.append(timed(lambda: zemcuda.dask.mesh_volume(array, threads=threads,
                                                                        out=streamed_file))[0])
            welded = zemcuda.dask.mesh_volume(array, threads=threads)
            same = (np.array_equal(whole.vertices.view(np.uint32), welded.vertices.view(np.uint32))
                    and np.array_equal(whole.faces, welded.faces))
            with open(whole_file, "rb") as a, open(streamed_file, "rb") as b:
                same_file = a.read() == b.read()
            print(f"{name}: zemcuda.mesh_volume, one process, {cores} threads: {statistics.median(single):.3f} s; "
                  f"zemcuda.dask.mesh_volume, {args.workers} x {threads} threads, {np.prod(array.numblocks)} blocks: "
                  f"{statistics.median(spread):.3f} s (graph {build:.3f} s); {len(whole.faces):,} triangles, "
                  f"the same mesh: {same}")
            print(f"{name} into a PLY file: zemcuda.mesh_volume and Mesh.save: {statistics.median(saved):.3f} s; "
                  f"zemcuda.dask.mesh_volume(out=...): {statistics.median(streamed):.3f} s; the same bytes: "
                  f"{same_file}")
            del whole, welded
    print(f"load average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
