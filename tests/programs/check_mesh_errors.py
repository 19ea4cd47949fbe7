"""zemcuda-mesh's refusals and its files under hostile conditions: every bad invocation
exits 2 with one line on standard error and nothing on standard output, and leaves every
file as it was; a replaced file keeps its mode and owner; a signal ends the program by
that signal and leaves no temporary file; --help prints the usage and exits 0.

Run as root, the rows about permissions run the program as the user nobody, for whom the
permission checks hold (root passes them all); rows that need root (an immutable file)
are skipped for other users. The rows that limit the address space (RLIMIT_AS) are
skipped with --no-address-limit, for a build under AddressSanitizer, whose shadow memory
alone exceeds any such limit.

usage: check_mesh_errors.py PROGRAM [--no-address-limit]
"""

import hashlib
import os
import pwd
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

import numpy as np

PREFIX = "zemcuda-mesh: "
ONE_OF = "(sphere, torus, gyroid, mandelbulb or a volume file)"


def exact(text):
    return "^" + re.escape(text) + "$"


def resolution(value):
    return exact(f"--resolution must be a whole number from 1 to 4096, not '{value}'")


def bounds_shape(value):
    return exact(f"--bounds needs six numbers x0,y0,z0,x1,y1,z1, not '{value}'")


def bounds_order(value):
    return exact(f"--bounds must have x0 < x1, y0 < y1 and z0 < z1, not '{value}'")


def volume_error(name):
    return "^" + re.escape(f"cannot read volume {name}: ") + ".+"


# (arguments, pattern of the message after the prefix). Every run takes place in a folder
# holding only the fixtures made by make_fixtures.
CASES = [
    (["nosuch", "-o", "out.stl"], exact(f"unknown field 'nosuch' {ONE_OF}")),
    (["sphere", "--frobnicate", "-o", "out.stl"], exact("unknown option '--frobnicate' (see --help)")),
    (["sphere", "-o=out.stl"], exact("unknown option '-o=out.stl' (see --help)")),
    (["sphere", "--quiet=yes", "-o", "out.stl"], exact("--quiet takes no value")),
    (["sphere", "torus", "-o", "out.stl"], exact("unexpected argument 'torus' after FIELD 'sphere'")),
    (["sphere"], exact("missing -o OUT")),
    (["sphere", "--resolution", "8"], exact("missing -o OUT")),
    (["sphere", "-o"], exact("-o needs a value")),
    (["sphere", "-o", ""], exact("-o needs a file name")),
    (["sphere", "-o", "out.stl", "--resolution"], exact("--resolution needs a value")),
    (["-o", "out.stl"], exact("missing FIELD (sphere, torus, gyroid, mandelbulb or a volume file; see --help)")),
    (["sphere", "--resolution", "0", "-o", "out.stl"], resolution("0")),
    (["sphere", "--resolution", "-3", "-o", "out.stl"], resolution("-3")),
    (["sphere", "--resolution", "4097", "-o", "out.stl"], resolution("4097")),
    (["sphere", "--resolution", "99999999999999999999", "-o", "out.stl"], resolution("99999999999999999999")),
    (["sphere", "--resolution", "12x", "-o", "out.stl"], resolution("12x")),
    (["sphere", "--resolution", "1e3", "-o", "out.stl"], resolution("1e3")),
    (["sphere", "--resolution", " 8", "-o", "out.stl"], resolution(" 8")),
    (["sphere", "--bounds", "0,0,0,1,1", "-o", "out.stl"], bounds_shape("0,0,0,1,1")),
    (["sphere", "--bounds", "0,0,0,1,1,1,2", "-o", "out.stl"], bounds_shape("0,0,0,1,1,1,2")),
    (["sphere", "--bounds", "0,0,0,1,,1", "-o", "out.stl"], bounds_shape("0,0,0,1,,1")),
    (["sphere", "--bounds", "a,b,c,d,e,f", "-o", "out.stl"], bounds_shape("a,b,c,d,e,f")),
    (["sphere", "--bounds", "0,0,0,1,1,inf", "-o", "out.stl"], bounds_shape("0,0,0,1,1,inf")),
    (["sphere", "--bounds", "0,0,0,1,1,1e39", "-o", "out.stl"], bounds_shape("0,0,0,1,1,1e39")),
    (["sphere", "--bounds", "1,0,0,0,1,1", "-o", "out.stl"], bounds_order("1,0,0,0,1,1")),
    (["sphere", "--bounds", "0,0,0,1,0,1", "-o", "out.stl"], bounds_order("0,0,0,1,0,1")),
    (["sphere", "--bounds", "0,0,2,1,1,1", "-o", "out.stl"], bounds_order("0,0,2,1,1,1")),
    (["sphere", "--bounds", "-2e38,-1,-1,1.5e38,1,1", "-o", "out.stl"],
     exact("the box and the resolution give coordinates that float cannot hold apart (not finite, or cells "
           "narrower than 8 units in the last place)")),
    (["good.npy", "--bounds", "0,0,0,1,1,1", "-o", "out.stl"],
     exact("--bounds applies only to the built-in fields: place a volume with --origin and --spacing")),
    (["sphere", "--origin", "0,0,0", "-o", "out.stl"], exact("--origin applies only to a volume")),
    (["torus", "--spacing", "1,1,1", "-o", "out.stl"], exact("--spacing applies only to a volume")),
    (["good.npy", "--spacing", "1,0,1", "-o", "out.stl"],
     exact("--spacing needs three numbers above 0 sx,sy,sz, not '1,0,1'")),
    (["good.npy", "--spacing", "1,1", "-o", "out.stl"], exact("--spacing needs three numbers above 0 sx,sy,sz, not '1,1'")),
    (["good.npy", "--origin", "nan,0,0", "-o", "out.stl"], exact("--origin needs three numbers x,y,z, not 'nan,0,0'")),
    (["good.npy", "--origin", "1e30,0,0", "-o", "out.stl"],
     exact("--origin and --spacing give coordinates that float cannot hold apart (not finite, or cells narrower "
           "than 8 units in the last place)")),
    (["sphere", "--cells", "0,0,0,1,1", "-o", "out.stl"],
     exact("--cells needs six whole numbers i0,j0,k0,i1,j1,k1, not '0,0,0,1,1'")),
    (["sphere", "--cells", "0,-1,0,1,1,1", "-o", "out.stl"],
     exact("--cells needs six whole numbers i0,j0,k0,i1,j1,k1, not '0,-1,0,1,1,1'")),
    (["sphere", "--cells", "0,0,3,1,1,3", "-o", "out.stl"],
     exact("--cells must have i0 < i1, j0 < j1 and k0 < k1, not '0,0,3,1,1,3'")),
    (["sphere", "--resolution", "8", "--cells", "0,0,0,9,1,1", "-o", "out.stl"],
     exact("--cells reach outside the cells of 'sphere'")),
    (["good.npy", "--cells", "0,0,0,2,2,3", "-o", "out.stl"], exact("--cells reach outside the cells of 'good.npy'")),
    (["good.npy", "--inside", "sideways", "-o", "out.stl"], exact("--inside must be below or above, not 'sideways'")),
    (["sphere", "--iso", "abc", "-o", "out.stl"], exact("--iso must be a finite number, not 'abc'")),
    (["sphere", "--iso", "nan", "-o", "out.stl"], exact("--iso must be a finite number, not 'nan'")),
    (["sphere", "--iso", "1e39", "-o", "out.stl"], exact("--iso must be a finite number, not '1e39'")),
    (["mandelbulb", "--power", "", "-o", "out.stl"], exact("--power must be a whole number from 2 to 64, not ''")),
    (["mandelbulb", "--power", "1", "-o", "out.stl"], exact("--power must be a whole number from 2 to 64, not '1'")),
    (["mandelbulb", "--power", "7.5", "-o", "out.stl"], exact("--power must be a whole number from 2 to 64, not '7.5'")),
    (["mandelbulb", "--iterations", "0", "-o", "out.stl"],
     exact("--iterations must be a whole number from 1 to 2147483647, not '0'")),
    (["sphere", "--threads", "0", "-o", "out.stl"], exact("--threads must be a whole number from 1 to 1024, not '0'")),
    (["sphere", "--threads", "1025", "-o", "out.stl"],
     exact("--threads must be a whole number from 1 to 1024, not '1025'")),
    (["sphere", "--power", "3", "-o", "out.stl"], exact("--power applies only to the mandelbulb")),
    (["torus", "--iterations", "3", "-o", "out.stl"], exact("--iterations applies only to the mandelbulb")),
    (["good.npy", "--resolution", "8", "-o", "out.stl"],
     exact("--resolution does not apply to a volume: its shape sets the cells")),
    (["sphere", "--format", "xyz", "-o", "out.stl"], exact("unknown --format 'xyz' (stl, ascii-stl, ply or obj)")),
    (["sphere", "-o", "out.xyz"],
     exact("cannot tell the format of 'out.xyz' from its extension (.stl, .ply, .obj), give --format")),
    (["sphere", "-o", "out"],
     exact("cannot tell the format of 'out' from its extension (.stl, .ply, .obj), give --format")),
    (["sphere", "-o", "-"],
     exact("cannot tell the format of '-' from its extension (.stl, .ply, .obj), give --format")),
    (["sphere", "-o", "nosuchdir/out.stl"], exact("output folder 'nosuchdir' does not exist")),
    (["sphere", "-o", "afolder"], exact("output 'afolder' is a folder")),
    (["sphere", "--format", "ply", "-o", "afolder/"], exact("output 'afolder/' is a folder")),
    (["sphere", "-o", "afile.txt/out.stl"], exact("output folder 'afile.txt' is not a folder")),
    (["garbage.npy", "-o", "out.stl"], volume_error("garbage.npy")),
    (["truncated.npy", "-o", "out.stl"], volume_error("truncated.npy")),
    (["complex.npy", "-o", "out.stl"], volume_error("complex.npy")),
    (["flat.npy", "-o", "out.stl"], volume_error("flat.npy")),
    (["afolder", "-o", "out.stl"], volume_error("afolder")),
    (["thin.npy", "-o", "out.stl"], volume_error("thin.npy")),
]

# A device that takes no byte: the writer must report the failure.
if os.path.exists("/dev/full"):
    CASES.append((["sphere", "--resolution", "8", "--format", "stl", "-o", "/dev/full"],
                  exact("cannot write '/dev/full': No space left on device")))


def old_file(name, mode=0o644, owner=None):
    """A setup: an existing file name holding a few bytes, with the given mode and owner
    (uid, gid), which the run must leave or give back as they were."""
    def setup(folder):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("the previous file\n")
        if owner is not None:
            os.chown(path, *owner)
        os.chmod(path, mode)
    return setup


def links(*pairs):
    """A setup: symbolic links (name, target)."""
    def setup(folder):
        for name, target in pairs:
            os.symlink(target, os.path.join(folder, name))
    return setup


def steps(*setups):
    def setup(folder):
        for s in setups:
            s(folder)
    return setup


def subfolder(name, mode=0o755, volume=None):
    """A setup: a folder with the given mode, holding a small volume of that name when
    volume is set."""
    def setup(top):
        path = os.path.join(top, name)
        os.mkdir(path)
        if volume:
            np.save(os.path.join(path, volume), np.linspace(-1.0, 1.0, 27, dtype=np.float32).reshape(3, 3, 3))
        os.chmod(path, mode)
    return setup


def fifo(name):
    return lambda top: os.mkfifo(os.path.join(top, name))


def sparse_volume(name, shape):
    """A setup: a float32 .npy of the given shape whose data is a hole, so that it costs
    no disk but asks the reader for the whole array's memory."""
    def setup(top):
        path = os.path.join(top, name)
        with open(path, "wb") as f:
            np.lib.format.write_array_header_1_0(f, {"descr": "<f4", "fortran_order": False, "shape": shape})
            header = f.tell()
        os.truncate(path, header + 4 * int(np.prod(shape)))
    return setup


def immutable(name):
    """A setup: an existing file with the immutable attribute (chattr +i), which even
    root may not replace; undone by the returned teardown."""
    def setup(top):
        path = os.path.join(top, name)
        old_file(name)(top)
        subprocess.run(["chattr", "+i", path], check=True, capture_output=True)
        return lambda: subprocess.run(["chattr", "-i", path], capture_output=True)
    return setup


def can_set_immutable():
    if os.geteuid() != 0:
        return "needs root"
    with tempfile.TemporaryDirectory() as top:
        try:
            teardown = immutable("probe")(top)
        except (OSError, subprocess.CalledProcessError):
            return "chattr +i does not work here"
        teardown()
    return None


def several_cpus():
    return None if len(os.sched_getaffinity(0)) > 1 else "the backend starts no thread on one CPU"


GiB = 1 << 30
OUT_OF_MEMORY = r"^(.+: )?out of memory( \(.+\))?$"
VOLUME = "(sphere, torus, gyroid, mandelbulb or a volume file)"


class Row:
    """A run in an empty folder of its own, made ready by setup (which may return a
    teardown). By default a refusal: exit 2, one line matching pattern, no output, and
    the folder as it was. Options:
      unprivileged  run as nobody when root (permission checks do not hold for root)
      needs         a function giving the reason to skip the row, or None
      limits        {resource: bytes} set in the child (RLIMIT_AS, RLIMIT_STACK, ...)
      stdout        "closed" (descriptor 1 closed), "full" (/dev/full), or the name of a
                    file of the folder opened for appending
      creates       names the run adds to the folder (a summary that fails after the
                    mesh is in place)
      outcome       for a run that must succeed: outcome(folder, program) gives a list
                    of problems with the files
      may_succeed   a successful run is also sound (a limit the run may fit in)"""

    def __init__(self, args, pattern=None, setup=None, unprivileged=False, needs=None, limits=None, stdout=None,
                 creates=(), outcome=None, may_succeed=False):
        self.args, self.pattern, self.setup = args, pattern, setup
        self.unprivileged, self.needs, self.limits = unprivileged, needs, limits or {}
        self.stdout, self.creates, self.outcome, self.may_succeed = stdout, creates, outcome, may_succeed


def kept_mode_and_owner(name, mode, owner):
    def outcome(top, program):
        info = os.stat(os.path.join(top, name))
        problems = []
        if stat.S_IMODE(info.st_mode) != mode:
            problems.append(f"{name}: mode {stat.S_IMODE(info.st_mode):o}, expected {mode:o}")
        if (info.st_uid, info.st_gid) != owner:
            problems.append(f"{name}: owner {(info.st_uid, info.st_gid)}, expected {owner}")
        if os.path.getsize(os.path.join(top, name)) < 84:
            problems.append(f"{name}: not replaced by the mesh")
        return problems
    return outcome


def created_through_link(link, target):
    def outcome(top, program):
        problems = []
        if not os.path.islink(os.path.join(top, link)) or os.readlink(os.path.join(top, link)) != target:
            problems.append(f"{link} is no longer the link to {target}")
        path = os.path.join(top, target)
        if not os.path.isfile(path) or os.path.islink(path) or os.path.getsize(path) < 84:
            problems.append(f"{target}: no mesh created through the link")
        return problems
    return outcome


def appended_to(name, args):
    """The mesh of args went after the file's previous bytes, as with -o -."""
    def outcome(top, program):
        mesh = subprocess.run([program] + args, cwd=top, capture_output=True).stdout
        with open(os.path.join(top, name), "rb") as f:
            got = f.read()
        return [] if got == b"the previous file\n" + mesh else [f"{name}: not the previous bytes and the mesh"]
    return outcome


def nobody():
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return entry.pw_uid, entry.pw_gid


NO_ADDRESS_LIMIT = "--no-address-limit" in sys.argv[2:]
ROOT = os.geteuid() == 0
SELF = (os.geteuid(), os.getegid())
# The owner a replaced file must keep: another user's where root can give files away.
OTHER = nobody() if ROOT and nobody() else SELF
SMALL = ["sphere", "--resolution", "8"]
OBJ = ["sphere", "--resolution", "4", "--format", "obj", "-o", "-"]

FILE_CASES = [
    # Output paths that cannot be written are found before the meshing, with the reason.
    Row(SMALL + ["-o", "loop1.stl"], exact("cannot write 'loop1.stl': Too many levels of symbolic links"),
        links(("loop1.stl", "loop2.stl"), ("loop2.stl", "loop1.stl"))),
    Row(SMALL + ["-o", "n" * 256 + ".stl"], exact(f"cannot write '{'n' * 256}.stl': File name too long")),
    Row(SMALL + ["-o", "link.stl"],
        exact("cannot write 'link.stl': Permission denied ('link.stl' leads to 'ro/mesh.stl')"),
        steps(subfolder("ro", 0o555), links(("link.stl", "ro/mesh.stl"))), unprivileged=True),
    Row(SMALL + ["-o", "readonly.stl"], exact("cannot write 'readonly.stl': Permission denied"),
        old_file("readonly.stl", 0o444), unprivileged=True),
    Row(SMALL + ["-o", "frozen.stl"], exact("cannot write 'frozen.stl': Operation not permitted"),
        immutable("frozen.stl"), needs=can_set_immutable),
    Row(SMALL + ["-o", "link.stl"],
        exact("output folder 'nodir' does not exist ('link.stl' leads to 'nodir/mesh.stl')"),
        links(("link.stl", "nodir/mesh.stl"))),
    Row(SMALL + ["--format", "stl", "-o", "/dev/stdout"], exact("cannot write '/dev/stdout': Bad file descriptor"),
        stdout="closed"),
    # Replacing a file keeps its mode, owner and group; a dangling link gets its file.
    Row(SMALL + ["-o", "private.stl"], setup=old_file("private.stl", 0o600, OTHER),
        outcome=kept_mode_and_owner("private.stl", 0o600, OTHER)),
    Row(SMALL + ["-o", "shared.stl"], setup=old_file("shared.stl", 0o664, OTHER),
        outcome=kept_mode_and_owner("shared.stl", 0o664, OTHER)),
    Row(SMALL + ["-o", "link.stl"], setup=steps(subfolder("sub"), links(("link.stl", "sub/mesh.stl"))),
        outcome=created_through_link("link.stl", "sub/mesh.stl")),
    # A descriptor's name writes through the descriptor: after ">> file", at its end.
    Row(OBJ[:-1] + ["/dev/stdout"], setup=old_file("log.obj"), stdout="log.obj", outcome=appended_to("log.obj", OBJ)),
    # FIELD: only regular files are read (a FIFO or device would block or never end),
    # and a path that exists but cannot be read says why.
    Row(["pipe.npy", "-o", "out.stl"], exact("cannot read volume pipe.npy: not a regular file"), fifo("pipe.npy")),
    Row(["/dev/zero", "-o", "out.stl"], exact("cannot read volume /dev/zero: not a regular file")),
    Row(["locked/good.npy", "-o", "out.stl"], exact("cannot read volume locked/good.npy: Permission denied"),
        subfolder("locked", 0o000, volume="good.npy"), unprivileged=True),
    Row(["afile/x.npy", "-o", "out.stl"], exact(f"unknown field 'afile/x.npy' {VOLUME}"), old_file("afile")),
    # A summary that cannot be written fails the run; the mesh is in place by then.
    Row(SMALL + ["-o", "out.stl"], exact("cannot write the summary: No space left on device"), stdout="full",
        creates=("out.stl",)),
    Row(SMALL + ["-o", "out.stl"], exact("cannot write the summary: Bad file descriptor"), stdout="closed",
        creates=("out.stl",)),
    # Out of memory: exit 2 and the old file kept, whichever allocation fails (the
    # volume's values here; the start of the backend's threads when each one's stack
    # needs the whole address space, where the backend starts threads at all).
    Row(["huge.npy", "-o", "old.stl"], OUT_OF_MEMORY, steps(sparse_volume("huge.npy", (1024, 1024, 1024)),
                                                            old_file("old.stl")), limits={resource.RLIMIT_AS: GiB}),
    Row(["sphere", "--resolution", "32", "-o", "old.stl"], OUT_OF_MEMORY, old_file("old.stl"),
        limits={resource.RLIMIT_AS: GiB, resource.RLIMIT_STACK: GiB}, needs=several_cpus, may_succeed=True),
]

# Signals that end the run must take its temporary file along and end the program by the
# signal: (signal, moment), where "meshing" sends it as soon as the temporary exists,
# "writing" once bytes have reached it, and "limit" sends none but sets a file size
# limit, so that the kernel sends SIGXFSZ.
SIGNAL_CASES = [
    (signal.SIGTERM, "meshing"),
    (signal.SIGINT, "writing"),
    (signal.SIGTERM, "writing"),
    (signal.SIGHUP, "writing"),
    (signal.SIGXFSZ, "limit"),
]
BIG = ["mandelbulb", "--resolution", "128", "--format", "ascii-stl", "-o", "big.stl"]
PARTIAL = ".big.stl.zemcuda-partial."


def make_fixtures(folder):
    os.mkdir(os.path.join(folder, "afolder"))
    with open(os.path.join(folder, "afile.txt"), "w") as f:
        f.write("not a folder\n")
    good = np.linspace(-1.0, 1.0, 27, dtype=np.float32).reshape(3, 3, 3)
    np.save(os.path.join(folder, "good.npy"), good)
    with open(os.path.join(folder, "garbage.npy"), "wb") as f:
        f.write(b"this is no array at all\n" * 4)
    np.save(os.path.join(folder, "truncated.npy"), np.zeros((8, 8, 8), np.float32))
    with open(os.path.join(folder, "truncated.npy"), "r+b") as f:
        f.truncate(os.path.getsize(f.name) - 100)
    np.save(os.path.join(folder, "complex.npy"), np.zeros((4, 4, 4), np.complex64))
    np.save(os.path.join(folder, "flat.npy"), np.zeros((4, 4), np.float32))
    np.save(os.path.join(folder, "thin.npy"), np.zeros((1, 4, 4), np.float32))


def listing(folder):
    return sorted(os.listdir(folder))


def snapshot(top):
    """Every entry under top: kind, mode, owner and bytes (or link target; for a large
    file, such as a sparse volume, its modification time)."""
    entries = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                content = os.readlink(path)
            elif info.st_size > 1 << 24:
                content = info.st_mtime_ns
            elif stat.S_ISREG(info.st_mode) and os.access(path, os.R_OK):
                with open(path, "rb") as f:
                    content = hashlib.sha256(f.read()).hexdigest()
            else:
                content = None
            entries[os.path.relpath(path, top)] = (info.st_mode, info.st_uid, info.st_gid, info.st_size, content)
    return entries


def one_line_problems(run, pattern):
    lines = run.stderr.split("\n")
    if len(lines) != 2 or lines[1] != "" or not lines[0].startswith(PREFIX):
        return [f"standard error is not one '{PREFIX}' line: {run.stderr!r}"]
    if not re.match(pattern, lines[0][len(PREFIX):]):
        return [f"message {lines[0]!r} does not match {pattern!r}"]
    return []


def child_setup(limits=None, close_stdout=False, user=None):
    """What the child does before it runs the program."""
    def setup():
        for which, value in (limits or {}).items():
            resource.setrlimit(which, (value, value))
        if close_stdout:
            os.close(1)
        if user is not None:
            os.setgroups([])
            os.setgid(user[1])
            os.setuid(user[0])
    return setup


def run_file_case(program, row, top):
    """Runs one row in the empty folder top; returns its problems, or a reason to skip."""
    reason = row.needs() if row.needs else None
    if resource.RLIMIT_AS in row.limits and NO_ADDRESS_LIMIT:
        reason = "no address-space limit for this build"
    user = None
    if reason is None and row.unprivileged and ROOT:
        user = nobody()
        reason = None if user else "no user nobody to run as"
    if reason is not None:
        return None, reason
    teardown = row.setup(top) if row.setup else None
    if user is not None:
        os.chmod(top, 0o777)
    try:
        before = snapshot(top)
        out = subprocess.PIPE
        if row.stdout == "full":
            out = open("/dev/full", "wb")
        elif row.stdout not in (None, "closed"):
            out = open(os.path.join(top, row.stdout), "ab")
        try:
            run = subprocess.run([program] + row.args, cwd=top, stdout=out, stderr=subprocess.PIPE, timeout=120,
                                 preexec_fn=child_setup(row.limits, row.stdout == "closed", user))
        except PermissionError:
            return None, "the program cannot run as nobody here"
        except subprocess.TimeoutExpired:
            return ["no end after 120 s"], None
        finally:
            if out is not subprocess.PIPE:
                out.close()
        stderr = run.stderr.decode(errors="replace")
        stdout = (run.stdout or b"").decode(errors="replace")
        if row.outcome is not None or (row.may_succeed and run.returncode == 0):
            problems = [] if run.returncode == 0 else [f"exit status {run.returncode}, {stderr!r}"]
            return problems + (row.outcome(top, program) if row.outcome else []), None
        problems = [] if run.returncode == 2 else [f"exit status {run.returncode}"]
        if stdout:
            problems.append(f"standard output {stdout!r}")
        problems += one_line_problems(subprocess.CompletedProcess(run.args, run.returncode, stdout, stderr),
                                      row.pattern)
        after = snapshot(top)
        for name in row.creates:
            if name not in after or name in before:
                problems.append(f"{name} not created")
            after.pop(name, None)
        if after != before:
            changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
            problems.append(f"files changed: {changed}")
        return problems, None
    finally:
        if teardown:
            teardown()


def run_signal_case(program, sig, moment, top):
    """Meshes into big.stl over an existing file and ends the run by sig at moment."""
    old_file("big.stl")(top)
    before = snapshot(top)
    limits = {resource.RLIMIT_FSIZE: 1 << 20} if moment == "limit" else None
    proc = subprocess.Popen([program] + BIG, cwd=top, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=child_setup(limits))
    problems = []
    deadline = time.monotonic() + 120
    sent = moment == "limit"
    while not sent and proc.poll() is None and time.monotonic() < deadline:
        for name in os.listdir(top):
            if name.startswith(PARTIAL):
                try:
                    ready = moment == "meshing" or os.path.getsize(os.path.join(top, name)) > 0
                except FileNotFoundError:
                    ready = False
                if ready:
                    proc.send_signal(sig)
                    sent = True
        time.sleep(0.002)
    if not sent:
        problems.append("the run ended, or did not start writing, before the signal")
    try:
        stdout, stderr = proc.communicate(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        stdout, stderr = proc.communicate()
        problems.append("no end after 120 s")
    if proc.returncode != -sig:
        problems.append(f"exit status {proc.returncode}, not death by signal {sig}; {stderr[:200]!r}")
    if stdout or stderr:
        problems.append(f"output {stdout[:100]!r} {stderr[:200]!r}")
    if snapshot(top) != before:
        problems.append(f"files changed: {listing(top)}")
    return problems


def main():
    program = os.path.abspath(sys.argv[1])
    failures = []
    skipped = []
    passed = 0
    with tempfile.TemporaryDirectory() as folder:
        make_fixtures(folder)
        before = listing(folder)
        for args, pattern in CASES:
            run = subprocess.run([program] + args, cwd=folder, capture_output=True, text=True)
            problems = []
            if run.returncode != 2:
                problems.append(f"exit status {run.returncode}")
            if run.stdout:
                problems.append(f"standard output {run.stdout!r}")
            problems += one_line_problems(run, pattern)
            if listing(folder) != before:
                problems.append(f"files changed: {listing(folder)}")
                for name in set(listing(folder)) - set(before):
                    os.remove(os.path.join(folder, name))
            if problems:
                failures.append(f"{args}: " + "; ".join(problems))
            else:
                passed += 1

        run = subprocess.run([program, "sphere", "--bogus", "--help"], cwd=folder, capture_output=True, text=True)
        if run.returncode != 0 or not run.stdout.startswith("usage: zemcuda-mesh FIELD") or run.stderr:
            failures.append(f"--help: exit {run.returncode}, stdout {run.stdout[:60]!r}, stderr {run.stderr!r}")
        else:
            passed += 1

    for row in FILE_CASES:
        with tempfile.TemporaryDirectory() as top:
            problems, reason = run_file_case(program, row, top)
        if reason is not None:
            skipped.append(f"{row.args}: {reason}")
        elif problems:
            failures.append(f"{row.args}: " + "; ".join(problems))
        else:
            passed += 1

    for sig, moment in SIGNAL_CASES:
        with tempfile.TemporaryDirectory() as top:
            problems = run_signal_case(program, sig, moment, top)
        if problems:
            failures.append(f"{signal.Signals(sig).name} while {moment}: " + "; ".join(problems))
        else:
            passed += 1

    for s in skipped:
        print("SKIP", s)
    for f in failures:
        print("FAIL", f)
    print(f"{passed} passed, {len(failures)} failed, {len(skipped)} skipped")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
