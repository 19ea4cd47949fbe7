"""The mesher and Python's threads: the GIL released while it runs, meshes at once in
several threads, the thread cap, the progress callable, and Ctrl-C."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import zemcuda
from support import assert_same_mesh, smooth_noise


def nothing_live():
    # The host backend counts its device allocations; the cuda backend cannot.
    return zemcuda._zemcuda.live_device_allocations() in (0, None)


def test_other_threads_run_while_meshing():
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    worker = threading.Thread(target=count)
    worker.start()
    try:
        time.sleep(0.05)
        before = counter[0]
        zemcuda.mesh_field("mandelbulb", resolution=96)
        during = counter[0] - before
    finally:
        stop.set()
        worker.join()
    # Had the mesher held the GIL, the counter could not have moved meanwhile.
    assert during > 100_000


def test_threads_mesh_at_once_as_one_after_the_other():
    volumes = [smooth_noise((48, 40, 36), seed=s) for s in range(4)]
    expected = [zemcuda.mesh_volume(v, 0.05) for v in volumes]
    results = [None] * len(volumes)
    start = threading.Barrier(len(volumes))

    def mesh(i):
        start.wait()
        results[i] = zemcuda.mesh_volume(volumes[i], 0.05, threads=2 + i % 2)

    workers = [threading.Thread(target=mesh, args=(i,)) for i in range(len(volumes))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for got, want in zip(results, expected):
        assert_same_mesh(got, want)


def test_thread_cap_does_not_change_the_mesh():
    whole = zemcuda.mesh_field("gyroid", resolution=48)
    for threads in (1, 3, 1024):
        assert_same_mesh(zemcuda.mesh_field("gyroid", resolution=48, threads=threads), whole)


def test_progress_is_called_between_slabs_on_the_calling_thread():
    calls = []
    zemcuda.mesh_field("mandelbulb", resolution=64, progress=lambda done, total: calls.append(
        (done, total, threading.get_ident())))
    total = calls[-1][1]
    assert total > 1 and [c[:2] for c in calls] == [(d, total) for d in range(1, total + 1)]
    assert {c[2] for c in calls} == {threading.get_ident()}


def test_an_exception_in_progress_stops_the_mesher():
    calls = []

    def progress(done, total):
        calls.append(done)
        if done == 2:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        zemcuda.mesh_field("mandelbulb", resolution=64, progress=progress)
    assert calls == [1, 2]
    assert nothing_live()


def test_an_exception_in_progress_is_raised_as_it_is():
    with pytest.raises(ZeroDivisionError):
        zemcuda.mesh_volume(np.zeros((4, 4, 4)), progress=lambda done, total: 1 / 0)


def test_ctrl_c_stops_a_long_mesh_within_a_second():
    # SIGINT from another thread while the main thread meshes a field that takes many
    # seconds; it must stop soon after, free what it held, and raise KeyboardInterrupt.
    assert threading.current_thread() is threading.main_thread()
    sent = []

    def interrupt():
        time.sleep(0.5)
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            zemcuda.mesh_field("mandelbulb", resolution=384)
        stopped = time.perf_counter()
    finally:
        sender.join()
    assert stopped - sent[0] < 1.5
    assert nothing_live()
    assert zemcuda.mesh_field("sphere", resolution=8).closed
