"""zemcuda: watertight level-set meshes of numpy volumes and built-in fields.

The mesher of the zemcuda library (marching tetrahedra on a lattice of cell corners,
face centres and cell centres) from Python:

- :func:`mesh_volume` meshes a level of a sampled 3-D array of any numeric type, read in
  place in any memory order and byte order, as scikit-image's
  ``measure.marching_cubes(volume, level, spacing=...)`` does, into a closed,
  consistently oriented mesh (watertight also by position: no two vertices coincide);
- :func:`mesh_field` meshes the built-in fields (:data:`fields`);
- :class:`Mesh` holds the result (vertices, faces, normals, lattice keys, area, volume)
  and writes STL, PLY and OBJ files; :func:`weld` joins the meshes of blocks of one
  lattice; :func:`release_memory` gives back the pages that freed meshes left for the
  next ones.

The mesher releases the GIL, stops on Ctrl-C, and gives the same bits for every
thread count, sample type and memory layout.

Examples
--------
>>> import numpy as np, zemcuda
>>> x = np.linspace(-1, 1, 64)
>>> x, y, z = np.meshgrid(x, x, x, indexing="ij")
>>> mesh = zemcuda.mesh_volume(np.sqrt(x**2 + y**2 + z**2), level=0.8)
>>> mesh.closed
True
>>> mesh.save("sphere.stl")
"""

from ._mesh import Mesh, release_memory, weld
from ._mesher import fields, mesh_field, mesh_volume
from ._zemcuda import __version__, backend

__all__ = ["Mesh", "__version__", "backend", "fields", "mesh_field", "mesh_volume", "release_memory", "weld"]
