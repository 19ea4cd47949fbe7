"""zemcuda.mesh_field: the built-in fields, the Mandelbulb as the program meshes it, and
boxes of cells that weld into the whole mesh."""

import numpy as np
import pytest

import zemcuda
from support import assert_same_mesh, closed_by_position


def test_fields_are_named():
    assert zemcuda.fields == ("sphere", "torus", "gyroid", "mandelbulb")


@pytest.mark.parametrize("name, area, volume", [
    ("sphere", 4 * np.pi * 0.8**2, 4 / 3 * np.pi * 0.8**3),
    ("torus", 4 * np.pi**2 * 0.6 * 0.25, 2 * np.pi**2 * 0.6 * 0.25**2),
])
def test_closed_fields_match_their_measures(name, area, volume):
    mesh = zemcuda.mesh_field(name, resolution=96)
    assert mesh.closed and closed_by_position(mesh)
    assert mesh.area == pytest.approx(area, rel=3e-3)
    assert mesh.volume == pytest.approx(volume, rel=3e-3)


def test_gyroid_is_cut_by_its_box():
    mesh = zemcuda.mesh_field("gyroid", resolution=32)
    assert not mesh.closed
    assert np.isclose(np.abs(mesh.vertices).max(), 1.0)


def test_bounds_and_level():
    sphere = zemcuda.mesh_field("sphere", resolution=40, bounds=(-1, -1, -1, 1, 1, 1))
    assert_same_mesh(sphere, zemcuda.mesh_field("sphere", resolution=40))
    shifted = zemcuda.mesh_field("sphere", resolution=40, bounds=(0, 0, 0, 2, 2, 2), level=-0.5)
    # Only the sphere's corner in the positive octant, of radius 0.3.
    assert shifted.vertices.min() >= 0
    assert shifted.vertices.max() == pytest.approx(0.3, abs=0.01)


def test_mandelbulb_is_meshed_as_the_program_meshes_it():
    # zemcuda-mesh's default run (README, docs/fracls.md) prints these counts.
    bulb = zemcuda.mesh_field("mandelbulb")
    assert (len(bulb.vertices), len(bulb.faces)) == (539074, 1078112)
    assert bulb.closed
    assert_same_mesh(zemcuda.mesh_field("mandelbulb", power=8, iterations=64), bulb)
    quartic = zemcuda.mesh_field("mandelbulb", resolution=48, power=4, iterations=10)
    assert len(quartic.faces) != len(zemcuda.mesh_field("mandelbulb", resolution=48).faces)


def test_boxes_of_cells_weld_into_the_whole_mesh():
    whole = zemcuda.mesh_field("torus", resolution=40, keys=True)
    boxes = [(0, 0, 0, 40, 17, 40), (0, 17, 0, 23, 40, 40), (23, 17, 0, 40, 40, 21), (23, 17, 21, 40, 40, 40)]
    parts = [zemcuda.mesh_field("torus", resolution=40, cells=box, keys=True) for box in boxes]
    assert all(0 < len(p.faces) < len(whole.faces) for p in parts)
    for threads in (None, 1, 3):
        assert_same_mesh(zemcuda.weld(parts, threads=threads), whole)
    assert not parts[0].closed
