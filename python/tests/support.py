"""Volumes and mesh comparisons that the tests of the Python package share."""

import numpy as np


def grid(n, lo=-1.0, hi=1.0):
    """Sample coordinates of n points per axis over [lo, hi], as (x, y, z) in ij order,
    and the spacing between them."""
    x = np.linspace(lo, hi, n)
    return np.meshgrid(x, x, x, indexing="ij"), (hi - lo) / (n - 1)


def sphere_distance(n, radius=0.8):
    (x, y, z), step = grid(n)
    return np.sqrt(x * x + y * y + z * z) - radius, step


def torus_distance(n, major=0.6, minor=0.25):
    (x, y, z), step = grid(n)
    ring = np.sqrt(x * x + y * y) - major
    return np.sqrt(ring * ring + z * z) - minor, step


def smooth_noise(shape, seed=7, passes=3):
    """Random values smoothed by repeated neighbour averaging: blobs of every size,
    many of them touching the box; float64 in about [-1, 1]."""
    v = np.random.default_rng(seed).uniform(-1.0, 1.0, shape)
    for _ in range(passes):
        for axis in range(3):
            v = (np.roll(v, 1, axis) + v + np.roll(v, -1, axis)) / 3.0
    return v / np.abs(v).max()


def assert_same_mesh(a, b):
    """The two meshes are the same bit for bit: vertices, faces and keys."""
    assert a.vertices.shape == b.vertices.shape and a.faces.shape == b.faces.shape
    np.testing.assert_array_equal(a.vertices.view(np.uint32), b.vertices.view(np.uint32))
    np.testing.assert_array_equal(a.faces, b.faces)
    if a.keys is None or b.keys is None:
        assert a.keys is None and b.keys is None
    else:
        np.testing.assert_array_equal(a.keys, b.keys)


def closed_by_position(mesh):
    """trimesh welds the mesh by position, as a binary STL is read: no two vertices may
    merge, and the result must be a watertight, consistently wound surface."""
    import trimesh

    welded = trimesh.Trimesh(vertices=np.array(mesh.vertices), faces=np.array(mesh.faces), process=True)
    return (len(welded.vertices) == len(mesh.vertices) and len(welded.faces) == len(mesh.faces)
            and welded.is_watertight and welded.is_winding_consistent)
