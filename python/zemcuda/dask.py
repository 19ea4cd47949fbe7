"""zemcuda on a Dask cluster: a dask array's chunks (or a field's blocks) meshed by tasks on
the workers and welded by lattice key in a tree of tasks into the whole mesh.

Each block is meshed as :func:`zemcuda.mesh_volume` meshes a block of a larger lattice
(`index_offset`, ``keys=True``), on the worker that holds its chunk; pairs of neighbouring
blocks' meshes are welded (:func:`zemcuda.weld`) by tasks, level by level, and the last weld's
mesh is brought back. The result is the mesh of the whole array bit for bit, whatever the
chunking. Dask schedules everything, on the current ``distributed.Client`` if there is one,
on dask's default scheduler otherwise, and recomputes what a lost worker held.

Needs ``dask[array]``, and ``distributed`` for a cluster (``pip install ".[dask]"`` installs
both and ``zarr``); ``import zemcuda.dask`` loads dask, ``import zemcuda`` does not.

Examples
--------
>>> import dask.array as da, distributed, zemcuda.dask            # doctest: +SKIP
>>> client = distributed.Client("scheduler:8786")                 # doctest: +SKIP
>>> volume = da.from_zarr("scan.zarr")                            # doctest: +SKIP
>>> mesh = zemcuda.dask.mesh_volume(volume, 300, inside="above")  # doctest: +SKIP
>>> mesh.save("scan.stl")                                         # doctest: +SKIP
>>> zemcuda.dask.mesh_volume(volume, 300, out="scan.ply")         # doctest: +SKIP
MeshFile(path='scan.ply', vertices=..., faces=...)
"""

import collections
import functools
import itertools
import time
from collections.abc import Sequence
from typing import NamedTuple

import dask
import dask.array as da
import numpy as np
from dask.delayed import Delayed
from dask.sizeof import sizeof
from dask.highlevelgraph import HighLevelGraph

from . import _mesher, _zemcuda
from ._mesh import Mesh, _check_written, _destination, release_memory, weld

__all__ = ["MeshFile", "mesh_field", "mesh_volume"]

# Layer meshes computed ahead of the one being written, under out=: enough to keep the
# cluster busy while the client writes, few enough that the workers do not hold the
# whole mesh.
_LAYERS_AHEAD = 2


class MeshFile(NamedTuple):
    """What :func:`mesh_volume` and :func:`mesh_field` return with ``out=``: the file
    written and the counts of the mesh in it."""

    path: str
    vertices: int
    faces: int


@sizeof.register(Mesh)
def _mesh_bytes(mesh):
    # What Dask's memory limits, spilling and placement weigh a mesh by: its arrays.
    keys = mesh.keys
    return mesh.vertices.nbytes + mesh.faces.nbytes + (0 if keys is None else keys.nbytes)


try:
    from distributed.protocol import dask_deserialize, dask_serialize, deserialize, serialize
except ImportError:
    pass
else:
    # A mesh travels between processes as its three arrays, each a frame of its own; as a
    # pickle its frames would be cut into shards and glued back by copies (a few times
    # slower for a mesh of a gigabyte).
    @dask_serialize.register(Mesh)
    def _mesh_frames(mesh):
        return serialize((mesh.vertices, mesh.faces, mesh.keys))

    @dask_deserialize.register(Mesh)
    def _mesh_from_frames(header, frames):
        return Mesh(*deserialize(header, frames))


def _cuts(sizes, cells):
    """The block boundaries along an axis of `cells` cells, from its chunks' sizes: the
    chunks' starts, the end clipped to the last cell. A chunk of one last sample (its
    cells lie in the block before, which reads its plane) or of none adds no block."""
    return sorted({min(int(b), cells) for b in np.cumsum((0,) + tuple(sizes))})


def _boxes(cuts):
    """Per axis, the consecutive pairs of boundaries: the blocks' cell ranges [c0, c1)."""
    return [list(zip(c[:-1], c[1:])) for c in cuts]


def _pieces(sizes, start, stop):
    """The chunks (their index, and the slice of each) along an axis of chunks of these
    sizes that hold the samples [start, stop)."""
    pieces = []
    for index, (lo, hi) in enumerate(zip(np.cumsum((0,) + tuple(sizes)), np.cumsum(sizes))):
        if max(lo, start) < min(hi, stop):
            pieces.append((index, slice(int(max(lo, start) - lo), int(min(hi, stop) - lo))))
    return pieces


def _copy(chunk, where):
    # A copy, not a view, so that the plane does not keep its whole chunk in memory.
    return np.array(chunk[where])


# Each task gives back the pages that the meshes freed before and during it left to the
# worker (release_memory): the worker's memory monitor counts them as its own, beside the
# meshes it holds, and pauses or restarts a worker that seems to hold too much.
def _mesh_chunk(parts, offset, keys, options):
    # parts: the block's own chunk and the planes of its higher neighbours, nested by axis.
    mesh = _mesher.mesh_volume(np.block(parts), index_offset=offset, keys=keys, **options)
    release_memory()
    return mesh


def _mesh_field_block(name, cells, keys, options):
    mesh = _mesher.mesh_field(name, cells=cells, keys=keys, **options)
    release_memory()
    return mesh


def _weld_pair(low, high, keys, threads):
    # zemcuda.weld releases the GIL: the worker's other tasks and its communication go on.
    mesh = weld((low, high), threads=threads)
    release_memory()
    return mesh if keys else Mesh(mesh.vertices, mesh.faces)


def _weld_tree(graph, meshes, keys, name, threads, start=(0, 0, 0)):
    """Adds to graph the welds of a grid of blocks' mesh keys (an object array) whose
    first block is block `start`: split in two along its longest axis, each half welded
    the same way, the two halves welded by one task, whose key it returns. Only the root
    drops the keys (when the caller wants none)."""
    if meshes.size == 1:
        return meshes.flat[0]
    axis = int(np.argmax(meshes.shape))
    half = meshes.shape[axis] // 2
    low, high = np.split(meshes, [half], axis=axis)
    high_start = tuple(s + half * (d == axis) for d, s in enumerate(start))
    stop = tuple(s + n for s, n in zip(start, meshes.shape))
    key = (f"zemcuda-weld-{name}", *start, *stop)
    graph[key] = (functools.partial(_weld_pair, keys=keys, threads=threads),
                  _weld_tree(graph, low, True, name, threads, start),
                  _weld_tree(graph, high, True, name, threads, high_start))
    return key


def _welded(add_block, boxes, keys, name, threads, layers=False, dependencies=()):
    """The delayed mesh of the blocks `boxes` (per axis, the blocks' cell ranges): a graph
    of the tasks that add_block(graph, key, box, keys) adds for each block, its mesh
    under key (with keys for the weld; without when it is the only block and the caller
    wants none), and of the weld tree, over the graphs of the dependencies. With layers,
    a list instead: the delayed meshes, with keys, of the layers of blocks along z (a
    weld tree each), in z order."""
    graph = {}
    single = all(len(b) == 1 for b in boxes)
    meshes = np.empty([len(b) for b in boxes], dtype=object)
    for index in itertools.product(*(range(len(b)) for b in boxes)):
        meshes[index] = (f"zemcuda-mesh-{name}", *index)
        add_block(graph, meshes[index], [b[i] for b, i in zip(boxes, index)], keys or layers or not single)
    if layers:
        roots = [_weld_tree(graph, meshes[:, :, z:z + 1], True, name, threads, (0, 0, z))
                 for z in range(meshes.shape[2])]
    else:
        roots = [_weld_tree(graph, meshes, keys, name, threads)]
    layer = f"zemcuda-{name}"
    hlg = HighLevelGraph.from_collections(layer, graph, dependencies=dependencies)
    delayed = [Delayed(root, hlg, layer=layer) for root in roots]
    return delayed if layers else delayed[0]


def _default_client():
    """The current distributed.Client, or None: none, no distributed, or a local scheduler
    chosen in dask's configuration (``dask.config.set(scheduler="threads")``), which
    dask.compute would take too."""
    if dask.config.get("scheduler", None) not in (None, "dask.distributed", "distributed"):
        return None
    try:
        from distributed import get_client
    except ImportError:
        return None
    try:
        return get_client()
    except ValueError:
        return None


def _check_timeout(compute, timeout):
    if timeout is not None and not compute:
        raise ValueError("timeout applies to compute=True; give it to what computes the delayed mesh")


def _check_out(out, compute, keys):
    if out is None:
        return
    if not compute:
        raise ValueError("out writes the file now: it needs compute=True")
    if keys:
        raise ValueError("keys apply to the returned mesh; a file (out) holds none")


def _result(mesh, compute, timeout):
    """The delayed mesh, or (compute) its value from the current client or dask's default
    scheduler."""
    if not compute:
        return mesh
    client = _default_client()
    if client is None:
        if timeout is not None:
            raise ValueError("timeout needs a distributed.Client (dask's local schedulers take none)")
        return mesh.compute()
    future = client.compute(mesh)
    try:
        return future.result(timeout=timeout)
    except BaseException:
        future.cancel()
        raise


def _each_layer(layers, timeout, take):
    """Computes the delayed layer meshes and calls take(mesh) on each, in order, on the
    current client with a few layers ahead (the rest cancelled when anything fails), or
    one after the other on dask's default scheduler."""
    client = _default_client()
    if client is None:
        if timeout is not None:
            raise ValueError("timeout needs a distributed.Client (dask's local schedulers take none)")
        for layer in layers:
            take(layer.compute())
        return
    deadline = None if timeout is None else time.monotonic() + timeout
    waiting = iter(layers)
    running = collections.deque(client.compute(layer) for layer in itertools.islice(waiting, _LAYERS_AHEAD))
    try:
        while running:
            left = None if deadline is None else max(deadline - time.monotonic(), 0.0)
            mesh = running[0].result(timeout=left)
            running.popleft().release()
            running.extend(client.compute(layer) for layer in itertools.islice(waiting, 1))
            take(mesh)
            del mesh
    finally:
        for future in running:
            future.cancel()


def _write_layers(layers, spans, out, format, timeout):
    """Streams the delayed layer meshes (with keys, in z order; spans: each one's layers
    of cells [k0, k1)) into the file out (format by name or by out's extension) and
    returns its MeshFile; the file is replaced at the end, and a failure leaves it (and
    no temporary) as it was."""
    path, encoded = _destination(out, format, "out")
    writer = _zemcuda._FileWriter()
    check = functools.partial(_check_written, name=path)
    check(writer.open(encoded, format, spans[0][0], spans[-1][1]))
    remaining = iter(spans)

    def take(mesh):
        k0, k1 = next(remaining)
        check(writer.take(k0, k1, mesh.vertices, mesh.faces, mesh.keys))

    try:
        _each_layer(layers, timeout, take)
        written = MeshFile(path, writer.vertices, writer.faces)
        check(writer.finish())
    except BaseException:
        writer.discard()
        raise
    return written


def _finish(welded, spans, compute, timeout, out, format):
    """The result of a run: the mesh (or the delayed mesh), or the MeshFile of out (the
    layers' meshes, of the layers of cells spans)."""
    return _result(welded, compute, timeout) if out is None else _write_layers(welded, spans, out, format, timeout)


def mesh_volume(array, level=0.0, *, spacing=(1, 1, 1), origin=(0, 0, 0), inside="below", threads=None,
                keys=False, compute=True, timeout=None, out=None, format=None):
    """Meshes the level set ``array == level`` of a dask array on the cluster.

    Each chunk is meshed on a worker, by :func:`zemcuda.mesh_volume`, as the block of the
    array's lattice that starts at the chunk: the chunk's cells, read from the chunk and
    the one sample plane it shares with each higher neighbour (Dask moves those planes,
    not the neighbours' chunks). The blocks' meshes are welded by key in a tree of tasks,
    neighbours in pairs, and the last weld's result is the mesh of the whole array: the
    same vertices (positions, order), faces and keys, bit for bit, as
    ``zemcuda.mesh_volume(array.compute(), level, ...)``, for every chunking. A last
    chunk of one sample along an axis has no cells of its own: its plane goes to the
    block before it.

    Memory: a worker holds the chunks it reads, the blocks it meshes (a chunk with its
    neighbours' planes, copied into one array while the block is meshed), their meshes
    and the welds it runs (two meshes and their union); the last weld's worker and the
    caller hold the whole mesh. The client builds the graph alone (a few tasks a block,
    no data).

    Parameters
    ----------
    array : dask.array.Array, shape (A, B, C)
        The samples, chunked in any way (uneven chunks too), of a dtype that
        :func:`zemcuda.mesh_volume` reads; ``array[i, j, k]`` is the sample at index
        (i, j, k), axis 0 is x. At least 2 samples along each axis; the chunk sizes must
        be known.
    level, spacing, origin, inside
        As for :func:`zemcuda.mesh_volume`.
    threads : int, optional
        The mesher's CPU threads in each block's task, and the weld's in each weld task
        (:func:`zemcuda.weld`, which releases the GIL; default: every hardware thread of
        the worker's machine, shared by the worker's tasks).
    keys : bool, optional
        Keep the vertices' lattice keys in the result (:attr:`zemcuda.Mesh.keys`).
    compute : bool, optional
        Compute the mesh and return it (default): on the current ``distributed.Client``
        (``distributed.get_client()``: the last one made, or the one of a ``with
        client.as_current():``), or on dask's default scheduler when there is none or
        dask's configuration names a local one (``dask.config.set(scheduler="threads")``).
        ``False`` returns the delayed mesh (``dask.delayed.Delayed``), for
        ``dask.compute``, ``client.compute`` or ``client.persist``.
    timeout : float, optional
        Seconds to wait for the mesh on a distributed client; past them the run is
        cancelled and ``TimeoutError`` raised. By default there is no limit.
    out : str or os.PathLike, optional
        Write the mesh into this file instead of returning it, for a mesh larger than
        the caller's memory: the bytes of ``mesh.save(out, format)`` (and of
        ``zemcuda-mesh``) for the same input. The blocks of each layer of chunks along
        z are welded on the cluster, a tree of tasks a layer, and the caller takes the
        layers' meshes in z order (two computed ahead of the one being written), drops
        the vertices that the layer before gave, and writes each layer's new vertices
        and faces at once (the join of ``zemcuda-mesh``'s windows, in C++ with the GIL
        released); the caller holds about one layer's mesh. The file is written
        under a temporary name beside `out` and renamed at the end: a failure, a
        timeout or an interrupt leaves no file and no temporary (and a file at `out` as
        it was). ``"-"`` writes to standard output. Needs ``compute=True`` and
        ``keys=False``.
    format : {"stl", "ascii-stl", "ply", "obj"}, optional
        The file's format, as for :meth:`zemcuda.Mesh.save` (by default from the
        extension of `out`).

    Returns
    -------
    Mesh, dask.delayed.Delayed or MeshFile
        The mesh, or with ``compute=False`` the delayed mesh, or with `out` a
        :class:`MeshFile` (``path``, ``vertices``, ``faces``: the file's counts).

    Raises
    ------
    TypeError
        An `array` that is not a dask array, of a dtype the mesher does not read, or an
        argument of the wrong type.
    ValueError
        An array that is not 3-D, has fewer than 2 samples along an axis or chunks of
        unknown size; the errors of :func:`zemcuda.mesh_volume`'s arguments (checked
        before anything is scheduled); a `timeout` with ``compute=False`` or without a
        distributed client; `out` with ``compute=False`` or ``keys=True``; an unknown
        `format`, or none and an extension of `out` that names none.
    OSError
        `out` cannot be written (a missing folder, no permission, a full disk, ...),
        raised before anything is scheduled when that shows on opening it.
    TimeoutError
        The mesh was not ready after `timeout` seconds.
    MemoryError
        A block's mesh, or a weld, that does not fit (raised from the worker).

    Examples
    --------
    >>> import dask.array as da, distributed, zemcuda.dask                      # doctest: +SKIP
    >>> client = distributed.Client(distributed.LocalCluster(n_workers=4))       # doctest: +SKIP
    >>> volume = da.from_zarr("scan.zarr")                                      # doctest: +SKIP
    >>> mesh = zemcuda.dask.mesh_volume(volume, 300, spacing=(0.5, 0.5, 0.8),   # doctest: +SKIP
    ...                                 inside="above")
    """
    if not isinstance(array, da.Array):
        raise TypeError(f"array must be a dask.array.Array (zemcuda.mesh_volume meshes numpy arrays), "
                        f"not {type(array).__name__}")
    if array.ndim != 3:
        raise ValueError(f"array must be 3-D (axis 0 is x), not {array.ndim}-D of shape {array.shape}")
    if any(np.isnan(n) for n in array.shape):
        raise ValueError("array has chunks of unknown size (array.compute_chunk_sizes() finds them)")
    if min(array.shape) < 2:
        raise ValueError(f"array must have at least 2 samples along every axis, not shape {array.shape}")
    options = dict(level=level, spacing=spacing, origin=origin, inside=inside, threads=threads)
    # The arguments checked here as every block's task will check them: the array's last
    # cell, as a volume of its dtype placed where the array ends.
    _mesher.mesh_volume(np.zeros((2, 2, 2), array.dtype), index_offset=[n - 2 for n in array.shape], **options)
    _check_timeout(compute, timeout)
    _check_out(out, compute, keys)
    boxes = _boxes([_cuts(c, n - 1) for c, n in zip(array.chunks, array.shape)])
    name = dask.base.tokenize(array.name, options, keys, out is not None)

    axis_pieces = [{b: _pieces(sizes, b[0], b[1] + 1) for b in axis_boxes}
                   for sizes, axis_boxes in zip(array.chunks, boxes)]

    def add_block(graph, key, box, block_keys):
        pieces = [p[b] for p, b in zip(axis_pieces, box)]
        parts = np.empty([len(p) for p in pieces], dtype=object)
        for index in np.ndindex(parts.shape):
            chunk, where = zip(*(p[i] for p, i in zip(pieces, index)))
            parts[index] = (array.name, *chunk)
            if any(w.stop - w.start != sizes[c] for w, c, sizes in zip(where, chunk, array.chunks)):
                # A neighbour's plane is cut by a task of its own, where its chunk lies, so
                # only the plane travels.
                plane = (f"zemcuda-plane-{name}", *key[1:], *index)
                graph[plane] = (functools.partial(_copy, where=where), parts[index])
                parts[index] = plane
        graph[key] = (functools.partial(_mesh_chunk, offset=[c0 for c0, _ in box], keys=block_keys,
                                        options=options), parts.tolist())

    return _finish(_welded(add_block, boxes, keys, name, threads, out is not None, [array]), boxes[2], compute,
                   timeout, out, format)


def mesh_field(name, *, resolution=128, bounds=None, level=0.0, power=None, iterations=None, threads=None,
               chunks=64, keys=False, compute=True, timeout=None, out=None, format=None):
    """Meshes the level set ``field == level`` of a built-in field on the cluster.

    The field's ``resolution``^3 cells are cut into blocks of `chunks` cells, each meshed
    by a task (:func:`zemcuda.mesh_field` with its `cells`), and the blocks' meshes are
    welded in a tree of tasks as :func:`mesh_volume` welds them: the result is
    ``zemcuda.mesh_field(name, ...)`` bit for bit. A worker holds the meshes of its
    blocks and of its welds; the caller the whole mesh.

    Parameters
    ----------
    name, resolution, bounds, level, power, iterations
        As for :func:`zemcuda.mesh_field`.
    threads
        As for :func:`mesh_volume`.
    chunks : int, 3 ints, or 3 sequences of ints, optional
        Cells per block: one size for every axis, one per axis (the last block along an
        axis takes what is left), or each axis's block sizes in order, summing to
        `resolution`.
    keys, compute, timeout, out, format
        As for :func:`mesh_volume`: with `out` the file holds the bytes of
        ``zemcuda.mesh_field(name, ...).save(out, format)``.

    Returns
    -------
    Mesh, dask.delayed.Delayed or MeshFile

    Raises
    ------
    ValueError, TypeError
        The errors of :func:`zemcuda.mesh_field`'s arguments (checked before anything is
        scheduled); chunks that are not positive integers, or block sizes that do not sum
        to `resolution`; `timeout`, `out` and `format` as for :func:`mesh_volume`.
    OSError, TimeoutError, MemoryError
        As for :func:`mesh_volume`.

    Examples
    --------
    >>> import zemcuda.dask                                                     # doctest: +SKIP
    >>> mesh = zemcuda.dask.mesh_field("mandelbulb", resolution=2048, chunks=256)   # doctest: +SKIP
    """
    options = dict(resolution=resolution, bounds=bounds, level=level, power=power, iterations=iterations,
                   threads=threads)
    # Every argument checked here as every block's task will check it, on one cell.
    _mesher.mesh_field(name, cells=(0, 0, 0, 1, 1, 1), **options)
    _check_timeout(compute, timeout)
    _check_out(out, compute, keys)
    per_axis = _mesher._integer(resolution, "resolution")
    boxes = _boxes([_cuts(sizes, per_axis) for sizes in _block_sizes(chunks, per_axis)])
    token = dask.base.tokenize(name, options, keys, boxes, out is not None)

    def add_block(graph, key, box, block_keys):
        cells = tuple(c0 for c0, _ in box) + tuple(c1 for _, c1 in box)
        graph[key] = (functools.partial(_mesh_field_block, name, cells, block_keys, options),)

    return _finish(_welded(add_block, boxes, keys, token, threads, out is not None), boxes[2], compute, timeout, out,
                   format)


def _block_sizes(chunks, cells):
    """chunks as each axis's block sizes, in order, summing to cells."""
    axes = list(chunks) if isinstance(chunks, Sequence) else [chunks] * 3
    if len(axes) != 3:
        raise ValueError(f"chunks must be one size or 3 (one an axis), got {len(axes)}")
    sizes = []
    for axis in axes:
        if isinstance(axis, Sequence):
            here = [_mesher._integer(s, "chunks") for s in axis]
            if sum(here) != cells:
                raise ValueError(f"an axis's block sizes must sum to the resolution {cells}, got {tuple(here)}")
        else:
            size = _mesher._integer(axis, "chunks")
            here = [size] * (cells // size) + [cells % size] * (cells % size > 0) if size > 0 else [size]
        if min(here) < 1:
            raise ValueError(f"chunks must be positive numbers of cells, got {chunks!r}")
        sizes.append(here)
    return sizes
