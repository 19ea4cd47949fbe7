"""zemcuda.dask on a LocalCluster of two worker processes: dask arrays (zarr stores among
them) and fields meshed block by block on the workers and welded into the single-process
mesh bit for bit, or streamed into the single-process mesh's file byte for byte, also when a
worker dies during the run; destinations that fail leave nothing behind."""

import os
import pathlib
import pickle
import signal
import subprocess
import threading
import time

import dask
from dask.delayed import Delayed
from dask.sizeof import sizeof
import dask.array as da
import distributed
import numpy as np
import pytest
import zarr

import zemcuda
import zemcuda.dask
from support import assert_same_mesh, smooth_noise

# Every wait on the cluster is bounded: a hang fails the test instead of the suite.
TIMEOUT = 60
# A worker process's start (its imports) on a small, busy machine can take most of a minute.
WORKER_START = 180
SHAPE = (40, 37, 33)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as c:
        c.wait_for_workers(2, timeout=WORKER_START)
        yield c


@pytest.fixture(scope="module")
def volume():
    return smooth_noise(SHAPE, seed=11).astype(np.float32)


@pytest.fixture(scope="module")
def store(tmp_path_factory, volume):
    """A writer of zarr stores of the volume, by chunk shape."""
    folder = tmp_path_factory.mktemp("zarr")

    def write(chunks):
        path = folder / "x".join(map(str, chunks))
        if not path.exists():
            z = zarr.create_array(store=str(path), shape=volume.shape, chunks=chunks, dtype=volume.dtype)
            z[...] = volume
        return da.from_zarr(str(path))

    return write


# Chunks that divide no axis; a last chunk of one sample along every axis (40 = 3 * 13 + 1,
# 37 = 3 * 12 + 1, 33 = 2 * 16 + 1); and uneven chunks with an empty one and ones of one
# sample inside.
IRREGULAR = ((5, 1, 20, 14), (0, 36, 1), (1, 1, 31))
OPTIONS = dict(level=0.1, spacing=(0.5, 0.25, 2.0), origin=(-3.0, 1.0, 0.5), inside="above")


@pytest.mark.parametrize("source, chunks, options", [
    ("zarr", (12, 11, 17), dict(level=0.1, keys=True)),
    ("zarr", (13, 12, 16), dict(OPTIONS, keys=True)),
    ("zarr", (13, 12, 16), dict(OPTIONS, keys=False)),
    ("numpy", IRREGULAR, dict(level=-0.2, keys=True)),
    ("numpy", SHAPE, dict(level=-0.2, keys=True)),
    ("numpy", SHAPE, dict(level=-0.2, keys=False)),
])
def test_volume_is_the_single_process_mesh(client, store, volume, source, chunks, options):
    array = store(chunks) if source == "zarr" else da.from_array(volume, chunks=chunks)
    mesh = zemcuda.dask.mesh_volume(array, timeout=TIMEOUT, **options)
    assert isinstance(mesh, zemcuda.Mesh) and len(mesh.faces) > 10000
    assert_same_mesh(mesh, zemcuda.mesh_volume(volume, **options))


def test_integer_samples_and_a_delayed_mesh(client, volume):
    samples = np.round(volume * 1000).astype(np.int16)
    delayed = zemcuda.dask.mesh_volume(da.from_array(samples, chunks=(9, 10, 11)), 150, keys=True, compute=False)
    assert isinstance(delayed, Delayed)
    mesh = client.compute(delayed).result(timeout=TIMEOUT)
    assert_same_mesh(mesh, zemcuda.mesh_volume(samples, 150, keys=True))


@pytest.mark.parametrize("name, options", [
    ("torus", dict(resolution=40, chunks=(11, 17, 13), keys=True)),
    ("gyroid", dict(resolution=30, bounds=(-1, -0.5, 0, 1, 0.5, 0.7), chunks=((5, 25), 30, (1, 9, 20)))),
    ("mandelbulb", dict(resolution=24, power=3, iterations=8, chunks=7, keys=True)),
])
def test_field_is_the_single_process_mesh(client, name, options):
    mesh = zemcuda.dask.mesh_field(name, timeout=TIMEOUT, **options)
    options.pop("chunks")
    assert_same_mesh(mesh, zemcuda.mesh_field(name, **options))


def saved_bytes(mesh, path, format=None):
    mesh.save(path, format=format)
    return path.read_bytes()


# Streamed files: a zarr store whose chunks divide no axis, uneven chunks (an empty one and
# ones of one sample among them), a single chunk, and a field cut unevenly, in every format.
@pytest.mark.parametrize("source, chunks, suffix, format", [
    ("zarr", (13, 12, 16), ".ply", None),
    ("zarr", (13, 12, 16), ".stl", None),
    ("numpy", IRREGULAR, ".obj", None),
    ("numpy", IRREGULAR, ".txt", "ascii-stl"),
    ("numpy", SHAPE, ".STL", None),
    ("field", ((5, 25), 30, (1, 9, 20)), ".ply", None),
    ("field", ((5, 25), 30, (1, 9, 20)), ".stl", None),
    ("field", ((5, 25), 30, (1, 9, 20)), ".obj", None),
])
def test_streamed_file_is_the_saved_mesh(client, store, volume, tmp_path, source, chunks, suffix, format):
    path = tmp_path / f"streamed{suffix}"
    if source == "field":
        field = dict(resolution=30, bounds=(-1, -0.5, 0, 1, 0.5, 0.7))
        written = zemcuda.dask.mesh_field("gyroid", chunks=chunks, timeout=TIMEOUT, out=path, format=format, **field)
        whole = zemcuda.mesh_field("gyroid", **field)
    else:
        array = store(chunks) if source == "zarr" else da.from_array(volume, chunks=chunks)
        written = zemcuda.dask.mesh_volume(array, timeout=TIMEOUT, out=path, format=format, **OPTIONS)
        whole = zemcuda.mesh_volume(volume, **OPTIONS)
    assert len(whole.faces) > 5000
    assert written == zemcuda.dask.MeshFile(str(path), len(whole.vertices), len(whole.faces))
    assert path.read_bytes() == saved_bytes(whole, tmp_path / f"whole{suffix}", format)
    assert sorted(os.listdir(tmp_path)) == sorted([path.name, f"whole{suffix}"])


def test_streamed_file_is_the_program_output(client, store, volume, tmp_path):
    """The program of the same build, where the tests run from one (not from a wheel)."""
    program = pathlib.Path(zemcuda.__file__).parents[2] / "bin" / "zemcuda-mesh"
    if not program.exists():
        pytest.skip("no zemcuda-mesh beside this package")
    np.save(tmp_path / "volume.npy", volume)
    run = subprocess.run([str(program), str(tmp_path / "volume.npy"), "-o", str(tmp_path / "program.ply"),
                          "--iso", "0.1", "--spacing", "0.5,0.25,2", "--origin", "-3,1,0.5", "--inside", "above",
                          "--quiet"], capture_output=True, text=True, timeout=TIMEOUT)
    assert run.returncode == 0, run.stderr
    zemcuda.dask.mesh_volume(store((13, 12, 16)), timeout=TIMEOUT, out=tmp_path / "streamed.ply", **OPTIONS)
    assert (tmp_path / "streamed.ply").read_bytes() == (tmp_path / "program.ply").read_bytes()


def test_a_destination_that_cannot_be_written_leaves_nothing(client, tmp_path):
    read_only = tmp_path / "read-only"
    read_only.mkdir()
    read_only.chmod(0o555)
    # The superuser writes into any folder: /sys, where even it may create no file, stands in.
    folder = read_only if not os.access(read_only, os.W_OK) else pathlib.Path("/sys")
    for out, error in ((tmp_path / "missing" / "m.ply", FileNotFoundError), (folder / "m.stl", PermissionError),
                       ("/dev/full", OSError)):
        with pytest.raises(error):
            zemcuda.dask.mesh_field("torus", resolution=40, chunks=(11, 17, 13), timeout=TIMEOUT, out=out,
                                    format="ply")
        wait_for_no_tasks(client)
    assert sorted(os.listdir(tmp_path)) == ["read-only"] and os.listdir(read_only) == []


def test_a_cancelled_stream_leaves_the_file_as_it_was(client, volume, tmp_path):
    def slow(block):
        time.sleep(0.3)
        return block

    (tmp_path / "old.ply").write_bytes(b"old")
    array = da.from_array(volume, chunks=(20, 19, 17)).map_blocks(slow, dtype=volume.dtype)
    with pytest.raises(TimeoutError):
        zemcuda.dask.mesh_volume(array, timeout=0.5, out=tmp_path / "old.ply")
    assert os.listdir(tmp_path) == ["old.ply"] and (tmp_path / "old.ply").read_bytes() == b"old"
    wait_for_no_tasks(client)


def test_local_scheduler_reads_each_chunk_once(volume):
    """With dask's own scheduler chosen (no cluster), and each chunk read by one task that
    the blocks below it share: a block takes only the planes of its neighbours."""
    reads = []
    lock = threading.Lock()

    def counted(block, block_info=None):
        with lock:
            reads.append(block_info[0]["chunk-location"])
        return block

    array = da.from_array(volume, chunks=(13, 12, 16)).map_blocks(counted, dtype=volume.dtype)
    with dask.config.set(scheduler="threads"):
        mesh = zemcuda.dask.mesh_volume(array, keys=True)
    assert sorted(reads) == sorted(np.ndindex(*array.numblocks))
    assert_same_mesh(mesh, zemcuda.mesh_volume(volume, keys=True))


def slowed(volume):
    def slow(block):
        time.sleep(0.05)
        return block

    return da.from_array(volume, chunks=(8, 8, 8)).map_blocks(slow, dtype=volume.dtype)


def kill_a_worker_holding_a_block(client, running):
    """Kills the process of a worker once it holds a block's mesh, while running() is
    true; returns its address."""
    def meshed_blocks(dask_scheduler):
        return [ws.address for ts in dask_scheduler.tasks.values() if ts.state == "memory"
                and isinstance(ts.key, tuple) and ts.key[0].startswith("zemcuda-mesh-") for ws in ts.who_has]

    deadline = time.monotonic() + TIMEOUT
    while not (holders := client.run_on_scheduler(meshed_blocks)):
        assert time.monotonic() < deadline and running(), "no block was meshed"
        time.sleep(0.02)
    victim = holders[0]
    assert running()
    os.kill(client.run(os.getpid, workers=[victim])[victim], signal.SIGKILL)
    return victim


def test_a_lost_worker_changes_nothing(client, volume):
    future = client.compute(zemcuda.dask.mesh_volume(slowed(volume), keys=True, compute=False))
    victim = kill_a_worker_holding_a_block(client, lambda: not future.done())
    mesh = future.result(timeout=TIMEOUT)
    assert victim not in client.scheduler_info()["workers"]
    assert_same_mesh(mesh, zemcuda.mesh_volume(volume, keys=True))
    client.wait_for_workers(2, timeout=WORKER_START)


def test_a_lost_worker_changes_no_byte_of_a_streamed_file(client, volume, tmp_path):
    done = threading.Event()
    killed = []

    def kill():
        try:
            killed.append(kill_a_worker_holding_a_block(client, lambda: not done.is_set()))
        except AssertionError as e:
            killed.append(e)

    killer = threading.Thread(target=kill)
    killer.start()
    try:
        zemcuda.dask.mesh_volume(slowed(volume), timeout=TIMEOUT, out=tmp_path / "streamed.stl")
    finally:
        done.set()
        killer.join(TIMEOUT)
    assert len(killed) == 1 and isinstance(killed[0], str), killed
    assert (tmp_path / "streamed.stl").read_bytes() == saved_bytes(zemcuda.mesh_volume(volume), tmp_path / "whole.stl")
    client.wait_for_workers(2, timeout=WORKER_START)


def zemcuda_tasks(dask_scheduler):
    return [ts.key for ts in dask_scheduler.tasks.values() if isinstance(ts.key, tuple)
            and ts.key[0].startswith("zemcuda-")]


def wait_for_no_tasks(client):
    deadline = time.monotonic() + TIMEOUT
    while client.run_on_scheduler(zemcuda_tasks):
        assert time.monotonic() < deadline, "the run's tasks stay on the cluster"
        time.sleep(0.02)
    return True


def test_a_timeout_cancels_the_run(client, volume):
    def slow(block):
        time.sleep(0.5)
        return block

    array = da.from_array(volume, chunks=(20, 19, 17)).map_blocks(slow, dtype=volume.dtype)
    with pytest.raises(TimeoutError):
        zemcuda.dask.mesh_volume(array, timeout=0.1)
    wait_for_no_tasks(client)


@pytest.mark.parametrize("keys", [False, True])
def test_mesh_pickles_and_travels_as_its_arrays(keys):
    mesh = zemcuda.mesh_field("sphere", resolution=12, keys=keys)
    assert_same_mesh(pickle.loads(pickle.dumps(mesh)), mesh)
    header, frames = distributed.protocol.serialize(mesh)
    assert header["serializer"] == "dask"
    assert_same_mesh(distributed.protocol.deserialize(header, frames), mesh)
    arrays = (mesh.vertices, mesh.faces) + ((mesh.keys,) if keys else ())
    assert sizeof(mesh) == sum(a.nbytes for a in arrays)
    assert_same_mesh(pickle.loads(pickle.dumps(zemcuda.Mesh(np.zeros((0, 3)), np.zeros((0, 3))))),
                     zemcuda.Mesh(np.zeros((0, 3)), np.zeros((0, 3))))


@pytest.mark.parametrize("call, error, match", [
    (lambda v: zemcuda.dask.mesh_volume(v), TypeError, "dask.array.Array"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v[0])), ValueError, "3-D"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v[:1])), ValueError, "at least 2 samples"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v + 1j)), TypeError, "complex"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v)[da.from_array(v) > 0][None, None]), ValueError, "unknown"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v), float("nan")), ValueError, "level"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v), spacing=(1, 0, 1)), ValueError, "spacing"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v), compute=False, timeout=5), ValueError, "timeout"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v), compute=False, out="m.stl"), ValueError, "compute"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v), keys=True, out="m.stl"), ValueError, "keys"),
    (lambda v: zemcuda.dask.mesh_volume(da.from_array(v), out="m.xyz"), ValueError, "extension"),
    (lambda v: zemcuda.dask.mesh_field("torus", out="m.stl", format="step"), ValueError, "unknown mesh format"),
    (lambda v: zemcuda.dask.mesh_field("torus", out=""), ValueError, "empty"),
    (lambda v: zemcuda.dask.mesh_field("cube"), ValueError, "unknown field"),
    (lambda v: zemcuda.dask.mesh_field("torus", resolution=0), ValueError, "resolution"),
    (lambda v: zemcuda.dask.mesh_field("torus", chunks=0), ValueError, "positive"),
    (lambda v: zemcuda.dask.mesh_field("torus", chunks=(8, 8)), ValueError, "3"),
    (lambda v: zemcuda.dask.mesh_field("torus", chunks=True), TypeError, "bool"),
    (lambda v: zemcuda.dask.mesh_field("torus", resolution=10, chunks=((4, 4), 5, 5)), ValueError, "sum"),
])
def test_bad_arguments_are_refused_before_scheduling(volume, call, error, match):
    with pytest.raises(error, match=match):
        call(volume)
