// The mesher's output as pieces and the writers and measures that take them: the pieces
// concatenated are the in-memory mesh (paths, slab sizes, keys), their order keeps every
// triangle within the vertices a consumer still holds, a streamed file has write_mesh's
// bytes in every format and destination kind, a sink that refuses stops the run, a
// failing writer leaves the destination as it was, and the streamed measures are
// measure_mesh's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fracls/fracls_scratch.cuh"
#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_meshio.cuh"
#include "fracls/zemcufracls_meshstats.cuh"
#include "fracls/zemcufracls_meshstream.cuh"
#include "mesher_test_support.cuh"
#include "recording_sink.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::testing::same_mesh;
namespace ft = zemcuda::fractallevelset::testing;

using ft::recording_sink;

// The uneven torus (function and volume) and a sphere, on the host and the kernel path,
// in slabs of the default size, of one layer and of a few layers, with keys and without.
TEST(MeshStream, PiecesConcatenatedAreTheInMemoryMesh) {
  const zemcuda::testing::uneven_torus c;
  const zemcuda::testing::sampled_grid s = zemcuda::testing::samples_of(c.corners, c.g);
  const sphere_field sphere;
  const mesh_grid sphere_grid = default_grid(sphere, 20);
  constexpr std::int64_t slab_columns[] = {0, 1, 2000};
  for (const std::int64_t columns : slab_columns)
    for (const bool keys : {false, true})
      for (int run = 0; run < 6; ++run) {
        mesh_options o = c.o;
        o.slab_columns = columns, o.keys = keys;
        indexed_mesh whole;
        recording_sink sink;
        int a = 0, b = 0;
        switch (run) {
          case 0: a = mesh_function_host(c.f, c.g, whole, o), b = mesh_function_host(c.f, c.g, sink, o); break;
          case 1: a = mesh_function(c.f, c.g, whole, o), b = mesh_function(c.f, c.g, sink, o); break;
          case 2:
            a = mesh_volume_host(s.view, s.placement, whole, o), b = mesh_volume_host(s.view, s.placement, sink, o);
            break;
          case 3: a = mesh_volume(s.view, s.placement, whole, o), b = mesh_volume(s.view, s.placement, sink, o); break;
          case 4: a = mesh_function_host(sphere, sphere_grid, whole, o), b = mesh_function_host(sphere, sphere_grid, sink, o); break;
          default: a = mesh_function(sphere, sphere_grid, whole, o), b = mesh_function(sphere, sphere_grid, sink, o); break;
        }
        const std::string what = "run " + std::to_string(run) + " columns " + std::to_string(columns) + " keys " +
                                 std::to_string(keys);
        ASSERT_EQ(a, mesh_ok) << what;
        ASSERT_EQ(b, mesh_ok) << what;
        EXPECT_GT(whole.triangle_count(), 0) << what;
        EXPECT_TRUE(same_mesh(sink.mesh, whole)) << what;
        EXPECT_EQ(sink.oldest, whole.vertex_count()) << what;
        if (columns == 1) EXPECT_GT(sink.pieces, 10) << what;
      }
}

// A sink that refuses its third piece stops the run there on both paths: the status
// says so, and no later piece arrives.
TEST(MeshStream, ARefusingSinkStopsTheRun) {
  const zemcuda::testing::uneven_torus c;
  mesh_options o = c.o;
  o.slab_columns = 1;
  for (const bool kernels : {false, true}) {
    recording_sink sink;
    sink.refuse_at = 2;
    const int status = kernels ? mesh_function(c.f, c.g, sink, o) : mesh_function_host(c.f, c.g, sink, o);
    EXPECT_EQ(status, mesh_output_failed) << kernels;
    EXPECT_EQ(sink.pieces, 3) << kernels;
  }
  EXPECT_STREQ(mesh_status_text(mesh_output_failed), "output failed");
}

// A mesh cut into `parts` runs of its triangles, each piece with the vertices its
// triangles need beyond the earlier pieces', all of them referable to the end.
std::vector<mesh_piece> in_pieces(const indexed_mesh& m, int parts) {
  std::vector<mesh_piece> pieces;
  const std::int64_t t = m.triangle_count(), v = m.vertex_count();
  std::int64_t tri = 0, vert = 0;
  for (int p = 0; p < parts; ++p) {
    const std::int64_t tri_end = p + 1 == parts ? t : t * (p + 1) / parts;
    std::int64_t vert_end = p + 1 == parts ? v : vert;
    for (std::int64_t i = tri; i < tri_end; ++i)
      for (std::int32_t x : m.triangles[std::size_t(i)]) vert_end = std::max<std::int64_t>(vert_end, x + 1);
    mesh_piece piece;
    piece.vertices = m.vertices.data() + vert, piece.first_vertex = vert, piece.vertex_count = vert_end - vert;
    piece.triangles = m.triangles.data() + tri, piece.triangle_count = tri_end - tri;
    piece.oldest_referenced = p + 1 == parts ? v : 0;
    pieces.push_back(piece);
    tri = tri_end, vert = vert_end;
  }
  return pieces;
}

// The meshes the writers and measures are tried on, in the mesher's pieces (a slab of
// one layer each): a closed sphere, an open box of its cells, and an empty level set.
struct stream_case {
  const char* name;
  recording_sink sink;  // the mesh and its pieces

  std::vector<mesh_piece> pieces() const { return sink.pieces_of_mesh(); }
  const indexed_mesh& mesh() const { return sink.mesh; }
};

std::vector<stream_case> stream_cases() {
  const sphere_field f;
  std::vector<stream_case> cases(3);
  mesh_options o;
  o.slab_columns = 1;
  constexpr const char* names[] = {"closed sphere", "open box", "empty"};
  for (int c = 0; c < 3; ++c) {
    if (c == 1) o.cells = cell_box{{0, 0, 0}, {12, 12, 9}};
    if (c == 2) o.iso = 5.0f;
    cases[std::size_t(c)].name = names[c];
    EXPECT_EQ(mesh_function_host(f, default_grid(f, 12), cases[std::size_t(c)].sink, o), mesh_ok);
  }
  return cases;
}

constexpr mesh_format every_format[] = {mesh_format::binary_stl, mesh_format::ascii_stl, mesh_format::ply,
                                        mesh_format::obj};

// Streams the pieces into path in format: finish's result.
int stream_to(const std::string& path, const std::vector<mesh_piece>& pieces, mesh_format format) {
  staged_file out;
  if (out.open(path.c_str()) != 1) return -2;
  mesh_file_writer writer(out, format);
  for (const mesh_piece& p : pieces)
    if (!writer.take(p)) break;
  return writer.finish();
}

// Every format, piece by piece, gives write_mesh's bytes: into a new file, over an
// existing one, and through a pipe by the name of its descriptor (a direct destination,
// which cannot seek back to a count), with nothing left in the folder but the file.
TEST(MeshStream, StreamedFilesAreWriteMeshBytes) {
  for (const stream_case& c : stream_cases())
    for (const mesh_format format : every_format) {
      const std::string what = std::string(c.name) + " format " + std::to_string(int(format));
      ft::scratch_dir dir;
      ASSERT_EQ(write_mesh(c.mesh(), dir.file("whole").c_str(), format), 1) << what;
      const std::string expected = ft::read_file(dir.file("whole"));
      ASSERT_EQ(stream_to(dir.file("streamed"), c.pieces(), format), 1) << what;
      EXPECT_EQ(ft::read_file(dir.file("streamed")), expected) << what;
      ASSERT_EQ(stream_to(dir.file("streamed"), c.pieces(), format), 1) << what;
      EXPECT_EQ(ft::read_file(dir.file("streamed")), expected) << what;
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"streamed", "whole"})) << what;

      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::string piped;
      std::thread reader([&] {
        char block[4096];
        ssize_t n;
        while ((n = read(fds[0], block, sizeof block)) > 0) piped.append(block, std::size_t(n));
      });
      const int written = stream_to("/dev/fd/" + std::to_string(fds[1]), c.pieces(), format);
      close(fds[1]);
      reader.join();
      close(fds[0]);
      EXPECT_EQ(written, 1) << what;
      EXPECT_EQ(piped, expected) << what;
    }
}

// A FIFO by its name, and the standard output of a child, get the same bytes.
TEST(MeshStream, FifoAndStandardOutput) {
  const std::vector<stream_case> cases = stream_cases();
  const stream_case& c = cases[0];
  ft::scratch_dir dir;
  for (const mesh_format format : every_format) {
    ASSERT_EQ(write_mesh(c.mesh(), dir.file("whole").c_str(), format), 1);
    const std::string expected = ft::read_file(dir.file("whole"));
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = ft::read_file(fifo); });
    EXPECT_EQ(stream_to(fifo, c.pieces(), format), 1);
    reader.join();
    EXPECT_EQ(got, expected) << int(format);
    unlink(fifo.c_str());
    int result = 0;
    EXPECT_EQ(ft::stdout_of_child([&] { return stream_to("/dev/stdout", c.pieces(), format) == 1 ? 0 : 1; }, result),
              expected)
        << int(format);
    EXPECT_EQ(result, 0);
  }
}

// Failures keep the destination as it was: a full device (ENOSPC, at the end at the
// latest), a piece that reaches below the vertices kept or beyond those so far (EINVAL,
// at once), a writer destroyed without finish, a destination not open (EBADF), and a
// second finish.
TEST(MeshStream, FailuresLeaveTheDestinationAsItWas) {
  const std::vector<stream_case> cases = stream_cases();
  const stream_case& c = cases[0];
  for (const mesh_format format : every_format) {
    errno = 0;
    EXPECT_EQ(stream_to("/dev/full", c.pieces(), format), -1) << int(format);
    EXPECT_EQ(errno, ENOSPC) << int(format);

    ft::scratch_dir dir;
    const std::string path = dir.file("old.ply");
    ft::write_file(path, "old");
    // The third piece claims that nothing below its last vertex is referred to again.
    std::vector<mesh_piece> pieces = c.pieces();
    pieces[2].oldest_referenced = pieces[2].first_vertex + pieces[2].vertex_count;
    {
      staged_file out;
      ASSERT_EQ(out.open(path.c_str()), 1);
      mesh_file_writer writer(out, format);
      EXPECT_TRUE(writer.take(pieces[0]) && writer.take(pieces[1]) && writer.take(pieces[2]));
      EXPECT_FALSE(writer.take(pieces[3])) << int(format);
      EXPECT_EQ(writer.error(), EINVAL);
      EXPECT_FALSE(writer.take(pieces[4]));
      errno = 0;
      EXPECT_EQ(writer.finish(), -1);
      EXPECT_EQ(errno, EINVAL);
      EXPECT_EQ(writer.finish(), -1);
    }
    EXPECT_EQ(ft::read_file(path), "old");
    {
      staged_file out;
      ASSERT_EQ(out.open(path.c_str()), 1);
      mesh_file_writer writer(out, format);
      mesh_piece skipping = pieces[0];
      skipping.first_vertex = 1;  // not where the vertices so far end
      EXPECT_FALSE(writer.take(skipping));
      EXPECT_EQ(writer.error(), EINVAL);
    }
    {
      staged_file out;
      ASSERT_EQ(out.open(path.c_str()), 1);
      mesh_file_writer writer(out, format);
      EXPECT_TRUE(writer.take(pieces[0]));
    }
    EXPECT_EQ(ft::read_file(path), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.ply"});
    staged_file closed;
    mesh_file_writer writer(closed, format);
    EXPECT_FALSE(writer.take(pieces[0]));
    EXPECT_EQ(writer.error(), EBADF);
  }
}

void expect_same_measures(const mesh_stats& s, const mesh_stats& expected, const std::string& what) {
  EXPECT_EQ(s.area, expected.area) << what;
  EXPECT_EQ(s.volume, expected.volume) << what;
  EXPECT_EQ(s.edges, expected.edges) << what;
  EXPECT_EQ(s.boundary_edges, expected.boundary_edges) << what;
  EXPECT_EQ(s.nonmanifold_edges, expected.nonmanifold_edges) << what;
  EXPECT_EQ(s.closed, expected.closed) << what;
  EXPECT_EQ(s.oriented, expected.oriented) << what;
  EXPECT_EQ(s.euler, expected.euler) << what;
}

// The measures of the pieces are measure_mesh's, closed and open, and of a mesh with a
// non-manifold edge and a triangle turned the wrong way, cut into pieces.
TEST(MeshStream, StreamedMeasuresAreMeasureMesh) {
  indexed_mesh odd;
  odd.vertices = {cuvec3f(0, 0, 0), cuvec3f(1, 0, 0), cuvec3f(0, 1, 0), cuvec3f(0, 0, 1), cuvec3f(1, 1, 1),
                  cuvec3f(2, 0.5f, 0.25f)};
  odd.triangles = {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}, {2, 1, 4}, {4, 5, 3}, {3, 5, 1}};
  const std::vector<stream_case> cases = stream_cases();
  for (int c = 0; c < 4; ++c) {
    const indexed_mesh& m = c < 3 ? cases[std::size_t(c)].mesh() : odd;
    const std::vector<mesh_piece> pieces = c < 3 ? cases[std::size_t(c)].pieces() : in_pieces(odd, 3);
    mesh_stats_builder builder;
    for (const mesh_piece& p : pieces) ASSERT_TRUE(builder.take(p)) << c;
    expect_same_measures(builder.finish(), measure_mesh(m), std::to_string(c));
  }
  EXPECT_TRUE(measure_mesh(cases[0].mesh()).closed);
  EXPECT_FALSE(measure_mesh(cases[1].mesh()).closed);
  EXPECT_FALSE(measure_mesh(odd).oriented);
  EXPECT_GT(measure_mesh(odd).nonmanifold_edges, 0);
}

// Pieces large enough to be cut into shares give measure_mesh's measures, bit for bit, on
// any number of threads, one builder measuring mesh after mesh: the mesher's sphere in
// slabs of 31 layers, and a soup of random triangles among near neighbours (edges of one,
// two and many triangles, either way round), settled at its last piece only. A piece with
// an index past its vertices near its end, where the other shares have filed theirs, is
// refused and leaves no trace.
TEST(MeshStream, LargePiecesOnManyThreadsAreMeasureMesh) {
  const sphere_field f;
  recording_sink sphere;
  mesh_options o;
  o.slab_columns = std::int64_t(1) << 19;
  ASSERT_EQ(mesh_function_host(f, default_grid(f, 128), sphere, o), mesh_ok);
  indexed_mesh soup;
  std::mt19937 rng(20261225);
  const int V = 40000;
  for (int v = 0; v < V; ++v)
    soup.vertices.emplace_back(float(rng() % 1000) * 1e-3f, float(rng() % 1000) * 1e-3f, float(rng() % 1000) * 1e-3f);
  for (int t = 0; t < 150000; ++t) {
    const int a = int(rng() % V);
    soup.triangles.push_back({a, int((a + 1 + rng() % 12) % V), int((a + 1 + rng() % 12) % V)});
  }
  const mesh_stats sphere_measures = measure_mesh(sphere.mesh), soup_measures = measure_mesh(soup);
  ASSERT_TRUE(sphere_measures.closed);
  ASSERT_GT(soup_measures.nonmanifold_edges, 0);
  for (const int threads : {1, 2, 3, 7, 16}) {
    mesh_stats_builder builder(threads);
    for (int round = 0; round < 2; ++round) {
      const std::string what = "threads " + std::to_string(threads) + " round " + std::to_string(round);
      for (const mesh_piece& p : sphere.pieces_of_mesh()) ASSERT_TRUE(builder.take(p)) << what;
      expect_same_measures(builder.finish(), sphere_measures, "sphere, " + what);
      const std::vector<mesh_piece> soup_pieces = in_pieces(soup, 3);
      const mesh_piece& second = soup_pieces[1];
      std::vector<std::array<std::int32_t, 3>> wrong(second.triangles, second.triangles + second.triangle_count);
      wrong[wrong.size() - 2][1] = std::int32_t(second.first_vertex + second.vertex_count);
      mesh_piece refused = second;
      refused.triangles = wrong.data();
      for (const mesh_piece& p : soup_pieces) {
        if (&p == &second) ASSERT_FALSE(builder.take(refused)) << what;
        ASSERT_TRUE(builder.take(p)) << what;
      }
      expect_same_measures(builder.finish(), soup_measures, "soup, " + what);
    }
  }
}

}  // namespace
