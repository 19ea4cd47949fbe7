"""zemcuda.mesh_volume: shapes against their exact measures and scikit-image, every sample
type and layout read as float32, the two insides, placement, and blocks of a lattice."""

import numpy as np
import pytest
from skimage import measure

import zemcuda
from support import assert_same_mesh, closed_by_position, smooth_noise, sphere_distance, torus_distance

SHAPES = {
    # name: (signed distance, exact area, exact volume)
    "sphere": (sphere_distance, 4 * np.pi * 0.8**2, 4 / 3 * np.pi * 0.8**3),
    "torus": (torus_distance, 4 * np.pi**2 * 0.6 * 0.25, 2 * np.pi**2 * 0.6 * 0.25**2),
}


def enclosed_volume(vertices, faces):
    t = vertices[faces].astype(np.float64)
    return np.einsum("ij,ij->i", t[:, 0], np.cross(t[:, 1], t[:, 2])).sum() / 6


@pytest.mark.parametrize("shape", sorted(SHAPES))
def test_shapes_match_their_measures_and_scikit_image(shape):
    distance, area, volume = SHAPES[shape]
    d, step = distance(97)
    mesh = zemcuda.mesh_volume(d, spacing=(step,) * 3, origin=(-1, -1, -1))
    assert mesh.closed and closed_by_position(mesh)
    assert mesh.area == pytest.approx(area, rel=3e-3)
    assert mesh.volume == pytest.approx(volume, rel=3e-3)

    verts, faces, _, _ = measure.marching_cubes(d, 0.0, spacing=(step,) * 3)
    assert mesh.area == pytest.approx(measure.mesh_surface_area(verts, faces), rel=1e-3)
    assert mesh.volume == pytest.approx(enclosed_volume(verts, faces), rel=1e-3)
    # scikit-image puts sample 0 at 0: the same surface, moved by the origin.
    np.testing.assert_allclose(mesh.vertices.min(0), verts.min(0) - 1, atol=step / 4)
    np.testing.assert_allclose(mesh.vertices.max(0), verts.max(0) - 1, atol=step / 4)


def test_result_arrays():
    d, _ = sphere_distance(24)
    mesh = zemcuda.mesh_volume(d)
    assert mesh.vertices.dtype == np.float32 and mesh.vertices.shape[1] == 3
    assert mesh.faces.dtype == np.int32 and mesh.faces.shape[1] == 3
    assert mesh.keys is None
    n = mesh.normals
    assert n.dtype == np.float32 and n.shape == mesh.vertices.shape
    np.testing.assert_allclose(np.linalg.norm(n, axis=1), 1, atol=1e-6)
    # Outward: on a sphere about the centre (11.5, 11.5, 11.5) the normal points away.
    radial = mesh.vertices - 11.5
    radial /= np.linalg.norm(radial, axis=1, keepdims=True)
    assert np.einsum("ij,ij->i", n, radial).min() > 0.9


def byte_swapped(a):
    return a.astype(a.dtype.newbyteorder())


def unaligned(a):
    """The same values one byte past an aligned address, in C order."""
    raw = np.zeros(a.nbytes + 1, np.uint8)
    b = np.frombuffer(raw.data, a.dtype, count=a.size, offset=1).reshape(a.shape)
    np.copyto(b, a)
    return b


LAYOUTS = {
    "C order": np.ascontiguousarray,
    "Fortran order": np.asfortranarray,
    "axes swapped": lambda a: np.transpose(np.ascontiguousarray(np.transpose(a, (2, 0, 1))), (1, 2, 0)),
    "sliced": lambda a: np.pad(a, 3)[3:-3, 3:-3, 3:-3],
    "negative strides": lambda a: np.ascontiguousarray(a[::-1, :, ::-1])[::-1, :, ::-1],
    "every other sample, reversed": lambda a: np.repeat(a[::-1], 2, axis=1)[::-1, ::2],
    "byte-swapped": byte_swapped,
    "unaligned": unaligned,
}

# Values that every type holds: integers 0 to 100, the level between two of them.
INTEGER_LEVEL = 49.5


def typed_volume(base, dtype):
    """base (integers 0 to 100) as dtype and a level, with values that stress the
    conversion to float: reals that float32 rounds, and integers that it rounds."""
    if dtype == np.bool_:
        return base > INTEGER_LEVEL, 0.5
    if dtype == np.float64:
        return base + 1 / 3, INTEGER_LEVEL + 1 / 3
    if dtype in (np.int64, np.uint64):
        return (base.astype(dtype) + dtype(2**26)) * dtype(3), (INTEGER_LEVEL + 2**26) * 3
    return base.astype(dtype), INTEGER_LEVEL


@pytest.fixture(scope="module")
def integer_noise():
    return np.rint((smooth_noise((20, 18, 16), seed=3) + 1) * 50)


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("dtype", [np.bool_, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64,
                                   np.uint64, np.float16, np.float32, np.float64], ids=lambda t: np.dtype(t).name)
def test_every_type_and_layout_meshes_as_float32(integer_noise, dtype, layout):
    values, level = typed_volume(integer_noise, dtype)
    arranged = LAYOUTS[layout](values.astype(dtype))
    np.testing.assert_array_equal(arranged, values.astype(dtype))
    expected = zemcuda.mesh_volume(np.ascontiguousarray(arranged, dtype=np.float32), level)
    assert len(expected.faces) > 100
    assert_same_mesh(zemcuda.mesh_volume(arranged, level), expected)


def test_volume_is_read_in_place_from_buffers_and_array_likes(integer_noise):
    v = np.ascontiguousarray(integer_noise, dtype=np.float32)
    expected = zemcuda.mesh_volume(v, INTEGER_LEVEL)

    class Wrapped:
        def __array__(self, dtype=None, copy=None):
            return v

    assert_same_mesh(zemcuda.mesh_volume(Wrapped(), INTEGER_LEVEL), expected)
    assert_same_mesh(zemcuda.mesh_volume(memoryview(v), INTEGER_LEVEL), expected)
    assert_same_mesh(zemcuda.mesh_volume(v.tolist(), INTEGER_LEVEL), expected)


def test_inside_above_is_below_of_the_negated_volume(noise):
    assert_same_mesh(zemcuda.mesh_volume(noise, 0.2, inside="above"), zemcuda.mesh_volume(-noise, -0.2))
    # Bright inside, as in CT: still outward, with a positive volume.
    d, step = sphere_distance(49)
    bright = zemcuda.mesh_volume(-d, 0.0, inside="above", spacing=(step,) * 3)
    assert bright.closed
    assert bright.volume == pytest.approx(SHAPES["sphere"][2], rel=1e-2)


def test_spacing_and_origin_place_the_samples():
    d, _ = sphere_distance(33)
    spacing, origin = (0.5, 2.0, 0.25), (10.0, -3.0, 1.5)
    unit = zemcuda.mesh_volume(d)
    placed = zemcuda.mesh_volume(d, spacing=spacing, origin=origin)
    np.testing.assert_array_equal(placed.faces, unit.faces)
    np.testing.assert_allclose(placed.vertices, np.float32(origin) + np.float32(spacing) * unit.vertices,
                               rtol=1e-6, atol=1e-5)
    assert placed.volume == pytest.approx(unit.volume * np.prod(spacing), rel=1e-5)


def block(volume, lower, upper):
    """The samples of cells lower to upper (the box's corner samples included)."""
    return volume[lower[0]:upper[0] + 1, lower[1]:upper[1] + 1, lower[2]:upper[2] + 1]


def test_blocks_of_a_lattice_weld_into_the_whole_mesh(noise):
    placement = dict(spacing=(0.5, 0.25, 1.0), origin=(-4.0, 2.0, 0.5))
    whole = zemcuda.mesh_volume(noise, 0.1, keys=True, **placement)
    assert whole.keys.dtype == np.uint64 and np.all(whole.keys[1:] > whole.keys[:-1])
    cells = np.array(noise.shape) - 1
    cuts = [(0, 17, cells[0]), (0, 20, cells[1]), (0, 9, cells[2])]
    blocks = []
    for i in range(2):
        for j in range(2):
            for k in range(2):
                lower = (cuts[0][i], cuts[1][j], cuts[2][k])
                upper = (cuts[0][i + 1], cuts[1][j + 1], cuts[2][k + 1])
                part = zemcuda.mesh_volume(block(noise, lower, upper), 0.1, index_offset=lower, keys=True,
                                           **placement)
                # Each block's vertices are the whole mesh's, bit for bit, found by key.
                at = np.searchsorted(whole.keys, part.keys)
                np.testing.assert_array_equal(whole.keys[at], part.keys)
                np.testing.assert_array_equal(whole.vertices[at].view(np.uint32), part.vertices.view(np.uint32))
                blocks.append(part)
    assert_same_mesh(zemcuda.weld(blocks[::-1]), whole)
    assert_same_mesh(zemcuda.weld([zemcuda.weld(blocks[:3]), zemcuda.weld(blocks[3:])]), whole)


def test_nan_and_huge_values_are_outside():
    d, _ = sphere_distance(21)
    d[10, 10, 10] = np.nan
    d[5, :, 5] = 1e30
    mesh = zemcuda.mesh_volume(d.astype(np.float32))
    assert mesh.closed and closed_by_position(mesh)
