// The mesh writers: the exact bytes of each format for a tetrahedron, the text of the
// ASCII STL against save_stl, float round trips through OBJ, the choice of format by
// name and extension, and how writing fails (full device, missing folder, a limit hit
// halfway over an existing file, the reason in errno) and where it goes (new files,
// links also dangling, replaced files keeping mode and owner, "-", devices, the names
// of descriptors), and the staged file opened long before it is committed. Files for
// the independent readers (check_mesh_files.py) are written at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fracls/fracls_scratch.cuh"
#include "fracls/zemcufracls_bagoftriangles.cuh"
#include "fracls/zemcufracls_meshio.cuh"
#include "fracls/zemcufracls_stagedfile.cuh"
#include "fracls/zemcufracls_tetrahedron.cuh"
#include "support/kernel_harness.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::testing::same_bits;
namespace ft = zemcuda::fractallevelset::testing;

// The corner tetrahedron moved off the origin and stretched so that no coordinate is a
// short decimal; its four faces wind outward.
indexed_mesh tetrahedron_mesh() {
  indexed_mesh m;
  const cuvec3f o(0.1f, -2.5f, 1.0f / 3.0f);
  m.vertices = {o, o + cuvec3f(1.5f, 0, 0), o + cuvec3f(0, 0.7f, 0), o + cuvec3f(0, 0, 2.25f)};
  m.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return m;
}

// The cube [lo, lo + side]^3 welded: 8 vertices, 12 outward triangles.
indexed_mesh cube_mesh(const cuvec3f& lo, float side) {
  indexed_mesh m;
  for (int v = 0; v < 8; ++v)
    m.vertices.push_back(lo + cuvec3f(v & 1 ? side : 0.0f, v & 2 ? side : 0.0f, v & 4 ? side : 0.0f));
  // Vertex v has x = bit 0, y = bit 1, z = bit 2; each face as two triangles.
  m.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                 {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  return m;
}

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

float f32_at(const std::string& b, std::size_t at) {
  const std::uint32_t bits = u32_at(b, at);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

triangle corners(const indexed_mesh& m, std::size_t t) {
  triangle tri;
  for (int v = 0; v < 3; ++v) tri.p[v] = m.vertices[std::size_t(m.triangles[t][std::size_t(v)])];
  return tri;
}

// The floats of a triangle record: normal, then the three vertices.
std::vector<float> facet_floats(const triangle& tri) {
  const cuvec3f n = tri.normal();
  std::vector<float> f = {n.x, n.y, n.z};
  for (const cuvec3f& p : tri.p) f.insert(f.end(), {p.x, p.y, p.z});
  return f;
}

std::string written(const indexed_mesh& m, mesh_format format, const ft::scratch_dir& dir) {
  const std::string file = dir.file("mesh");
  EXPECT_EQ(write_mesh(m, file.c_str(), format), 1);
  return ft::read_file(file);
}

const mesh_format all_formats[] = {mesh_format::binary_stl, mesh_format::ascii_stl, mesh_format::ply,
                                   mesh_format::obj};

TEST(MeshFormat, NamesAndExtensions) {
  const struct {
    const char* text;
    bool known;
    mesh_format format;
  } names[] = {{"stl", true, mesh_format::binary_stl}, {"ascii-stl", true, mesh_format::ascii_stl},
               {"ply", true, mesh_format::ply},        {"obj", true, mesh_format::obj},
               {"STL", false, {}},                     {"ascii_stl", false, {}},
               {"", false, {}},                        {"stl ", false, {}}};
  for (const auto& c : names) {
    mesh_format f = mesh_format::obj;
    EXPECT_EQ(mesh_format_from_name(c.text, f), c.known) << c.text;
    EXPECT_EQ(f, c.known ? c.format : mesh_format::obj) << c.text;
  }
  const struct {
    const char* path;
    bool known;
    mesh_format format;
  } paths[] = {{"out.stl", true, mesh_format::binary_stl}, {"dir/OUT.STL", true, mesh_format::binary_stl},
               {"a.b/mesh.Ply", true, mesh_format::ply},    {"/tmp/x.obj", true, mesh_format::obj},
               {"x.tar.oBj", true, mesh_format::obj},       {"mesh", false, {}},
               {"mesh.stl.gz", false, {}},                  {"dir.stl/mesh", false, {}},
               {"mesh.", false, {}},                        {"mesh.ascii-stl", false, {}}};
  for (const auto& c : paths) {
    mesh_format f = mesh_format::ascii_stl;
    EXPECT_EQ(mesh_format_from_path(c.path, f), c.known) << c.path;
    EXPECT_EQ(f, c.known ? c.format : mesh_format::ascii_stl) << c.path;
  }
  mesh_format f = mesh_format::ply;
  EXPECT_FALSE(mesh_format_from_name(nullptr, f));
  EXPECT_FALSE(mesh_format_from_path(nullptr, f));
  EXPECT_EQ(f, mesh_format::ply);
}

TEST(WriteMesh, BinaryStlBytes) {
  ft::scratch_dir dir;
  indexed_mesh m = tetrahedron_mesh();
  // A degenerate facet carries the zero normal.
  m.triangles.push_back({1, 1, 2});
  const std::string b = written(m, mesh_format::binary_stl, dir);
  ASSERT_EQ(b.size(), 84u + 50u * 5u);
  EXPECT_NE(b.compare(0, 5, "solid"), 0) << "readers would take the file for ASCII";
  EXPECT_EQ(b.substr(0, 80).find_first_of("0123456789"), std::string::npos) << "a date in the header: " << b.substr(0, 80);
  EXPECT_EQ(u32_at(b, 80), 5u);
  for (std::size_t t = 0; t < m.triangles.size(); ++t) {
    const std::size_t at = 84 + 50 * t;
    const std::vector<float> expect = facet_floats(corners(m, t));
    for (std::size_t k = 0; k < 12; ++k)
      EXPECT_TRUE(same_bits(f32_at(b, at + 4 * k), expect[k])) << "facet " << t << " float " << k;
    EXPECT_EQ(b[at + 48], 0);
    EXPECT_EQ(b[at + 49], 0);
  }
  // The bottom face looks down -z, the slanted one has a unit normal into the positive
  // octant, the degenerate facet the zero normal.
  EXPECT_EQ(f32_at(b, 84), 0.0f);
  EXPECT_EQ(f32_at(b, 88), 0.0f);
  EXPECT_EQ(f32_at(b, 92), -1.0f);
  const cuvec3f slanted(f32_at(b, 84 + 150), f32_at(b, 84 + 154), f32_at(b, 84 + 158));
  EXPECT_NEAR(zemcuda::cuvec3f_norm(slanted), 1.0f, 1e-6f);
  EXPECT_TRUE(slanted.x > 0 && slanted.y > 0 && slanted.z > 0);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(f32_at(b, 84 + 200 + 4 * k), 0.0f);
}

TEST(WriteMesh, PlyBytes) {
  ft::scratch_dir dir;
  const indexed_mesh m = tetrahedron_mesh();
  const std::string b = written(m, mesh_format::ply, dir);
  const std::string header =
      "ply\nformat binary_little_endian 1.0\ncomment written by zemcuda::fractallevelset\n"
      "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 4\nproperty list uchar int vertex_indices\nend_header\n";
  ASSERT_EQ(b.size(), header.size() + 12 * 4 + 13 * 4);
  EXPECT_EQ(b.substr(0, header.size()), header);
  std::size_t at = header.size();
  for (const cuvec3f& p : m.vertices)
    for (int a = 0; a < 3; ++a, at += 4) EXPECT_TRUE(same_bits(f32_at(b, at), p[a])) << "offset " << at;
  for (const auto& t : m.triangles) {
    EXPECT_EQ(b[at], 3);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(std::int32_t(u32_at(b, at + 1 + 4 * std::size_t(v))), t[std::size_t(v)]);
    at += 13;
  }
}

TEST(WriteMesh, ObjText) {
  ft::scratch_dir dir;
  indexed_mesh m;
  m.vertices = {cuvec3f(0, 1, -2), cuvec3f(0.1f, 1e-7f, 123456789.0f), cuvec3f(1.0f / 3.0f, -0.0f, 2.5f)};
  m.triangles = {{0, 1, 2}, {2, 1, 0}};
  EXPECT_EQ(written(m, mesh_format::obj, dir),
            "# written by zemcuda::fractallevelset\n"
            "v 0 1 -2\n"
            "v 0.100000001 1.00000001e-07 123456792\n"
            "v 0.333333343 -0 2.5\n"
            "f 1 2 3\n"
            "f 3 2 1\n");
}

// Every float, of any exponent, reads back from the OBJ text with the same bits.
TEST(WriteMesh, ObjCoordinatesRoundTrip) {
  ft::scratch_dir dir;
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<std::uint32_t> bits;
  indexed_mesh m;
  while (m.vertices.size() < 3000) {
    float c[3];
    for (float& x : c) {
      const std::uint32_t w = bits(rng);
      std::memcpy(&x, &w, 4);
    }
    if (std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2])) m.vertices.emplace_back(c[0], c[1], c[2]);
  }
  std::istringstream text(written(m, mesh_format::obj, dir));
  std::string line;
  std::getline(text, line);
  for (const cuvec3f& p : m.vertices) {
    ASSERT_TRUE(std::getline(text, line));
    float x, y, z;
    ASSERT_EQ(std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z), 3) << line;
    EXPECT_TRUE(same_bits(x, p.x) && same_bits(y, p.y) && same_bits(z, p.z)) << line;
  }
  EXPECT_FALSE(std::getline(text, line));
}

TEST(WriteMesh, AsciiStlIsTheTextOfSaveStl) {
  ft::scratch_dir dir;
  const indexed_mesh m = cube_mesh(cuvec3f(-0.3f, 0.125f, 7.0f), 1.0f / 3.0f);
  bagoftriangles bag;
  bag.buffer.resize(std::int32_t(9 * m.triangles.size()));
  for (std::size_t t = 0; t < m.triangles.size(); ++t) {
    const triangle tri = corners(m, t);
    for (int v = 0; v < 3; ++v)
      for (int a = 0; a < 3; ++a) bag.buffer.data[9 * t + 3 * std::size_t(v) + std::size_t(a)] = tri.p[v][a];
  }
  const std::string reference = dir.file("reference.stl");
  ASSERT_EQ(bag.save_stl(reference.c_str()), 1);
  EXPECT_EQ(written(m, mesh_format::ascii_stl, dir), ft::read_file(reference));
}

TEST(WriteMesh, EmptyMeshes) {
  ft::scratch_dir dir;
  const indexed_mesh empty;
  EXPECT_EQ(written(empty, mesh_format::binary_stl, dir).size(), 84u);
  EXPECT_EQ(written(empty, mesh_format::ascii_stl, dir), "solid levelset\nendsolid levelset\n");
  EXPECT_NE(written(empty, mesh_format::ply, dir).find("element vertex 0\n"), std::string::npos);
  EXPECT_EQ(written(empty, mesh_format::obj, dir), "# written by zemcuda::fractallevelset\n");
}

// The mesher's mesh_arrays give each format the bytes of the same indexed_mesh; a bad
// index makes no file there either.
TEST(WriteMesh, MeshArraysWriteTheSameFiles) {
  ft::scratch_dir dir;
  const auto arrays_of = [](const indexed_mesh& m) {
    mesh_arrays a;
    std::copy(m.vertices.begin(), m.vertices.end(), a.vertices.add(m.vertices.size()));
    std::copy(m.triangles.begin(), m.triangles.end(), a.triangles.add(m.triangles.size()));
    return a;
  };
  indexed_mesh bad = tetrahedron_mesh();
  bad.triangles.push_back({0, 1, 4});
  for (mesh_format format : all_formats) {
    for (const indexed_mesh& m : {indexed_mesh{}, tetrahedron_mesh()}) {
      const std::string file = dir.file("arrays");
      ASSERT_EQ(write_mesh(arrays_of(m), file.c_str(), format), 1) << int(format);
      EXPECT_EQ(ft::read_file(file), written(m, format, dir)) << int(format);
    }
    errno = 0;
    EXPECT_EQ(write_mesh(arrays_of(bad), dir.file("bad").c_str(), format), -1) << int(format);
    EXPECT_EQ(errno, EINVAL) << int(format);
    EXPECT_EQ(access(dir.file("bad").c_str(), F_OK), -1) << int(format);
  }
}

// A bad index, a folder that is not there, a folder as the target, a device that
// refuses the bytes: -1, and nothing created.
TEST(WriteMesh, FailuresCreateNothing) {
  ft::scratch_dir dir;
  indexed_mesh bad = tetrahedron_mesh();
  bad.triangles.push_back({0, 1, 4});
  indexed_mesh negative = tetrahedron_mesh();
  negative.triangles.push_back({-1, 1, 2});
  const std::string missing = dir.file("missing/mesh.stl");
  for (mesh_format format : all_formats) {
    const int f = int(format);
    EXPECT_EQ(write_mesh(bad, dir.file("bad").c_str(), format), -1) << f;
    EXPECT_EQ(write_mesh(negative, dir.file("bad").c_str(), format), -1) << f;
    EXPECT_EQ(write_mesh(tetrahedron_mesh(), missing.c_str(), format), -1) << f;
    EXPECT_EQ(write_mesh(tetrahedron_mesh(), dir.path().c_str(), format), -1) << f;
    EXPECT_EQ(write_mesh(tetrahedron_mesh(), "/dev/full", format), -1) << f;
    EXPECT_EQ(write_mesh(tetrahedron_mesh(), "", format), -1) << f;
    EXPECT_EQ(write_mesh(tetrahedron_mesh(), nullptr, format), -1) << f;
    EXPECT_TRUE(dir.entries().empty()) << f << ": " << dir.entries().front();
  }
  struct stat info {};
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/full was replaced";
}

// A write that fails halfway (a file size limit stands in for a full disk) leaves the
// file that was there before untouched and no temporary beside it.
TEST(WriteMesh, AFailedWriteKeepsTheOldFile) {
  indexed_mesh big;
  for (int c = 0; c < 40; ++c) {
    const indexed_mesh cube = cube_mesh(cuvec3f(float(c), 0, 0), 0.5f);
    const std::int32_t base = std::int32_t(big.vertices.size());
    big.vertices.insert(big.vertices.end(), cube.vertices.begin(), cube.vertices.end());
    for (auto t : cube.triangles) big.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  }
  for (mesh_format format : all_formats) {
    ft::scratch_dir dir;
    const std::string file = dir.file("mesh.out");
    const std::string old = "the previous mesh\n";
    ft::write_file(file, old);
    const int result = ft::run_in_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      return write_mesh(big, file.c_str(), format) == -1 ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << "format " << int(format) << ": the write did not fail";
    EXPECT_TRUE(ft::read_file(file) == old) << "format " << int(format) << ": the old file was overwritten";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"mesh.out"}) << int(format);
    // Without the limit the same write replaces the file, and leaves only it.
    EXPECT_EQ(write_mesh(big, file.c_str(), format), 1);
    EXPECT_GT(ft::read_file(file).size(), 4096u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"mesh.out"}) << int(format);
  }
}

// A folder that cannot take the temporary file fails the write before it starts, and
// the file already there stays. Root may write into any folder, so only other users
// can see this.
TEST(WriteMesh, AReadOnlyFolderKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ft::scratch_dir dir;
  const std::string file = dir.file("mesh.stl");
  ft::write_file(file, "the previous mesh\n");
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  for (mesh_format format : all_formats) EXPECT_EQ(write_mesh(tetrahedron_mesh(), file.c_str(), format), -1);
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ft::read_file(file), "the previous mesh\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"mesh.stl"});
}

// A named pipe is written into, not replaced: a reader at its other end gets the bytes.
TEST(WriteMesh, NamedPipes) {
  ft::scratch_dir dir;
  const indexed_mesh m = tetrahedron_mesh();
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (mesh_format format : all_formats) {
    const std::string expect = written(m, format, dir);
    const std::string copy = dir.file("copy");
    std::fflush(nullptr);
    const pid_t reader = fork();
    if (reader == 0) {
      // The child copies what comes through the pipe into a file and leaves.
      std::FILE* in = std::fopen(fifo.c_str(), "rb");
      std::FILE* out = std::fopen(copy.c_str(), "wb");
      char block[4096];
      std::size_t n;
      while (in != nullptr && out != nullptr && (n = std::fread(block, 1, sizeof block, in)) > 0)
        std::fwrite(block, 1, n, out);
      _exit(in != nullptr && out != nullptr && std::fclose(out) == 0 ? 0 : 1);
    }
    ASSERT_GT(reader, 0);
    EXPECT_EQ(write_mesh(m, fifo.c_str(), format), 1) << int(format);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ft::read_file(copy), expect) << int(format);
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"copy", "mesh", "pipe"}));
}

// A new file gets the mode of any new file (0666 less the umask), an existing one is
// replaced, and a link keeps pointing at the file it names, which gets the new bytes.
TEST(WriteMesh, NewFilesLinksAndReplacement) {
  ft::scratch_dir dir;
  const indexed_mesh m = tetrahedron_mesh();
  for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
    const mode_t saved = umask(mask);
    const std::string file = dir.file("mode" + std::to_string(mask) + ".ply");
    EXPECT_EQ(write_ply(m, file.c_str()), 1);
    umask(saved);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
  }
  const std::string target = dir.file("target.obj");
  const std::string link = dir.file("link.obj");
  ft::write_file(target, "old");
  ASSERT_EQ(symlink("target.obj", link.c_str()), 0);
  ASSERT_EQ(write_obj(m, link.c_str()), 1);
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ft::read_file(target), written(m, mesh_format::obj, dir));
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"link.obj", "mesh", "mode18.ply", "mode2.ply", "mode63.ply", "target.obj"}));
}

// A name near the 255-byte limit still gets a temporary name that fits beside it.
TEST(WriteMesh, LongNames) {
  ft::scratch_dir dir;
  const std::string name = std::string(251, 'm') + ".obj";
  ASSERT_EQ(write_obj(tetrahedron_mesh(), dir.file(name).c_str()), 1);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
}

// Every failure tells why in errno, the system's reason where the system refused.
TEST(WriteMesh, TheReasonIsInErrno) {
  ft::scratch_dir dir;
  ASSERT_EQ(symlink("loop2", dir.file("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", dir.file("loop2").c_str()), 0);
  ft::write_file(dir.file("afile"), "x");
  const indexed_mesh good = tetrahedron_mesh();
  indexed_mesh bad = tetrahedron_mesh();
  bad.triangles.push_back({0, 1, 4});
  const struct {
    std::string path;
    const indexed_mesh* mesh;
    int error;
  } cases[] = {
      {dir.file("missing/mesh.obj"), &good, ENOENT},
      {dir.file("afile/mesh.obj"), &good, ENOTDIR},
      {dir.path(), &good, EISDIR},
      {dir.file("loop1"), &good, ELOOP},
      {dir.file(std::string(256, 'n')), &good, ENAMETOOLONG},
      {"/dev/fd/999", &good, EBADF},
      {"", &good, EINVAL},
      {dir.file("bad.obj"), &bad, EINVAL},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(write_obj(*c.mesh, c.path.c_str()), -1) << c.path;
    EXPECT_EQ(errno, c.error) << c.path << ": " << std::strerror(errno);
  }
  for (mesh_format format : all_formats) {
    errno = 0;
    EXPECT_EQ(write_mesh(tetrahedron_mesh(), "/dev/full", format), -1);
    EXPECT_EQ(errno, ENOSPC) << int(format) << ": " << std::strerror(errno);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"afile", "loop1", "loop2"}));
}

// A replaced file keeps its mode, owner and group; root gives it back to its owner.
TEST(WriteMesh, AReplacedFileKeepsModeAndOwner) {
  ft::scratch_dir dir;
  const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
  const gid_t group = geteuid() == 0 ? 65534 : getegid();
  for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0664)}) {
    const std::string file = dir.file("mesh.ply");
    ft::write_file(file, "old");
    ASSERT_EQ(chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    ASSERT_EQ(write_ply(tetrahedron_mesh(), file.c_str()), 1);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_GT(info.st_size, 3);
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"mesh.ply"});
}

// A file the caller may not write is refused, as cp refuses it, and stays as it was.
// Root may write any file that is not immutable, so only other users can see this.
TEST(WriteMesh, AReadOnlyFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  ft::scratch_dir dir;
  const std::string file = dir.file("mesh.stl");
  ft::write_file(file, "the previous mesh\n");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  for (mesh_format format : all_formats) {
    errno = 0;
    EXPECT_EQ(write_mesh(tetrahedron_mesh(), file.c_str(), format), -1);
    EXPECT_EQ(errno, EACCES);
  }
  EXPECT_EQ(ft::read_file(file), "the previous mesh\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"mesh.stl"});
}

// A dangling link is written through, over any number of links: the file it names is
// created in its own folder and the links stay. Without that folder, nothing is made.
TEST(WriteMesh, ADanglingLinkGetsItsFile) {
  ft::scratch_dir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/hop", dir.file("link.obj").c_str()), 0);
  ASSERT_EQ(symlink("mesh.obj", dir.file("sub/hop").c_str()), 0);
  ASSERT_EQ(write_obj(tetrahedron_mesh(), dir.file("link.obj").c_str()), 1);
  EXPECT_EQ(ft::read_file(dir.file("sub/mesh.obj")), written(tetrahedron_mesh(), mesh_format::obj, dir));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.obj", "mesh", "sub"}));
  struct stat info {};
  ASSERT_EQ(lstat(dir.file("sub/hop").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  ASSERT_EQ(symlink("nowhere/mesh.obj", dir.file("lost.obj").c_str()), 0);
  errno = 0;
  EXPECT_EQ(write_obj(tetrahedron_mesh(), dir.file("lost.obj").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.obj", "lost.obj", "mesh", "sub"}));
}

// The name of a descriptor writes through that descriptor's open file: at its offset
// and with its flags, so a file opened for appending gets the mesh after what it held
// (the shell's ">>"), and one opened read-only is refused before anything is written.
TEST(WriteMesh, DescriptorNamesWriteThroughTheDescriptor) {
  ft::scratch_dir dir;
  const std::string expect = written(tetrahedron_mesh(), mesh_format::obj, dir);
  const std::string log = dir.file("log.obj");
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    ft::write_file(log, "before\n");
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_obj(tetrahedron_mesh(), (prefix + std::to_string(fd)).c_str()), 1) << prefix;
    EXPECT_EQ(ft::read_file(log), "before\n" + expect) << prefix;
    ::close(fd);
  }
  const int reading = ::open(log.c_str(), O_RDONLY);
  ASSERT_GE(reading, 0);
  errno = 0;
  EXPECT_EQ(write_obj(tetrahedron_mesh(), ("/dev/fd/" + std::to_string(reading)).c_str()), -1);
  EXPECT_EQ(errno, EBADF);
  ::close(reading);
  EXPECT_EQ(ft::read_file(log), "before\n" + expect);
}

// Opened long before the mesh is written: the old file stays whole until the commit and
// the temporary, named for what it is, is the only other entry; remove_partial (for a
// signal handler) takes it away, and a file that was never committed stays as it was.
TEST(StagedFile, OpenedBeforeAndCommittedAfter) {
  ft::scratch_dir dir;
  const std::string file = dir.file("mesh.obj");
  ft::write_file(file, "old");
  {
    staged_file out;
    ASSERT_EQ(out.open(file.c_str()), 1);
    EXPECT_FALSE(out.direct());
    EXPECT_EQ(out.target(), file);
    const std::vector<std::string> entries = dir.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].rfind(".mesh.obj.zemcuda-partial.", 0), 0u) << entries[0];
    EXPECT_EQ(entries[0].size(), std::string(".mesh.obj.zemcuda-partial.").size() + 6);
    EXPECT_EQ(ft::read_file(file), "old");
    EXPECT_EQ(write_mesh(tetrahedron_mesh(), out, mesh_format::obj), 1);
  }
  EXPECT_EQ(ft::read_file(file), written(tetrahedron_mesh(), mesh_format::obj, dir));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mesh", "mesh.obj"}));

  ft::write_file(file, "old");
  {
    staged_file out;
    ASSERT_EQ(out.open(file.c_str()), 1);
    out.remove_partial();
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mesh", "mesh.obj"}));
  }
  {
    staged_file out;
    ASSERT_EQ(out.open(file.c_str()), 1);
  }
  EXPECT_EQ(ft::read_file(file), "old");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mesh", "mesh.obj"}));
  staged_file unopened;
  errno = 0;
  EXPECT_EQ(write_mesh(tetrahedron_mesh(), unopened, mesh_format::obj), -1);
  EXPECT_EQ(errno, EBADF);
}

// With standard output closed, the staged file must not become descriptor 1, where the
// program's prints would land in the mesh.
TEST(StagedFile, NeverTakesAStandardDescriptor) {
  ft::scratch_dir dir;
  const std::string file = dir.file("mesh.obj");
  const int result = ft::run_in_child([&] {
    ::close(STDOUT_FILENO);
    staged_file out;
    if (out.open(file.c_str()) != 1 || fileno(out.stream()) <= STDERR_FILENO) return 1;
    return write_mesh(tetrahedron_mesh(), out, mesh_format::obj) == 1 ? 0 : 2;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ft::read_file(file), written(tetrahedron_mesh(), mesh_format::obj, dir));
}

// "-" and /dev/stdout write into the process's standard output, here a pipe, the same
// bytes as into a file.
TEST(WriteMesh, StandardOutput) {
  ft::scratch_dir dir;
  const indexed_mesh m = cube_mesh(cuvec3f(1, 2, 3), 0.25f);
  for (mesh_format format : all_formats) {
    const std::string expect = written(m, format, dir);
    for (const char* name : {"-", "/dev/stdout"}) {
      int result = -1;
      const std::string out = ft::stdout_of_child(
          [&] {
            std::fputs("before\n", stdout);
            const int r = write_mesh(m, name, format);
            std::fputs("after\n", stdout);
            return r == 1 ? 0 : 1;
          },
          result);
      EXPECT_EQ(result, 0) << name << " format " << int(format);
      EXPECT_EQ(out, "before\n" + expect + "after\n") << name << " format " << int(format);
    }
  }
}

// The tetrahedron and the cube in every format, for check_mesh_files.py, with a
// description of both meshes (vertices and triangles) to check them against.
TEST(WriteMeshFiles, WritesTheFilesForTheIndependentReaders) {
  const std::string base = std::string(ZEMCU_FRACLS_STL_DIR) + "/mesh_files";
  mkdir(base.c_str(), 0777);
  const struct {
    const char* name;
    indexed_mesh mesh;
  } meshes[] = {{"tetrahedron", tetrahedron_mesh()}, {"cube", cube_mesh(cuvec3f(-0.5f, 0.25f, 3.0f), 1.5f)}};
  const struct {
    mesh_format format;
    const char* extension;
  } formats[] = {{mesh_format::binary_stl, ".stl"},
                 {mesh_format::ascii_stl, ".ascii.stl"},
                 {mesh_format::ply, ".ply"},
                 {mesh_format::obj, ".obj"}};
  for (const auto& m : meshes) {
    for (const auto& f : formats)
      ASSERT_EQ(write_mesh(m.mesh, (base + "/" + m.name + f.extension).c_str(), f.format), 1);
    std::FILE* expect = std::fopen((base + "/" + m.name + ".expect").c_str(), "w");
    ASSERT_NE(expect, nullptr);
    for (const cuvec3f& p : m.mesh.vertices) std::fprintf(expect, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
    for (const auto& t : m.mesh.triangles) std::fprintf(expect, "f %d %d %d\n", t[0], t[1], t[2]);
    ASSERT_EQ(std::fclose(expect), 0);
  }
}

}  // namespace
