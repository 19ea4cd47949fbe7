"""Renders a triangle mesh file (STL, PLY or OBJ) to a PNG picture, off-screen.

usage: render_mesh.py MESH PNG [--size PIXELS] [--elev DEG] [--azim DEG] [--max-faces N]
                               [--cmap NAME]

The mesh is read with trimesh and drawn with matplotlib's 3-D axes on the Agg canvas (no
display needed). Faces turned away from the viewer are dropped (the meshes are closed), and
a mesh with more than --max-faces remaining faces is first simplified by vertex clustering:
vertices in the same cell of a regular grid over the bounding box merge into their mean, and
faces that collapse are dropped. Faces are shaded by a light over the viewer's left shoulder
and coloured by their distance from the centre of the bounding box.
"""

import argparse
import sys
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import trimesh  # noqa: E402
from mpl_toolkits.mplot3d.art3d import Poly3DCollection  # noqa: E402


def view_direction(elev, azim):
    """Unit vector from the scene toward matplotlib's camera for these view angles."""
    e, a = np.radians(elev), np.radians(azim)
    return np.array([np.cos(e) * np.cos(a), np.cos(e) * np.sin(a), np.sin(e)])


def face_normals(vertices, faces):
    tri = vertices[faces]
    n = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    length = np.linalg.norm(n, axis=1)
    return n / np.where(length > 0, length, 1.0)[:, None], length > 0


def cluster(vertices, faces, cells):
    """Vertex clustering on a cells^3 grid over the bounding box."""
    lo, hi = vertices.min(axis=0), vertices.max(axis=0)
    size = (hi - lo).max() / cells
    keys = np.floor((vertices - lo) / size).astype(np.int64)
    keys = (keys[:, 0] * (cells + 1) + keys[:, 1]) * (cells + 1) + keys[:, 2]
    unique, inverse = np.unique(keys, return_inverse=True)
    merged = np.zeros((len(unique), 3))
    np.add.at(merged, inverse, vertices)
    merged /= np.bincount(inverse, minlength=len(unique))[:, None]
    f = inverse.reshape(-1)[faces]
    keep = (f[:, 0] != f[:, 1]) & (f[:, 1] != f[:, 2]) & (f[:, 2] != f[:, 0])
    return merged, f[keep]


def simplify(vertices, faces, max_faces):
    """The finest clustering, from 1024 cells per axis down, with at most max_faces faces."""
    cells = 1024
    while True:
        v, f = cluster(vertices, faces, cells)
        if len(f) <= max_faces or cells <= 16:
            return v, f
        # Faces of a surface grow with the square of the cells per axis.
        cells = max(16, int(cells * 0.95 * np.sqrt(max_faces / len(f))))


def render(mesh_path, png_path, size=1200, elev=25.0, azim=-60.0, max_faces=400_000, cmap="viridis"):
    start = time.perf_counter()
    mesh = trimesh.load(mesh_path, process=False, force="mesh")
    vertices = np.asarray(mesh.vertices, dtype=np.float64)
    faces = np.asarray(mesh.faces, dtype=np.int64)
    print(f"{mesh_path}: {len(vertices)} vertices, {len(faces)} faces")

    eye = view_direction(elev, azim)
    normals, usable = face_normals(vertices, faces)
    faces = faces[usable & (normals @ eye > 0)]
    if len(faces) > max_faces:
        vertices, faces = simplify(vertices, faces, max_faces)
    normals, usable = face_normals(vertices, faces)
    keep = usable & (normals @ eye > 0)
    faces, normals = faces[keep], normals[keep]
    print(f"drawing {len(faces)} faces facing the viewer")

    # Light from above the viewer's left shoulder, a little ambient so no face is black.
    up = np.array([0.0, 0.0, 1.0])
    left = np.cross(up, eye)
    light = eye + 0.6 * up + 0.5 * left / max(np.linalg.norm(left), 1e-12)
    light /= np.linalg.norm(light)
    diffuse = np.clip(normals @ light, 0.0, 1.0)
    half = (light + eye) / np.linalg.norm(light + eye)
    specular = np.clip(normals @ half, 0.0, 1.0) ** 40
    lo, hi = vertices.min(axis=0), vertices.max(axis=0)
    centre = 0.5 * (lo + hi)
    tri = vertices[faces]
    radius = np.linalg.norm(tri.mean(axis=1) - centre, axis=1)
    tone = (radius - radius.min()) / max(np.ptp(radius), 1e-12)
    base = plt.get_cmap(cmap)(0.15 + 0.8 * tone)[:, :3]
    colour = base * (0.25 + 0.75 * diffuse)[:, None] + 0.35 * specular[:, None]
    colour = np.clip(colour, 0.0, 1.0)

    fig = plt.figure(figsize=(size / 100, size / 100), dpi=100)
    fig.patch.set_facecolor("white")
    ax = fig.add_axes([0, 0, 1, 1], projection="3d")
    ax.add_collection3d(Poly3DCollection(tri, facecolors=colour, edgecolors="none", linewidths=0,
                                         antialiased=False))
    half_span = 0.5 * (hi - lo).max()
    for set_lim, c in zip((ax.set_xlim, ax.set_ylim, ax.set_zlim), centre):
        set_lim(c - half_span, c + half_span)
    # The 3-D axes leave a wide margin by default; the zoom lets the mesh fill the picture.
    ax.set_box_aspect((1, 1, 1), zoom=1.35)
    ax.view_init(elev=elev, azim=azim)
    ax.set_axis_off()
    fig.savefig(png_path, dpi=100, facecolor="white")
    plt.close(fig)
    print(f"{png_path}: {size}x{size} pixels in {time.perf_counter() - start:.1f} s")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("mesh")
    p.add_argument("png")
    p.add_argument("--size", type=int, default=1200, help="width and height in pixels (default 1200)")
    p.add_argument("--elev", type=float, default=25.0, help="camera elevation in degrees (default 25)")
    p.add_argument("--azim", type=float, default=-60.0, help="camera azimuth in degrees (default -60)")
    p.add_argument("--max-faces", type=int, default=400_000, help="simplify beyond this (default 400000)")
    p.add_argument("--cmap", default="viridis", help="matplotlib colour map (default viridis)")
    a = p.parse_args(argv)
    render(a.mesh, a.png, a.size, a.elev, a.azim, a.max_faces, a.cmap)


if __name__ == "__main__":
    main(sys.argv[1:])
