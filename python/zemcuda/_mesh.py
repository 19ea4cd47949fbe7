"""The mesh that the mesher returns, its files, and the weld of block meshes."""

import errno
import os
import sys

import numpy as np

from . import _zemcuda
from ._status import raise_for_status

_INDEX_LIMIT = 2**31 - 1


class Mesh:
    """An indexed triangle mesh, as zemcuda's mesher makes it.

    The arrays are read-only views of the mesher's own buffers (no copy is made when the
    mesher hands them over; each array keeps the mesh alive). Copy one
    (``np.array(mesh.vertices)``) to change it, and build a new ``Mesh`` from the result.

    Parameters
    ----------
    vertices : array_like, shape (V, 3)
        Vertex positions, converted to float32.
    faces : array_like, shape (F, 3)
        Triangles as indices into `vertices`, in winding order (the right-hand normal
        points outward); converted to int32.
    keys : array_like, shape (V,), optional
        The vertices' lattice keys (uint64), for :func:`weld`.

    Raises
    ------
    ValueError
        An array of the wrong shape, a face index outside ``[0, V)``, more than
        2^31 - 1 vertices or faces, or keys of another length than the vertices.
    TypeError
        Faces or keys that are not integers.

    Attributes
    ----------
    vertices : ndarray, shape (V, 3), float32
    faces : ndarray, shape (F, 3), int32
    normals : ndarray, shape (V, 3), float32
    keys : ndarray, shape (V,), uint64, or None
    area, volume : float
    closed : bool

    Examples
    --------
    >>> import zemcuda
    >>> m = zemcuda.Mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]],
    ...                  [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])
    >>> round(m.volume, 6), m.closed
    (0.166667, True)
    """

    __slots__ = ("_data", "_stats")

    def __init__(self, vertices, faces, keys=None):
        vertices = np.ascontiguousarray(vertices, dtype=np.float32)
        faces = np.asarray(faces)
        if vertices.ndim != 2 or vertices.shape[1] != 3:
            raise ValueError(f"vertices must have shape (V, 3), not {vertices.shape}")
        if faces.size == 0 and faces.dtype.kind == "f":
            faces = faces.astype(np.int32)
        if faces.dtype.kind not in "iu":
            raise TypeError(f"faces must be integers, not {faces.dtype}")
        if faces.ndim != 2 or faces.shape[1] != 3:
            raise ValueError(f"faces must have shape (F, 3), not {faces.shape}")
        if len(vertices) > _INDEX_LIMIT or len(faces) > _INDEX_LIMIT:
            raise ValueError("a mesh has at most 2^31 - 1 vertices and 2^31 - 1 faces")
        if faces.size and (faces.min() < 0 or faces.max() >= len(vertices)):
            raise ValueError(f"faces must index vertices 0 to {len(vertices) - 1}")
        faces = np.ascontiguousarray(faces, dtype=np.int32)
        if keys is not None:
            keys = np.asarray(keys)
            if keys.dtype.kind not in "iu":
                raise TypeError(f"keys must be integers, not {keys.dtype}")
            if keys.shape != (len(vertices),):
                raise ValueError(f"keys must have shape ({len(vertices)},), one a vertex, not {keys.shape}")
            keys = np.ascontiguousarray(keys, dtype=np.uint64)
        self._data = _zemcuda.MeshData(vertices, faces, keys)
        self._stats = None

    @classmethod
    def _wrap(cls, data):
        mesh = cls.__new__(cls)
        mesh._data = data
        mesh._stats = None
        return mesh

    @property
    def vertices(self):
        """(V, 3) float32 vertex positions (read-only)."""
        return self._data.vertices

    @property
    def faces(self):
        """(F, 3) int32 triangles, indices into `vertices` in winding order: the
        right-hand normal points outward (read-only)."""
        return self._data.faces

    @property
    def normals(self):
        """(V, 3) float32 unit outward vertex normals (read-only).

        Each vertex's normal is the normalised sum of the cross products
        ``(v1 - v0) x (v2 - v0)`` of the faces around it: the faces' outward normals
        weighted by their areas, summed in double precision. A vertex that no face uses
        gets (0, 0, 0). Computed on first use.
        """
        return self._data.normals

    @property
    def keys(self):
        """(V,) uint64 lattice keys of the vertices (read-only), or None when the mesh
        was made without them (``keys=False``).

        A key names the lattice edge that the vertex lies on, the same in every block of
        the lattice that holds the edge: ``z << 45 | j << 25 | i << 5 | e``. Keys
        increase along the vertices."""
        return self._data.keys

    def _measures(self):
        if self._stats is None:
            self._stats = self._data.stats()
        return self._stats

    @property
    def area(self):
        """Surface area: the sum of the triangle areas, in double precision (computed
        once, on first use, with `volume` and `closed`)."""
        return self._measures()[0]

    @property
    def volume(self):
        """Enclosed volume: the sum of det(v0, v1, v2) / 6 over the triangles, in double
        precision; positive for a closed mesh with outward normals."""
        return self._measures()[1]

    @property
    def closed(self):
        """True when every edge lies in exactly two triangles (no boundary, nothing
        non-manifold)."""
        return self._measures()[2]

    def __reduce__(self):
        # The arrays alone: a pickle (a copy, a mesh sent between Dask's workers) rebuilds
        # the mesh through the checks of Mesh(...), with or without keys as it was.
        return (Mesh, (self.vertices, self.faces, self.keys))

    def __repr__(self):
        keys = ", keys" if self._data.keys is not None else ""
        return f"<zemcuda.Mesh: {len(self._data.vertices)} vertices, {len(self._data.faces)} faces{keys}>"

    def save(self, path, format=None):
        """Writes the mesh to a file, whole or not at all.

        Parameters
        ----------
        path : str or os.PathLike
            The file. It is written under a temporary name in the same folder and
            renamed over `path` at the end, so a failed write leaves no file behind
            (and an existing file as it was). ``"-"`` writes to standard output.
        format : {"stl", "ascii-stl", "ply", "obj"}, optional
            Binary STL, ASCII STL, binary little-endian PLY or Wavefront OBJ. By
            default the extension of `path` decides (``.stl``, ``.ply``, ``.obj``,
            any case; ``.stl`` is binary).

        Raises
        ------
        ValueError
            An unknown format, or no format and an extension that names none.
        OSError
            The file cannot be written (a missing folder, a folder in the way, no
            permission, a full disk, ...), with the reason; nothing is left behind.

        Examples
        --------
        >>> mesh.save("surface.ply")                      # doctest: +SKIP
        >>> mesh.save("surface.txt", format="ascii-stl")  # doctest: +SKIP
        """
        name, encoded = _destination(path, format)
        _check_written(self._data.save(encoded, format), name)


def _destination(path, format, what="path"):
    """(the path as a str, as bytes) of a mesh file about to be written, after the checks
    that are plain before writing: the format's type, an empty path, a missing folder or
    a folder in the way (OSError). Flushes sys.stdout for "-", which writes to it."""
    if format is not None and not isinstance(format, str):
        raise TypeError(f"format must be a str or None, not {type(format).__name__}")
    name = os.fspath(path)
    encoded = os.fsencode(name)
    if not encoded:
        raise ValueError(f"{what} must not be empty")
    if encoded == b"-":
        sys.stdout.flush()
        return name, encoded
    folder = os.path.dirname(name) or "."
    if not os.path.isdir(folder):
        raise FileNotFoundError(errno.ENOENT, "cannot write the mesh: no such folder", name)
    if os.path.isdir(name):
        raise IsADirectoryError(errno.EISDIR, "cannot write the mesh: a folder has that name", name)
    return name, encoded


def _check_written(failure, name):
    """Raises the OSError of a failed write of the file name (failure: its errno, or -1
    for none); returns for 0."""
    if failure:
        code = failure if failure > 0 else errno.EIO
        raise OSError(code, f"cannot write the mesh: {os.strerror(code)}", name)


def weld(meshes, *, threads=None):
    """Joins the meshes of blocks of one lattice into the mesh of their union.

    The blocks' meshes must carry lattice keys (``keys=True``): the blocks of a
    partition of a volume (each given to :func:`mesh_volume` with its `index_offset`,
    neighbouring blocks sharing their boundary plane of samples) or of a field's cells
    (:func:`mesh_field` with `cells`). A vertex that several blocks hold is taken once;
    the result is the whole lattice's mesh, bit for bit, whatever the grouping and order
    of the blocks, with keys.

    The meshes are welded in a balanced tree of pairwise welds, each on several threads
    (the keys and the cells cut into ranges merged at the same time, a thread per 65,536
    vertices or triangles at most), the tree's two halves at the same time; the result
    does not depend on the threads. The GIL is released meanwhile.

    Parameters
    ----------
    meshes : iterable of Mesh
    threads : int, optional
        The weld's threads, 1 to 1024 (default: every hardware thread).

    Returns
    -------
    Mesh
        The welded mesh, with keys.

    Raises
    ------
    TypeError
        An item that is not a Mesh.
    ValueError
        A mesh with vertices but no keys, keys that do not increase, faces out of the
        order of their cells (x fastest, then y, then z), or one key at two positions
        (meshes of different lattices or placements); threads outside 1 to 1024.
    MemoryError
        Not enough memory, or more than 2^31 - 1 vertices or faces.

    Examples
    --------
    >>> a = zemcuda.mesh_volume(v[:33], keys=True)                                # doctest: +SKIP
    >>> b = zemcuda.mesh_volume(v[32:], index_offset=(32, 0, 0), keys=True)       # doctest: +SKIP
    >>> whole = zemcuda.weld([a, b])                                              # doctest: +SKIP
    """
    from ._mesher import _threads  # _mesher imports this module

    threads = _threads(threads)
    parts = list(meshes)
    for p in parts:
        if not isinstance(p, Mesh):
            raise TypeError(f"weld takes Mesh objects, not {type(p).__name__}")
    status, data = _zemcuda.weld([p._data for p in parts], threads)
    raise_for_status(status, bad_input="meshes must all have keys (keys=True), increasing, faces in cell "
                                                 "order, one position per key: the meshes of blocks of one lattice")
    return Mesh._wrap(data)


def release_memory():
    """Give back to the system the memory that freed meshes left to this process.

    The arrays of a mesh that is gone stay mapped, up to 64 of them and an eighth of the
    physical memory, for the next meshes to write into: on many systems a page's first
    write costs more than the meshing in it. Their pages are marked free, so the system
    takes them back when it runs short, but until then they count in the process's
    resident size (which is what a Dask worker's memory monitor reads). This unmaps them
    now; meshes still alive are not touched.

    Returns
    -------
    int
        The bytes given back.

    Examples
    --------
    >>> mesh = zemcuda.mesh_field("sphere", resolution=128)
    >>> del mesh
    >>> zemcuda.release_memory() > 0
    True
    """
    return _zemcuda.release_memory()
