"""zemcuda.Mesh: its arrays and measures, a mesh made from arrays, and its files, written
whole or not at all."""

import gc
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import trimesh

import zemcuda
from support import assert_same_mesh

# The unit tetrahedron with outward winding, and a vertex that no face uses.
TETRAHEDRON = ([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [5, 5, 5]],
               [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])


def test_mesh_from_arrays_measures_and_normals():
    mesh = zemcuda.Mesh(*TETRAHEDRON)
    assert mesh.volume == pytest.approx(1 / 6)
    assert mesh.area == pytest.approx(1.5 + np.sqrt(3) / 2)
    assert mesh.closed and mesh.keys is None and len(mesh.faces) == 4
    # Area-weighted: the three unit right triangles at the origin, and at (1, 0, 0) two of
    # them with the slanted face, whose normal (1, 1, 1) / sqrt(3) weighs sqrt(3) / 2.
    np.testing.assert_allclose(mesh.normals[0], -np.ones(3) / np.sqrt(3), rtol=1e-6)
    np.testing.assert_allclose(mesh.normals[1], [1, 0, 0], atol=1e-7)
    np.testing.assert_array_equal(mesh.normals[4], [0, 0, 0])
    opened = zemcuda.Mesh(TETRAHEDRON[0], TETRAHEDRON[1][:3])
    assert not opened.closed


def test_arrays_are_read_only_views_that_keep_the_mesh_alive():
    mesh = zemcuda.mesh_field("sphere", resolution=24, keys=True)
    copies = [np.array(a) for a in (mesh.vertices, mesh.faces, mesh.keys, mesh.normals)]
    views = [mesh.vertices, mesh.faces, mesh.keys, mesh.normals]
    assert mesh.vertices.ctypes.data == views[0].ctypes.data  # the mesh's own buffer each time
    for view in views:
        assert not view.flags.writeable
        with pytest.raises(ValueError):
            view[0] = 0
    del mesh
    gc.collect()
    for view, copy in zip(views, copies):
        np.testing.assert_array_equal(view, copy)


def _resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads the resident size from /proc")
def test_release_memory_unmaps_what_freed_meshes_left_and_nothing_else():
    zemcuda.release_memory()
    kept = zemcuda.mesh_field("sphere", resolution=160)
    gone = zemcuda.mesh_field("sphere", resolution=160)
    vertices, faces = kept.vertices.copy(), kept.faces.copy()
    held = gone.vertices.nbytes + gone.faces.nbytes
    del gone
    gc.collect()
    before = _resident_bytes()
    assert zemcuda.release_memory() >= held
    # The kept pages counted as resident until now (the system had not taken them back).
    assert _resident_bytes() <= before - held // 2
    assert zemcuda.release_memory() == 0
    np.testing.assert_array_equal(kept.vertices, vertices)
    np.testing.assert_array_equal(kept.faces, faces)
    # The next mesh maps fresh memory and is the same mesh.
    again = zemcuda.mesh_field("sphere", resolution=160)
    np.testing.assert_array_equal(again.vertices, vertices)
    np.testing.assert_array_equal(again.faces, faces)


def test_mesh_from_the_mesher_arrays_is_the_same_mesh():
    made = zemcuda.mesh_field("torus", resolution=20, keys=True)
    assert_same_mesh(zemcuda.Mesh(made.vertices, made.faces, made.keys), made)
    assert zemcuda.Mesh(made.vertices, made.faces).area == made.area


@pytest.fixture(scope="module")
def torus():
    return zemcuda.mesh_field("torus", resolution=32)


@pytest.mark.parametrize("name, format, file_type, indexed", [
    ("m.stl", None, "stl", False),
    ("m.STL", "stl", "stl", False),
    ("m.ply", None, "ply", True),
    ("m.obj", None, "obj", True),
    ("m.txt", "ascii-stl", "stl", False),
])
def test_save_reads_back_in_every_format(tmp_path, torus, name, format, file_type, indexed):
    path = tmp_path / name
    torus.save(path, format=format)
    back = trimesh.load(str(path), file_type=file_type, force="mesh", process=not indexed)
    if indexed:
        np.testing.assert_array_equal(np.asarray(back.vertices, np.float32), torus.vertices)
        np.testing.assert_array_equal(back.faces, torus.faces)
    else:
        # STL keeps positions only: welded back, every vertex is its own again.
        assert len(back.faces) == len(torus.faces)
        assert back.is_watertight and back.volume == pytest.approx(torus.volume, rel=1e-5)
        if format != "ascii-stl":
            assert len(back.vertices) == len(torus.vertices)
    assert os.listdir(tmp_path) == [name]


def test_save_takes_str_and_path_objects(tmp_path, torus):
    torus.save(str(tmp_path / "a.ply"))
    torus.save(pathlib.Path(tmp_path, "b.ply"))
    assert (tmp_path / "a.ply").read_bytes() == (tmp_path / "b.ply").read_bytes()


@pytest.mark.parametrize("path, format, error, words", [
    ("nowhere/m.stl", None, FileNotFoundError, "no such folder"),
    ("nowhere/", "stl", FileNotFoundError, "no such folder"),
    ("m.xyz", None, ValueError, "extension"),
    ("m.stl", "step", ValueError, "unknown mesh format 'step'"),
    ("m.stl", 3, TypeError, "format"),
])
def test_save_refuses(tmp_path, torus, path, format, error, words):
    with pytest.raises(error, match=words):
        torus.save(f"{tmp_path}/{path}", format=format)
    assert os.listdir(tmp_path) == []


def test_save_refuses_an_empty_path(torus):
    with pytest.raises(ValueError, match="empty"):
        torus.save("", format="stl")


def test_save_over_a_folder_or_on_a_full_device_raises_os_error(tmp_path, torus):
    (tmp_path / "folder.stl").mkdir()
    with pytest.raises(IsADirectoryError):
        torus.save(tmp_path / "folder.stl")
    assert os.listdir(tmp_path) == ["folder.stl"]
    with pytest.raises(OSError):
        torus.save("/dev/full", format="ply")


def test_a_write_that_fails_midway_leaves_no_file(tmp_path):
    # Files of the child process may not grow past 64 KiB: the mesh (about 3 MB) is cut
    # off while written, the existing file must stay as it was, and no temporary remains.
    (tmp_path / "old.stl").write_bytes(b"old")
    code = textwrap.dedent(f"""
        import resource, zemcuda
        mesh = zemcuda.mesh_field("torus", resolution=64)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2**16, resource.RLIM_INFINITY))
        for name in ("old.stl", "new.obj"):
            try:
                mesh.save({str(tmp_path)!r} + "/" + name)
            except OSError as e:
                print(type(e).__name__, e.errno)
        """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.stdout.split("\n")[:2] == ["OSError 27", "OSError 27"], run.stdout + run.stderr  # EFBIG
    assert os.listdir(tmp_path) == ["old.stl"]
    assert (tmp_path / "old.stl").read_bytes() == b"old"
