#!/usr/bin/env python3
"""Reads the mesh files that test_fracls writes with write_mesh through readers
independent of the library, trimesh and numpy-stl, and checks them against the meshes
the test describes.

usage: check_mesh_files.py FOLDER

FOLDER holds, for each mesh NAME, NAME.expect ("v x y z" lines with the vertices, then
"f a b c" lines with 0-based triangles) and the mesh in four files: NAME.stl (binary
STL), NAME.ascii.stl, NAME.ply and NAME.obj. Checked:
- PLY and OBJ, read without merging: the same vertices (as float32, bit for bit) and
  the same triangles in the same order, so the welding survives;
- both STLs through numpy-stl: the facets' corners (bit for bit in the binary file, to
  6 digits in the ASCII one) and stored normals (the unit right-hand normals);
- every file through trimesh's default loading, which merges equal corners: as many
  vertices as the mesh has, watertight, consistently wound, and the mesh's volume.
"""
import glob
import os
import sys

try:
    import numpy as np
    import trimesh
    from stl import mesh as stl_mesh
except ImportError as error:
    sys.exit(f"check_mesh_files.py needs numpy, numpy-stl and trimesh: {error}")


def read_expect(path):
    vertices, faces = [], []
    with open(path) as f:
        for line in f:
            kind, *numbers = line.split()
            if kind == "v":
                vertices.append([float(x) for x in numbers])
            else:
                faces.append([int(x) for x in numbers])
    return np.array(vertices, dtype=np.float32), np.array(faces, dtype=np.int64)


def right_hand_normals(corners):
    cross = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    return cross / np.linalg.norm(cross, axis=1, keepdims=True)


def check_mesh(folder, name):
    failures = []
    vertices, faces = read_expect(os.path.join(folder, name + ".expect"))
    corners = vertices[faces]
    c64 = corners.astype(np.float64)
    volume = (c64[:, 0] * np.cross(c64[:, 1], c64[:, 2])).sum() / 6

    for extension in (".ply", ".obj"):
        loaded = trimesh.load(os.path.join(folder, name + extension), process=False)
        read_vertices = np.asarray(loaded.vertices).astype(np.float32)
        if read_vertices.shape != vertices.shape or not np.array_equal(read_vertices, vertices):
            failures.append(f"{extension}: vertices differ ({len(read_vertices)} read, {len(vertices)} written)")
        if not np.array_equal(np.asarray(loaded.faces), faces):
            failures.append(f"{extension}: triangles differ")

    # "%1.6g" keeps 6 significant digits: half a unit of the 6th is 5e-6 of the value.
    for extension, tolerance in ((".stl", 0.0), (".ascii.stl", 5e-6)):
        solid = stl_mesh.Mesh.from_file(os.path.join(folder, name + extension), calculate_normals=False)
        read = np.stack([solid.v0, solid.v1, solid.v2], axis=1)
        if read.shape != corners.shape:
            failures.append(f"{extension}: {len(read)} facets read, {len(corners)} written")
            continue
        error = (np.abs(read.astype(np.float64) - c64) / np.maximum(np.abs(c64), 1e-30)).max()
        if error > tolerance:
            failures.append(f"{extension}: corners off by {error:.3g}")
        normal_error = np.abs(solid.normals - right_hand_normals(c64)).max()
        if normal_error > 1e-6:
            failures.append(f"{extension}: stored normals off by {normal_error:.3g}")

    for extension in (".stl", ".ascii.stl", ".ply", ".obj"):
        loaded = trimesh.load(os.path.join(folder, name + extension))
        if len(loaded.vertices) != len(vertices):
            failures.append(f"{extension}: {len(loaded.vertices)} vertices after merging, {len(vertices)} in the mesh")
        if not loaded.is_watertight or not loaded.is_winding_consistent:
            failures.append(f"{extension}: not a closed, consistently wound surface")
        if abs(loaded.volume / volume - 1) > 1e-5:
            failures.append(f"{extension}: volume {loaded.volume:.9g}, the mesh's {volume:.9g}")

    for failure in failures:
        print(f"{name}{failure}")
    if not failures:
        print(f"{name}: {len(vertices)} vertices, {len(faces)} triangles, volume {volume:.6g}, 4 files: ok")
    return not failures


def main(folder):
    names = sorted(os.path.basename(p)[: -len(".expect")] for p in glob.glob(os.path.join(folder, "*.expect")))
    if not names:
        print(f"{folder}: no meshes to check")
        return 1
    results = [check_mesh(folder, name) for name in names]
    return 0 if all(results) else 1


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
