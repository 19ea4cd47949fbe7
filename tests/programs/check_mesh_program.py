"""zemcuda-mesh end to end: its files read back by trimesh and numpy.

usage: check_mesh_program.py PROGRAM fields    built-in fields and volumes, every format
       check_mesh_program.py PROGRAM default   the run without arguments
       check_mesh_program.py PROGRAM picture   a torus through test_scripts/render_mesh.py
"""

import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
import trimesh

SUMMARY = re.compile(r"^(?P<out>.+): (?P<vertices>\d+) vertices, (?P<triangles>\d+) triangles, "
                     r"area (?P<area>\S+), volume (?P<volume>\S+), (?P<closed>closed|open), "
                     r"(?P<seconds>\d+\.\d\d) s\n$")

failures = []
checks = 0


def check(ok, what):
    global checks
    checks += 1
    if not ok:
        failures.append(what)
        print("FAIL", what)


def run(program, args, cwd, summary_on="stdout", env=None):
    """Runs the program (with env added to the environment); returns the parsed summary line."""
    r = subprocess.run([program] + args, cwd=cwd, capture_output=True, env=None if env is None else {**os.environ, **env})
    check(r.returncode == 0, f"{args}: exit {r.returncode}, stderr {r.stderr!r}")
    line = (r.stdout if summary_on == "stdout" else r.stderr).decode()
    other = r.stderr if summary_on == "stdout" else b""
    check(other == b"", f"{args}: unexpected standard error {other!r}")
    m = SUMMARY.match(line)
    check(m is not None, f"{args}: summary {line!r}")
    if m is None:
        return None
    s = m.groupdict()
    return {"out": s["out"], "vertices": int(s["vertices"]), "triangles": int(s["triangles"]),
            "area": float(s["area"]), "volume": float(s["volume"]), "closed": s["closed"] == "closed",
            "stdout": r.stdout}


def load_indexed(path):
    """The file's own vertices and triangles, not merged (PLY and OBJ keep the welding)."""
    return trimesh.load(path, process=False, force="mesh")


def read_binary_stl(path):
    """The facets of a binary STL as a (T, 3, 3) float32 array, read with numpy alone."""
    with open(path, "rb") as f:
        data = f.read()
    count = int(np.frombuffer(data, "<u4", 1, 80)[0])
    check(len(data) == 84 + 50 * count, f"{path}: {len(data)} bytes for {count} facets")
    rec = np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("attr", "<u2")])
    return np.frombuffer(data, rec, count, 84)["v"]


def check_closed_surface(name, mesh, summary, euler, exact_volume, volume_tolerance):
    check(mesh.is_watertight, f"{name}: not watertight")
    check(mesh.is_winding_consistent, f"{name}: winding not consistent")
    check(mesh.euler_number == euler, f"{name}: Euler characteristic {mesh.euler_number}, expected {euler}")
    check(summary["closed"], f"{name}: summary says open")
    check(abs(mesh.volume - exact_volume) <= volume_tolerance * exact_volume,
          f"{name}: volume {mesh.volume}, exact {exact_volume}")
    check_summary(name, mesh, summary)


def check_summary(name, mesh, summary):
    check(summary["vertices"] == len(mesh.vertices), f"{name}: {summary['vertices']} vertices in the summary, "
                                                     f"{len(mesh.vertices)} in the file")
    check(summary["triangles"] == len(mesh.faces), f"{name}: {summary['triangles']} triangles in the summary, "
                                                   f"{len(mesh.faces)} in the file")
    check(math.isclose(summary["area"], mesh.area, rel_tol=1e-4), f"{name}: area {summary['area']} vs {mesh.area}")
    # The divergence theorem's sum about the origin, which an open surface needs as well.
    tri = np.asarray(mesh.vertices, np.float64)[mesh.faces]
    volume = np.linalg.det(tri).sum() / 6.0
    check(math.isclose(summary["volume"], volume, rel_tol=1e-4, abs_tol=1e-6 * mesh.area),
          f"{name}: volume {summary['volume']} vs {volume}")


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


# Exact enclosed volumes of the built-in fields with their default parameters.
SPHERE_VOLUME = 4.0 / 3.0 * math.pi * 0.8 ** 3
TORUS_VOLUME = 2.0 * math.pi ** 2 * 0.6 * 0.25 ** 2


def check_fields(program, work):
    # One sphere in every format: the files agree with each other.
    sphere = {}
    for ext in ("stl", "ply", "obj"):
        sphere[ext] = run(program, ["sphere", "--resolution", "16", "-o", f"sphere16.{ext}"], work)
    ply = load_indexed(os.path.join(work, "sphere16.ply"))
    obj = load_indexed(os.path.join(work, "sphere16.obj"))
    stl = read_binary_stl(os.path.join(work, "sphere16.stl"))
    # OBJ's decimal text carries enough digits to give the same floats back.
    check(np.array_equal(np.float32(ply.vertices), np.float32(obj.vertices)) and np.array_equal(ply.faces, obj.faces),
          "sphere16: PLY and OBJ differ")
    check(np.array_equal(stl, np.asarray(ply.vertices, np.float32)[ply.faces]), "sphere16: STL facets differ from PLY")
    check_closed_surface("sphere16.ply", ply, sphere["ply"], 2, SPHERE_VOLUME, 0.05)
    # STL carries no indices: merging equal positions must close it again, which holds
    # only when neighbouring triangles share their vertices bit for bit.
    merged = trimesh.load(os.path.join(work, "sphere16.stl"))
    check(merged.is_watertight and len(merged.vertices) == len(ply.vertices), "sphere16.stl: not welded")
    check(sphere["stl"]["triangles"] == len(stl), "sphere16.stl: triangle count")

    # Second-order convergence of the volume, and the thread count changes no byte.
    errors = []
    for n in (24, 48):
        s = run(program, ["sphere", "--resolution", str(n), "--threads", "1", "-o", f"sphere{n}.ply"], work)
        m = load_indexed(os.path.join(work, f"sphere{n}.ply"))
        check_closed_surface(f"sphere{n}.ply", m, s, 2, SPHERE_VOLUME, 0.02)
        errors.append(abs(m.volume - SPHERE_VOLUME))
    check(errors[1] < errors[0] / 3, f"sphere volume errors {errors} do not fall at second order")
    run(program, ["sphere", "--resolution", "48", "--threads", "3", "-o", "sphere48t3.ply"], work)
    check(same_bytes(os.path.join(work, "sphere48.ply"), os.path.join(work, "sphere48t3.ply")),
          "sphere48: --threads 1 and 3 give different files")

    for ext in ("ply", "obj"):
        s = run(program, ["torus", "--resolution", "32", "-o", f"torus32.{ext}"], work)
        check_closed_surface(f"torus32.{ext}", load_indexed(os.path.join(work, f"torus32.{ext}")), s, 0,
                             TORUS_VOLUME, 0.05)

    # An open surface: its boundary lies on the box, and threads change no byte either.
    box = [-1.3, -1.1, -0.9, 1.2, 1.0, 1.4]
    bounds = ",".join(str(b) for b in box)
    s = run(program, ["gyroid", "--resolution", "20", "--bounds", bounds, "--threads", "1", "-o", "gyroid.ply"], work)
    run(program, ["gyroid", "--resolution", "20", "--bounds", bounds, "--threads", "3", "-o", "gyroid3.ply"], work)
    check(same_bytes(os.path.join(work, "gyroid.ply"), os.path.join(work, "gyroid3.ply")),
          "gyroid: --threads 1 and 3 give different files")
    g = load_indexed(os.path.join(work, "gyroid.ply"))
    check(not s["closed"] and len(g.faces) > 0, "gyroid: expected an open, non-empty surface")
    check_summary("gyroid.ply", g, s)
    edges = g.edges_sorted
    unique, counts = np.unique(edges, axis=0, return_counts=True)
    boundary = np.unique(unique[counts == 1])
    lo, hi = np.array(box[:3]), np.array(box[3:])
    p = np.asarray(g.vertices)[boundary]
    on_box = np.isclose(p, lo, atol=1e-5).any(axis=1) | np.isclose(p, hi, atol=1e-5).any(axis=1)
    check(len(boundary) > 0 and on_box.all(), f"gyroid: {np.count_nonzero(~on_box)} boundary vertices off the box")
    check(counts.max() == 2, "gyroid: an edge in more than two triangles")

    # Chunks: the boxes of a cut, merged by position by trimesh, are the whole mesh,
    # watertight; a subnormal level is a level like any other.
    whole = run(program, ["torus", "--resolution", "24", "--iso", "1e-40", "-o", "torus24.stl"], work)
    parts = [run(program, ["torus", "--resolution", "24", "--iso", "1e-40", "--cells", cells, "-o", f"part{p}.stl"],
                 work) for p, cells in enumerate(["0,0,0,24,11,24", "0,11,0,9,24,24", "9,11,0,24,24,24"])]
    joined = trimesh.util.concatenate([trimesh.load(os.path.join(work, f"part{p}.stl")) for p in range(3)])
    joined.merge_vertices()
    check(all(p is not None for p in parts) and sum(p["triangles"] for p in parts) == whole["triangles"],
          "torus chunks: triangle counts do not add up to the whole")
    check(joined.is_watertight and len(joined.vertices) == whole["vertices"],
          f"torus chunks: {len(joined.vertices)} merged vertices against {whole['vertices']}, "
          f"watertight {joined.is_watertight}")

    # A level the values never reach: an empty mesh, written, with a note of their range.
    r = subprocess.run([program, "sphere", "--resolution", "8", "--iso", "5", "-o", "empty.stl"], cwd=work,
                       capture_output=True, text=True)
    check(r.returncode == 0 and SUMMARY.match(r.stdout) and os.path.exists(os.path.join(work, "empty.stl")),
          f"empty level set: exit {r.returncode}, {r.stdout!r}")
    check(re.fullmatch(r"zemcuda-mesh: note: the level set sphere = 5 is empty in the box: the field at 729 of its "
                       r"corners range from -0\.8 to 0\.9\d*\n", r.stderr) is not None, f"empty level set: {r.stderr!r}")

    # The mesh on standard output (where no count can be written back into a header): the
    # same bytes as the file in every format, the summary on stderr.
    for fmt, ext in (("ply", "ply"), ("stl", "stl"), ("obj", "obj"), ("ascii-stl", "ascii.stl")):
        run(program, ["sphere", "--resolution", "16", "--format", fmt, "-o", "sphere16_file." + ext], work)
        s = run(program, ["sphere", "--resolution", "16", "--format", fmt, "-o", "-"], work, summary_on="stderr")
        with open(os.path.join(work, "sphere16_file." + ext), "rb") as f:
            check(s is not None and s["stdout"] == f.read(), f"sphere16 {fmt} to standard output differs from the file")


def check_volumes(program, work):
    # An off-centre ellipsoid with a different extent along each axis, in index
    # coordinates: a swapped or reversed axis moves its box.
    shape = (41, 31, 23)
    centre = np.array([22.3, 13.6, 9.2])
    axes = np.array([12.5, 8.5, 5.5])
    i, j, k = np.meshgrid(*(np.arange(n, dtype=np.float64) for n in shape), indexing="ij")
    f = ((i - centre[0]) / axes[0]) ** 2 + ((j - centre[1]) / axes[1]) ** 2 + ((k - centre[2]) / axes[2]) ** 2 - 1.0
    np.save(os.path.join(work, "ellipsoid32.npy"), f.astype(np.float32))
    np.save(os.path.join(work, "ellipsoid64.npy"), f.astype(np.float32).astype(np.float64))
    exact = 4.0 / 3.0 * math.pi * axes.prod()

    s = run(program, ["ellipsoid32.npy", "-o", "ellipsoid32.ply"], work)
    run(program, ["ellipsoid64.npy", "-o", "ellipsoid64.ply"], work)
    check(same_bytes(os.path.join(work, "ellipsoid32.ply"), os.path.join(work, "ellipsoid64.ply")),
          "ellipsoid: float32 and float64 volumes of the same values give different files")
    m = load_indexed(os.path.join(work, "ellipsoid32.ply"))
    check_closed_surface("ellipsoid32.ply", m, s, 2, exact, 0.02)
    lo, hi = m.bounds
    check(np.allclose(lo, centre - axes, atol=0.2) and np.allclose(hi, centre + axes, atol=0.2),
          f"ellipsoid: box {lo}..{hi}, expected {centre - axes}..{centre + axes}")

    # --origin and --spacing place sample (i, j, k) at origin + spacing * (i, j, k), axis by
    # axis, and --inside above meshes the bright side (here the same ellipsoid, negated).
    origin, spacing = np.array([-1.0, 2.0, -3.0]), np.array([0.1, 0.05, 0.2])
    placed = ["--origin", ",".join(map(str, origin)), "--spacing", ",".join(map(str, spacing))]
    run(program, ["ellipsoid32.npy", *placed, "-o", "ellipsoid_placed.ply"], work)
    b = load_indexed(os.path.join(work, "ellipsoid_placed.ply"))
    check(np.allclose(b.bounds[0], origin + spacing * lo, atol=1e-4) and
          np.allclose(b.bounds[1], origin + spacing * hi, atol=1e-4),
          f"ellipsoid placed: box {b.bounds}, expected {origin + spacing * lo}..{origin + spacing * hi}")
    check(math.isclose(b.volume, m.volume * spacing.prod(), rel_tol=1e-4), "ellipsoid placed: volume")
    # Any element type, byte order and array order: the mesh of the values as float32.
    levels = np.round(f * 10.0).astype(np.float32)
    np.save(os.path.join(work, "levels32.npy"), levels)
    np.save(os.path.join(work, "levels16.npy"), np.asfortranarray(levels.astype(">i2")))
    run(program, ["levels32.npy", "--iso", "0.5", "-o", "levels32.ply"], work)
    run(program, ["levels16.npy", "--iso", "0.5", "-o", "levels16.ply"], work)
    check(same_bytes(os.path.join(work, "levels32.ply"), os.path.join(work, "levels16.ply")),
          "big-endian int16 in Fortran order differs from float32 in C order")
    np.save(os.path.join(work, "bright.npy"), (-f).astype(np.float32))
    run(program, ["bright.npy", "--inside", "above", "-o", "bright.ply"], work)
    check(same_bytes(os.path.join(work, "ellipsoid32.ply"), os.path.join(work, "bright.ply")),
          "--inside above of the negated volume differs from the volume below")


def check_windows(program, work):
    # A C-ordered volume, z fastest, meshed in windows along z staged out of the map (a
    # stage of a few planes makes many; one byte makes windows of one layer): the same
    # bytes and summary as its Fortran copy, meshed from the map, and as one window in
    # every format; with --cells, an empty level set and refused input too.
    shape = (23, 17, 29)
    i, j, k = np.meshgrid(*(np.arange(n, dtype=np.float64) for n in shape), indexing="ij")
    f = ((i - 11.2) / 9.0) ** 2 + ((j - 8.3) / 7.0) ** 2 + ((k - 14.1) / 12.5) ** 2 - 1.0 + 0.1 * np.sin(0.7 * i + 0.3 * k)
    np.save(os.path.join(work, "c.npy"), f.astype(np.float32))
    np.save(os.path.join(work, "f.npy"), np.asfortranarray(f.astype(np.float32)))
    np.save(os.path.join(work, "cbig.npy"), f.astype(np.float32).astype(">f8"))
    plane = 4 * shape[0] * shape[1]
    stages = {"one window": None, "windows of 3 layers": str(4 * plane), "windows of 1 layer": "1"}
    drop_time = lambda r: None if r is None else {key: v for key, v in r.items() if key not in ("out", "stdout")}
    for fmt, ext in (("ply", "ply"), ("stl", "stl"), ("obj", "obj"), ("ascii-stl", "ascii.stl")):
        for cells in ([], ["--cells", "2,1,3,20,15,27"]):
            fortran = run(program, ["f.npy", "--format", fmt, *cells, "-o", "f." + ext], work)
            for name, volume in (("float32", "c.npy"), ("big-endian float64", "cbig.npy")):
                for what, stage in stages.items():
                    env = None if stage is None else {"ZEMCUDA_MESH_STAGE_BYTES": stage}
                    c = run(program, [volume, "--format", fmt, *cells, "-o", "c." + ext], work, env=env)
                    check(same_bytes(os.path.join(work, "f." + ext), os.path.join(work, "c." + ext)) and
                          drop_time(c) == drop_time(fortran),
                          f"C-ordered {name} {fmt} {cells}, {what}: differs from the Fortran copy")

    def outcome(volume, args, stage):
        env = {**os.environ, "ZEMCUDA_MESH_STAGE_BYTES": stage} if stage else None
        r = subprocess.run([program, volume, *args, "-o", "out.stl"], cwd=work, capture_output=True, text=True, env=env)
        return r.returncode, r.stderr.replace(volume, "VOLUME"), re.sub(r", [0-9.]+ s$", "", r.stdout.strip())

    for args in (["--iso", "100"], ["--iso", "100", "--cells", "3,2,5,9,9,20"], ["--cells", "0,0,0,23,17,29"],
                 ["--origin", "1e30,0,0", "--spacing", "1,1,1"]):
        fortran = outcome("f.npy", args, None)
        for what, stage in stages.items():
            check(outcome("c.npy", args, stage) == fortran, f"C-ordered {args}, {what}: {outcome('c.npy', args, stage)} "
                  f"against the Fortran copy's {fortran}")


def check_default(program, work):
    s = run(program, [], work)
    path = os.path.join(work, "mandelbulb.stl")
    check(os.listdir(work) == ["mandelbulb.stl"], f"files written: {os.listdir(work)}")
    facets = read_binary_stl(path)
    check(s is not None and s["out"] == "mandelbulb.stl" and s["triangles"] == len(facets) > 0,
          "mandelbulb.stl: summary and file disagree")
    merged = trimesh.load(path)
    check(merged.is_watertight == s["closed"], "mandelbulb.stl: closed in the summary, open in the file")
    check(merged.is_winding_consistent, "mandelbulb.stl: winding not consistent")
    check(merged.volume > 0, "mandelbulb.stl: enclosed volume not positive")


def check_picture(program, work):
    import matplotlib.image

    run(program, ["torus", "--resolution", "24", "-o", "torus.stl"], work)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test_scripts", "render_mesh.py")
    png = os.path.join(work, "torus.png")
    r = subprocess.run([sys.executable, script, os.path.join(work, "torus.stl"), png, "--size", "300",
                        "--max-faces", "2000"], capture_output=True, text=True)
    check(r.returncode == 0, f"render_mesh.py: exit {r.returncode}, {r.stderr}")
    if r.returncode != 0:
        return
    picture = matplotlib.image.imread(png)
    check(picture.shape[:2] == (300, 300), f"torus.png: shape {picture.shape}")
    # The torus fills much of the picture and keeps clear of its border.
    drawn = (picture[:, :, :3] < 0.95).any(axis=2)
    check(drawn.mean() > 0.15, f"torus.png: only {drawn.mean():.1%} of the pixels drawn")
    check(drawn[:10].sum() == 0 and drawn[-10:].sum() == 0, "torus.png: drawn up to the border")


def main():
    program, what = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        if what == "default":
            check_default(program, work)
        elif what == "picture":
            check_picture(program, work)
        else:
            check_fields(program, work)
            check_volumes(program, work)
            check_windows(program, work)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
