"""The module's layer file writer (_FileWriter, which zemcuda.dask streams files through):
layer meshes that break the join (layers out of order, a bottom plane that the layers
below did not give, faces outside a layer, keys that do not match) are refused with a
ValueError that names the layers, and the file at the destination stays as it was."""

import os

import numpy as np
import pytest

import zemcuda
from zemcuda import _zemcuda
from support import smooth_noise

VOLUME = smooth_noise((20, 18, 16), seed=5).astype(np.float32)


def layer(k0, k1, level=0.0):
    """The mesh of the volume's layers of cells [k0, k1), with keys."""
    return zemcuda.mesh_volume(VOLUME[:, :, k0:k1 + 1], level, index_offset=(0, 0, k0), keys=True)


def arrays(mesh):
    return mesh.vertices, mesh.faces, mesh.keys


def outside_faces(mesh):
    faces = np.array(mesh.faces)
    faces[-1, 0] = len(mesh.vertices)
    return mesh.vertices, faces, mesh.keys


def short_keys(mesh):
    return mesh.vertices, mesh.faces, mesh.keys[:-1]


@pytest.mark.parametrize("upper, takes, match", [
    (15, [(5, 9, arrays(layer(5, 9)))], r"layers \[5, 9\) do not follow"),
    (15, [(0, 5, arrays(layer(0, 5))), (9, 15, arrays(layer(9, 15)))], r"layers \[9, 15\) do not follow"),
    (15, [(0, 5, arrays(layer(0, 5))), (0, 5, arrays(layer(0, 5)))], r"layers \[0, 5\) do not follow"),
    (9, [(0, 5, arrays(layer(0, 5))), (5, 15, arrays(layer(5, 15)))], r"layers \[5, 15\) do not follow"),
    (15, [(0, 5, arrays(layer(0, 5))), (5, 9, arrays(layer(5, 9, level=0.3)))],
     r"mesh of layers \[5, 9\) does not join"),
    (15, [(0, 5, arrays(layer(0, 5))), (5, 9, outside_faces(layer(5, 9)))], r"mesh of layers \[5, 9\) does not join"),
    (15, [(0, 5, short_keys(layer(0, 5)))], "keys: one key a vertex"),
], ids=["first-not-at-bottom", "gap", "twice", "past-the-top", "bottom-not-given", "face-outside", "keys"])
def test_layers_that_break_the_join_are_refused(tmp_path, upper, takes, match):
    path = tmp_path / "m.ply"
    path.write_bytes(b"old")
    writer = _zemcuda._FileWriter()
    assert writer.open(os.fsencode(path), None, 0, upper) == 0
    *good, (k0, k1, bad) = takes
    for g0, g1, g in good:
        assert writer.take(g0, g1, *g) == 0
    with pytest.raises(ValueError, match=match):
        writer.take(k0, k1, *bad)
    writer.discard()
    assert os.listdir(tmp_path) == ["m.ply"] and path.read_bytes() == b"old"
