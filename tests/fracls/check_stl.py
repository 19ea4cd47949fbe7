#!/usr/bin/env python3
"""Reads an ASCII STL file written by bagoftriangles::save_stl with numpy-stl, a reader
independent of the library, and checks it against the numbers the writer reported.

usage: check_stl.py MESH.stl MESH.expect

MESH.expect holds "<facets> <area> <volume>": the facet count, the total triangle area
and the exact volume of the meshed shape. The file must parse as one solid with that many
facets and that area; its stored normals must be unit vectors that agree with the
right-hand normals of the facets' vertex order (recomputed from the printed vertices,
which carry 6 digits, so small facets tilt a little); and the enclosed volume, by the
divergence theorem, must be positive (the facets face outward) and near the shape's.
"""
import sys

try:
    import numpy as np
    from stl import mesh
except ImportError as error:
    sys.exit(f"check_stl.py needs numpy-stl (pip install numpy-stl): {error}")


def main(stl_path, expect_path):
    with open(expect_path) as f:
        facets, area, volume = f.read().split()
    facets, area, volume = int(facets), float(area), float(volume)

    solid = mesh.Mesh.from_file(stl_path, calculate_normals=False)
    failures = []
    if len(solid) != facets:
        failures.append(f"{len(solid)} facets read, {facets} written")

    v0, v1, v2 = solid.v0.astype(np.float64), solid.v1.astype(np.float64), solid.v2.astype(np.float64)
    cross = np.cross(v1 - v0, v2 - v0)
    lengths = np.linalg.norm(cross, axis=1)
    read_area = 0.5 * lengths.sum()
    if abs(read_area / area - 1) > 1e-4:
        failures.append(f"area {read_area:.9g} read, {area:.9g} written")

    stored = solid.normals.astype(np.float64)
    unit_error = np.abs(np.linalg.norm(stored, axis=1) - 1).max()
    if unit_error > 1e-5:
        failures.append(f"stored normals are not unit vectors (length off by {unit_error:.3g})")
    agreement = (stored * cross).sum(axis=1) / lengths
    if agreement.min() < 0.9:
        failures.append(f"{(agreement < 0.9).sum()} stored normals disagree with their facets' winding")

    enclosed = (v0 * np.cross(v1, v2)).sum() / 6
    if not (abs(enclosed / volume - 1) < 0.05):
        failures.append(f"enclosed volume {enclosed:.6g}, shape volume {volume:.6g}")

    for failure in failures:
        print(f"{stl_path}: {failure}")
    if failures:
        return 1
    print(f"{stl_path}: {facets} facets, area {read_area:.6g}, volume {enclosed:.6g}: ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
