"""Bad arguments raise the built-in exception that fits, naming the argument and why."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import zemcuda

CUBE = np.zeros((4, 4, 4), np.float32)

VOLUME_CASES = [
    # (arguments, keyword arguments, exception, words of the message)
    ((np.zeros((4, 4)),), {}, ValueError, "3-D"),
    ((np.zeros((4, 4, 4, 2)),), {}, ValueError, "3-D"),
    ((np.zeros((4, 1, 4)),), {}, ValueError, "at least 2 samples"),
    ((np.zeros((4, 0, 4)),), {}, ValueError, "at least 2 samples"),
    ((np.zeros((4, 4, 4), np.complex64),), {}, TypeError, "complex"),
    ((np.zeros((4, 4, 4), object),), {}, TypeError, "dtype object"),
    ((np.zeros((4, 4, 4), "U3"),), {}, TypeError, "dtype <U3"),
    ((np.zeros((4, 4, 4), [("a", "f4"), ("b", "i4")]),), {}, TypeError, "dtype"),
    ((np.zeros((4, 4, 4), np.longdouble),), {}, TypeError, "dtype"),
    ((np.zeros((4, 4, 4), "datetime64[s]"),), {}, TypeError, "dtype"),
    ((CUBE, "0.5"), {}, TypeError, "level"),
    ((CUBE, np.nan), {}, ValueError, "level"),
    ((CUBE, 1e39), {}, ValueError, "level"),
    ((CUBE,), {"spacing": (1, 1)}, ValueError, "spacing"),
    ((CUBE,), {"spacing": (1, np.nan, 1)}, ValueError, "spacing"),
    ((CUBE,), {"spacing": (1, 0, 1)}, ValueError, "spacing must be above 0"),
    ((CUBE,), {"spacing": (1, -2, 1)}, ValueError, "spacing must be above 0"),
    ((CUBE,), {"spacing": (1, 1e-50, 1)}, ValueError, "spacing must be above 0"),
    ((CUBE,), {"spacing": (1, 1e40, 1)}, ValueError, "spacing"),
    ((CUBE,), {"spacing": "abc"}, TypeError, "spacing"),
    ((CUBE,), {"origin": (0, np.inf, 0)}, ValueError, "origin"),
    ((CUBE,), {"origin": (1e7, 0, 0), "spacing": (1e-4, 1, 1)}, ValueError, "cannot hold apart"),
    ((CUBE,), {"inside": "outside"}, ValueError, "inside"),
    ((CUBE,), {"threads": 0}, ValueError, "threads"),
    ((CUBE,), {"threads": 1025}, ValueError, "threads"),
    ((CUBE,), {"threads": 2.0}, TypeError, "threads"),
    ((CUBE,), {"progress": 3}, TypeError, "progress"),
    ((CUBE,), {"index_offset": (0, -1, 0)}, ValueError, "index_offset"),
    ((CUBE,), {"index_offset": (0, 0)}, ValueError, "index_offset"),
    ((CUBE,), {"index_offset": (0.5, 0, 0)}, TypeError, "index_offset"),
    ((CUBE,), {"index_offset": (0, 0, 2**19 - 3)}, ValueError, "past the lattice along axis 2"),
]


@pytest.mark.parametrize("args, kwargs, error, words", VOLUME_CASES)
def test_mesh_volume_refuses(args, kwargs, error, words):
    with pytest.raises(error, match=words):
        zemcuda.mesh_volume(*args, **kwargs)


FIELD_CASES = [
    (("cube",), {}, ValueError, "unknown field 'cube'"),
    ((3,), {}, TypeError, "name"),
    (("sphere",), {"resolution": 0}, ValueError, "resolution"),
    (("sphere",), {"resolution": 4097}, ValueError, "resolution"),
    (("sphere",), {"resolution": 16.0}, TypeError, "resolution"),
    (("sphere",), {"bounds": (0, 0, 0, 1, 1)}, ValueError, "bounds"),
    (("sphere",), {"bounds": (0, 0, 0, 1, -1, 1)}, ValueError, "x0 < x1"),
    (("sphere",), {"bounds": (0, 0, 0, 1, np.nan, 1)}, ValueError, "bounds"),
    (("sphere",), {"bounds": (1e6, 0, 0, 1e6 + 1, 1, 1), "resolution": 4096}, ValueError, "cannot hold apart"),
    (("sphere",), {"power": 3}, ValueError, "power applies only to the mandelbulb"),
    (("gyroid",), {"iterations": 3}, ValueError, "iterations applies only to the mandelbulb"),
    (("mandelbulb",), {"power": 1}, ValueError, "power"),
    (("mandelbulb",), {"power": 65}, ValueError, "power"),
    (("mandelbulb",), {"iterations": 0}, ValueError, "iterations"),
    (("sphere",), {"resolution": 8, "cells": (0, 0, 0, 9, 8, 8)}, ValueError, "cells"),
    (("sphere",), {"resolution": 8, "cells": (0, 4, 0, 8, 4, 8)}, ValueError, "cells"),
    (("sphere",), {"cells": (0, 0, 0, 8, 8)}, ValueError, "cells"),
    (("sphere",), {"level": np.inf}, ValueError, "level"),
    (("sphere",), {"threads": -1}, ValueError, "threads"),
]


@pytest.mark.parametrize("args, kwargs, error, words", FIELD_CASES)
def test_mesh_field_refuses(args, kwargs, error, words):
    with pytest.raises(error, match=words):
        zemcuda.mesh_field(*args, **kwargs)


MESH_CASES = [
    (([[0, 0]], [[0, 0, 0]]), ValueError, "vertices"),
    (([[0, 0, 0]], [[0, 0]]), ValueError, "faces"),
    (([[0, 0, 0]], [[0, 0, 1]]), ValueError, "faces must index"),
    (([[0, 0, 0]], [[0, 0, -1]]), ValueError, "faces must index"),
    (([[0, 0, 0]], [[0.0, 0.0, 0.0]]), TypeError, "faces must be integers"),
    (([[0, 0, 0]], [[0, 0, 0]], [1, 2]), ValueError, "keys"),
    (([[0, 0, 0]], [[0, 0, 0]], [0.5]), TypeError, "keys"),
]


@pytest.mark.parametrize("args, error, words", MESH_CASES)
def test_mesh_refuses(args, error, words):
    with pytest.raises(error, match=words):
        zemcuda.Mesh(*args)


def test_weld_refuses_meshes_without_keys_and_other_things():
    with_keys = zemcuda.mesh_field("sphere", resolution=8, keys=True)
    without = zemcuda.mesh_field("sphere", resolution=8)
    with pytest.raises(ValueError, match="keys"):
        zemcuda.weld([with_keys, without])
    with pytest.raises(TypeError, match="Mesh"):
        zemcuda.weld([with_keys, "sphere"])
    with pytest.raises(ValueError, match="threads"):
        zemcuda.weld([with_keys], threads=0)
    # One key at two positions: two placements of one lattice.
    a = zemcuda.mesh_volume(np.ones((3, 3, 3)) - np.eye(3)[:, :, None], 0.5, keys=True)
    b = zemcuda.mesh_volume(np.ones((3, 3, 3)) - np.eye(3)[:, :, None], 0.5, keys=True, origin=(1, 0, 0))
    with pytest.raises(ValueError, match="keys"):
        zemcuda.weld([a, b])


def test_an_allocation_that_fails_raises_memory_error():
    # In a process whose address space ends 64 MiB past what it holds, the 2048^3 sphere
    # (about a gigabyte of mesh) cannot be made; nothing may stay allocated.
    code = textwrap.dedent("""
        import resource, zemcuda
        zemcuda.mesh_field("sphere", resolution=8)   # the stand-in's threads start here
        with open("/proc/self/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + 2**26, resource.RLIM_INFINITY))
        try:
            zemcuda.mesh_field("sphere", resolution=2048)
        except MemoryError as e:
            print("MemoryError:", e, zemcuda._zemcuda.live_device_allocations())
        """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.stdout.startswith("MemoryError: not enough memory"), run.stdout + run.stderr
    assert run.stdout.split()[-1] in ("0", "None")
