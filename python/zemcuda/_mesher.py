"""mesh_volume and mesh_field: the arguments checked, the mesher called, its status raised."""

import math
import operator
import threading

import numpy as np

from . import _zemcuda
from ._mesh import Mesh
from ._status import raise_for_status

fields = _zemcuda.fields
"""The names of the built-in fields of :func:`mesh_field`, a tuple."""

# Samples of a volume's lattice along x, y and z: the ranges of the lattice keys.
_LATTICE_LIMITS = (2**20, 2**20, 2**19)
_MAX_RESOLUTION = 4096
_MAX_THREADS = 1024
_POWERS = (2, 64)

_FLOAT32_PLACEMENT = ("give coordinates that float32 cannot hold apart (not finite, or half a cell narrower "
                      "than 8 units in the last place of its coordinates)")


def _integer(value, name):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not a bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def _integers(value, name, count):
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"{name} must be {count} integers, not {type(value).__name__}") from None
    if len(items) != count:
        raise ValueError(f"{name} must be {count} integers, got {len(items)}")
    return [_integer(v, name) for v in items]


def _float32s(value, name, count):
    """value as count float32 numbers (Python floats), each finite as float32."""
    try:
        items = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be {count} numbers, not {value!r}") from None
    if items.shape != (count,):
        raise ValueError(f"{name} must be {count} numbers, got shape {items.shape}")
    with np.errstate(over="ignore"):
        single = items.astype(np.float32)
    if not np.all(np.isfinite(single)):
        raise ValueError(f"{name} must be finite numbers (as float32), got {tuple(items.tolist())}")
    return [float(v) for v in single]


def _level(level):
    if isinstance(level, (str, bytes, complex, np.complexfloating)):
        raise TypeError(f"level must be a real number, not {type(level).__name__}")
    try:
        value = float(level)
    except (TypeError, ValueError):
        raise TypeError(f"level must be a real number, not {type(level).__name__}") from None
    with np.errstate(over="ignore"):
        single = np.float32(value)
    if not math.isfinite(single):
        raise ValueError(f"level must be a finite number (as float32), not {level!r}")
    return float(single)


def _threads(threads):
    if threads is None:
        return 0
    n = _integer(threads, "threads")
    if not 1 <= n <= _MAX_THREADS:
        raise ValueError(f"threads must be 1 to {_MAX_THREADS}, not {n}")
    return n


def _progress(progress):
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be a callable of (done, total) or None, not {type(progress).__name__}")
    return progress


def _on_main_thread():
    # Python runs signal handlers, KeyboardInterrupt's among them, on the main thread only.
    return threading.current_thread() is threading.main_thread()


def _sampled_volume(volume):
    """volume as a 3-D numpy array of a sample type the mesher reads, without a copy."""
    a = np.asarray(volume)
    if a.dtype.name not in _zemcuda.sample_types:
        if a.dtype.kind == "c":
            reason = "complex samples have no order (mesh volume.real, .imag or abs(volume))"
        else:
            reason = f"its dtype {a.dtype} is not bool, an integer, float16, float32 or float64"
        raise TypeError(f"volume cannot be meshed: {reason}")
    if a.ndim != 3:
        raise ValueError(f"volume must be 3-D (axis 0 is x), not {a.ndim}-D of shape {a.shape}")
    if min(a.shape) < 2:
        raise ValueError(f"volume must have at least 2 samples along every axis, not shape {a.shape}")
    return a


def _run(mesher, *args, bad_grid, bad_input):
    status, data = mesher(*args)
    raise_for_status(status, bad_grid=bad_grid, bad_input=bad_input)
    return Mesh._wrap(data)


def mesh_volume(volume, level=0.0, *, spacing=(1, 1, 1), origin=(0, 0, 0), inside="below", threads=None,
                progress=None, index_offset=(0, 0, 0), keys=False):
    """Meshes the level set ``volume == level`` of a sampled volume.

    The samples are read where they lie, in any memory order and byte order, as float32:
    the mesh is that of ``np.ascontiguousarray(volume, dtype=np.float32)``, bit for bit,
    for every type, layout and thread count. Each value is inside (below the level, or
    above it with ``inside="above"``) or outside, the level itself and NaN counting as
    outside; the mesh is the boundary of the inside, closed where the inside stays within
    the volume (boundary edges on the volume's box otherwise), with outward normals and
    no two vertices at one position, so it stays closed when welded by position (as a
    binary STL is read). The GIL is released while the mesher runs; Ctrl-C stops it.

    Parameters
    ----------
    volume : array_like, shape (A, B, C)
        Samples: any 3-D array numpy can view without a copy (``np.asarray``) of bool,
        int8 to int64, uint8 to uint64, float16, float32 or float64, in C order, Fortran
        order or any strides (negative too), either byte order. ``volume[i, j, k]`` is
        the sample at index (i, j, k): axis 0 is x, as in scikit-image and
        ``np.meshgrid(..., indexing="ij")``. At least 2 samples along each axis.
    level : float, optional
        The level (converted to float32).
    spacing : 3 floats, optional
        Distance between samples along x, y and z, each above 0.
    origin : 3 floats, optional
        Position of sample (0, 0, 0) of the lattice. A sample with lattice index
        (i, j, k) lies at ``origin + spacing * (i, j, k)``, in float32.
    inside : {"below", "above"}, optional
        Which side of the level is inside: values below it (a signed distance) or above
        it (CT and MRI data, where tissue is bright). The normals point outward either
        way, so the enclosed volume is positive.
    threads : int, optional
        Caps the CPU threads of the host backend at 1 to 1024 for this call (default:
        one per hardware thread); the mesh is the same for every count. The cap is
        process-wide: meshes running at the same time in other threads share it. No
        effect with the cuda backend.
    progress : callable, optional
        ``progress(done, total)``, called on the calling thread with the GIL held after
        each slab of layers of cells. An exception it raises stops the mesher and is
        raised by ``mesh_volume``.
    index_offset : 3 ints, optional
        The lattice index of ``volume[0, 0, 0]``: the volume is the block of a larger
        lattice starting at that sample, and its vertices (and keys) are those of that
        lattice's mesh. Along x and y ``index_offset + shape`` is at most 2^20, along z
        2^19.
    keys : bool, optional
        Also return each vertex's lattice key (:attr:`Mesh.keys`), for :func:`weld`.

    Returns
    -------
    Mesh
        Vertices (float32) and faces (int32) as from scikit-image's
        ``measure.marching_cubes``, with normals, area, volume and `closed`.

    Raises
    ------
    TypeError
        A volume of complex, object, string, structured or another unsupported dtype,
        or an argument of the wrong type.
    ValueError
        A volume that is not 3-D or has fewer than 2 samples along an axis; a spacing
        that is not 3 finite numbers above 0, an origin that is not 3 finite numbers,
        or both giving coordinates that float32 cannot hold apart; a level that is not
        finite; an unknown `inside`; threads outside 1 to 1024; a negative index_offset
        or a volume reaching past the lattice's limits.
    MemoryError
        Not enough memory, or a mesh of more than 2^31 - 1 vertices or faces.
    KeyboardInterrupt
        Ctrl-C (SIGINT) while meshing in the main thread: the mesher stops within about
        a slab's time and frees what it held.

    Examples
    --------
    >>> import numpy as np, zemcuda
    >>> x = np.linspace(-1, 1, 101)
    >>> d = np.sqrt(sum(c**2 for c in np.meshgrid(x, x, x, indexing="ij"))) - 0.8
    >>> m = zemcuda.mesh_volume(d, spacing=(0.02, 0.02, 0.02), origin=(-1, -1, -1))
    >>> m.closed, round(m.volume, 2)
    (True, 2.14)
    """
    a = _sampled_volume(volume)
    level = _level(level)
    spacing = _float32s(spacing, "spacing", 3)
    if min(spacing) <= 0:
        raise ValueError(f"spacing must be above 0 (as float32) along every axis, got {tuple(spacing)}")
    origin = _float32s(origin, "origin", 3)
    if inside not in ("below", "above"):
        raise ValueError(f"inside must be 'below' or 'above', not {inside!r}")
    offset = _integers(index_offset, "index_offset", 3)
    if min(offset) < 0:
        raise ValueError(f"index_offset must not be negative, got {tuple(offset)}")
    for axis, (start, count, limit) in enumerate(zip(offset, a.shape, _LATTICE_LIMITS)):
        if start + count > limit:
            raise ValueError(f"volume reaches past the lattice along axis {axis}: index_offset + shape is "
                             f"{start + count}, at most {limit}")
    threads = _threads(threads)
    progress = _progress(progress)
    address = a.__array_interface__["data"][0]
    # a stays referenced here, so its memory stays put while the mesher reads it.
    return _run(_zemcuda.mesh_volume, address, a.dtype.name, not a.dtype.isnative, a.shape, a.strides, offset,
                origin, spacing, level, inside == "above", bool(keys), threads, progress, _on_main_thread(),
                bad_grid=f"spacing {tuple(spacing)} and origin {tuple(origin)} {_FLOAT32_PLACEMENT}",
                bad_input="the volume has no cells to mesh")


def mesh_field(name, *, resolution=128, bounds=None, level=0.0, power=None, iterations=None, threads=None,
               progress=None, cells=None, keys=False):
    """Meshes the level set ``field == level`` of a built-in field.

    The field is sampled on the lattice of its box cut into `resolution` cells per axis
    (each cell's corners, face centres and centre) and meshed as :func:`mesh_volume`
    meshes a volume: outward, watertight by position, closed where the surface stays
    inside the box. Negative is inside.

    - ``sphere``: ``|p| - 0.8`` on [-1, 1]^3;
    - ``torus``: ``|(sqrt(x^2 + y^2) - 0.6, z)| - 0.25`` on [-1, 1]^3;
    - ``gyroid``: ``sin(wx) cos(wy) + sin(wy) cos(wz) + sin(wz) cos(wx)``, ``w = 2 pi``, on
      [-1, 1]^3 (the box cuts it, so its mesh is open);
    - ``mandelbulb``: the Mandelbulb's distance estimate less one cell side on
      [-1.2, 1.2]^3, its surface at the grid's resolution (as ``zemcuda-mesh`` meshes it).

    Parameters
    ----------
    name : str
        One of :data:`fields`.
    resolution : int, optional
        Cells per axis, 1 to 4096.
    bounds : 6 floats, optional
        The box ``(x0, y0, z0, x1, y1, z1)`` instead of the field's own, with
        x0 < x1, y0 < y1, z0 < z1.
    level : float, optional
        The level (converted to float32).
    power : int, optional
        The Mandelbulb's power, 2 to 64 (default 8). The mandelbulb only.
    iterations : int, optional
        The Mandelbulb's iterations, at least 1 (default 64). The mandelbulb only.
    threads, progress, keys
        As for :func:`mesh_volume`.
    cells : 6 ints, optional
        ``(i0, j0, k0, i1, j1, k1)``: mesh only the cells ``i0 <= i < i1``,
        ``j0 <= j < j1``, ``k0 <= k < k1`` of the ``resolution``^3 cells, each vertex
        where the whole mesh has it (with `keys`, the blocks of a cut :func:`weld`
        into the whole mesh).

    Returns
    -------
    Mesh

    Raises
    ------
    ValueError
        An unknown field, a resolution outside 1 to 4096, bounds that are not 6 finite
        increasing pairs or whose cells float32 cannot hold apart, `power` or
        `iterations` out of range or given for another field than the mandelbulb, or a
        cells box that is empty or reaches outside the lattice; and the errors of
        :func:`mesh_volume`'s shared arguments.
    TypeError
        An argument of the wrong type.
    MemoryError, KeyboardInterrupt
        As for :func:`mesh_volume`.

    Examples
    --------
    >>> import zemcuda
    >>> zemcuda.fields
    ('sphere', 'torus', 'gyroid', 'mandelbulb')
    >>> m = zemcuda.mesh_field("torus", resolution=64)
    >>> m.closed
    True
    """
    if not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")
    if name not in fields:
        raise ValueError(f"unknown field {name!r} ({', '.join(fields)})")
    resolution = _integer(resolution, "resolution")
    if not 1 <= resolution <= _MAX_RESOLUTION:
        raise ValueError(f"resolution must be 1 to {_MAX_RESOLUTION} cells per axis, not {resolution}")
    if bounds is not None:
        bounds = _float32s(bounds, "bounds", 6)
        if not all(bounds[d] < bounds[d + 3] for d in range(3)):
            raise ValueError(f"bounds must have x0 < x1, y0 < y1 and z0 < z1, got {tuple(bounds)}")
    level = _level(level)
    for option, given in (("power", power), ("iterations", iterations)):
        if given is not None and name != "mandelbulb":
            raise ValueError(f"{option} applies only to the mandelbulb, not to the {name}")
    power = 8 if power is None else _integer(power, "power")
    if not _POWERS[0] <= power <= _POWERS[1]:
        raise ValueError(f"power must be {_POWERS[0]} to {_POWERS[1]}, not {power}")
    iterations = 64 if iterations is None else _integer(iterations, "iterations")
    if not 1 <= iterations <= 2**31 - 1:
        raise ValueError(f"iterations must be 1 to 2^31 - 1, not {iterations}")
    if cells is not None:
        cells = _integers(cells, "cells", 6)
        if not all(0 <= cells[d] < cells[d + 3] <= resolution for d in range(3)):
            raise ValueError(f"cells must have 0 <= i0 < i1 <= {resolution} and the same for j and k, "
                             f"got {tuple(cells)}")
    threads = _threads(threads)
    progress = _progress(progress)
    return _run(_zemcuda.mesh_field, name, resolution, bounds, power, iterations, level, cells, bool(keys), threads,
                progress, _on_main_thread(),
                bad_grid=f"bounds {tuple(bounds) if bounds else 'of the ' + name} at resolution {resolution} "
                         f"{_FLOAT32_PLACEMENT}",
                bad_input=f"cells {cells} reach outside the {resolution}^3 cells of the field")
