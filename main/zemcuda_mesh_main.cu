// zemcuda-mesh: meshes the level set of a built-in field or of a sampled volume into a
// welded, closed triangle mesh file, and prints one summary line. The mesh goes to the
// file and to its measures slab by slab, never whole in memory. The usage text in
// zemcuda_mesh_args.cpp lists the options; exit status 0 on success, 2 on any error,
// death by the signal when SIGINT, SIGTERM, SIGHUP or SIGXFSZ ends it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesh.cuh"
#include "fracls/zemcufracls_mesh_window_join.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_meshio.cuh"
#include "fracls/zemcufracls_meshstream.cuh"
#include "fracls/zemcufracls_meshstats.cuh"
#include "fracls/zemcufracls_sink_thread.cuh"
#include "fracls/zemcufracls_stagedfile.cuh"
#include "fracls/zemcufracls_volume.cuh"
#include "fracls/zemcufracls_volume_window.cuh"
#include "zemcuda_mesh_args.hpp"
#include "zemcuda_mesh_output.hpp"
#include "zemcuda_mesh_progress.hpp"

#if defined(ZEMCU_BACKEND_HOST)
#include "hostrt/hostrt_control.hpp"
#endif

namespace fls = zemcuda::fractallevelset;
using namespace zemcuda_mesh;

namespace {

int fail(const std::string& reason) {
  std::fprintf(stderr, "zemcuda-mesh: %s\n", reason.c_str());
  return 2;
}

// The box of --bounds in place of the field's own, keeping the cells per axis.
void apply_bounds(const mesh_command& command, fls::mesh_grid& grid) {
  if (!command.bounds) return;
  const std::array<float, 6>& b = *command.bounds;
  grid.lower = zemcuda::cuvec3f(b[0], b[1], b[2]);
  grid.upper = zemcuda::cuvec3f(b[3], b[4], b[5]);
}

// The field as meshed on grid: the built-in fields as they are, the Mandelbulb at the
// grid's resolution (its surface one cell side out from the fractal, which is finer
// than any grid).
template <class F>
F field_on(const F& field, const fls::mesh_grid&) {
  return field;
}
fls::mandelbulb_field field_on(const fls::mandelbulb_field& field, const fls::mesh_grid& grid) {
  return field.offset_for(grid);
}

// The lowest and highest of the values meshed, NaN left out, for the note on an empty
// level set: every sample of a volume's cells, or a field's values at some of its corners.
struct value_range {
  float low = INFINITY, high = -INFINITY;
  std::int64_t samples = 0;  // how many were looked at
  bool every_sample = true;

  void add(float v) {
    ++samples;
    if (v != v) return;
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

// The cells meshed: --cells, or all n[d] of the lattice.
fls::cell_box meshed_box(const fls::mesh_options& options, const std::int64_t n[3]) {
  return options.cells ? *options.cells : fls::cell_box{{0, 0, 0}, {n[0], n[1], n[2]}};
}

// A field's values at most 65 corners per axis of the meshed cells, evenly spread.
template <class F>
value_range field_range(const F& f, const fls::mesh_grid& grid, const fls::cell_box& box) {
  value_range r;
  r.every_sample = false;
  const float lo[3] = {grid.lower.x, grid.lower.y, grid.lower.z}, hi[3] = {grid.upper.x, grid.upper.y, grid.upper.z};
  const std::int64_t n[3] = {grid.nx, grid.ny, grid.nz};
  const auto at = [&](int d, std::int64_t i) { return lo[d] + (hi[d] - lo[d]) * (float(i) / float(n[d])); };
  std::int64_t step[3];
  for (int d = 0; d < 3; ++d) step[d] = std::max<std::int64_t>(1, (box.upper[d] - box.lower[d]) / 64);
  for (std::int64_t k = box.lower[2]; k <= box.upper[2]; k += step[2])
    for (std::int64_t j = box.lower[1]; j <= box.upper[1]; j += step[1])
      for (std::int64_t i = box.lower[0]; i <= box.upper[0]; i += step[0])
        r.add(f(zemcuda::cuvec3f(at(0, i), at(1, j), at(2, k))));
  return r;
}

// Where the mesh goes: its measures and the file, piece by piece, and the volume's pages
// that the mesher is done with released from memory.
class mesh_output final : public fls::mesh_sink {
 public:
  // The measures take shares of a large piece on up to `threads` threads (0: all).
  mesh_output(fls::staged_file& out, fls::mesh_format format, int threads) : stats(threads), writer(out, format) {}
  bool take(const fls::mesh_piece& piece) override {
    vertices += piece.vertex_count;
    triangles += piece.triangle_count;
    // The measures on a thread of their own while this one writes: the two are the
    // serial work of a slab, and take about as long.
    measuring.give(piece);
    const bool written = writer.take(piece);
    return measuring.wait() && written;
  }

  fls::mesh_stats_builder stats;
  fls::mesh_file_writer writer;
  std::int64_t vertices = 0, triangles = 0;

 private:
  fls::sink_thread measuring{stats};
};

template <class F>
int mesh_field(const F& field, const mesh_command& command, const fls::mesh_options& options,
               mesh_output& mesh, value_range& range) {
  fls::mesh_grid grid = fls::default_grid(field, command.resolution.value_or(default_resolution));
  apply_bounds(command, grid);
  const F f = field_on(field, grid);
  const int status = fls::mesh_function(f, grid, mesh, options);
  if (status == fls::mesh_ok && mesh.triangles == 0) {
    const std::int64_t n[3] = {grid.nx, grid.ny, grid.nz};
    range = field_range(f, grid, meshed_box(options, n));
  }
  return status;
}

enum class field_kind { sphere, torus, gyroid, mandelbulb, volume };

struct field_name {
  const char* name;
  field_kind kind;
};

constexpr field_name builtin_fields[] = {
    {"sphere", field_kind::sphere},
    {"torus", field_kind::torus},
    {"gyroid", field_kind::gyroid},
    {"mandelbulb", field_kind::mandelbulb},
};

field_kind kind_of(const std::string& field) {
  for (const field_name& f : builtin_fields)
    if (field == f.name) return f.kind;
  return field_kind::volume;
}

// The options that only some fields take; empty when the command fits its field.
std::string misplaced_option(const mesh_command& command, field_kind kind) {
  if (kind != field_kind::mandelbulb && command.power) return "--power applies only to the mandelbulb";
  if (kind != field_kind::mandelbulb && command.iterations) return "--iterations applies only to the mandelbulb";
  if (kind == field_kind::volume && command.resolution)
    return "--resolution does not apply to a volume: its shape sets the cells";
  if (kind == field_kind::volume && command.bounds)
    return "--bounds applies only to the built-in fields: place a volume with --origin and --spacing";
  if (kind != field_kind::volume && command.origin) return "--origin applies only to a volume";
  if (kind != field_kind::volume && command.spacing) return "--spacing applies only to a volume";
  return {};
}

// Why the mesher refused its input, in terms of the command.
std::string refusal(const mesh_command& command, field_kind kind, int status) {
  if (status == fls::mesh_bad_input) return "--cells reach outside the cells of '" + command.field + "'";
  if (status == fls::mesh_bad_grid && kind == field_kind::volume)
    return "--origin and --spacing give coordinates that float cannot hold apart (not finite, or cells narrower "
           "than 8 units in the last place)";
  if (status == fls::mesh_bad_grid)
    return "the box and the resolution give coordinates that float cannot hold apart (not finite, or cells "
           "narrower than 8 units in the last place)";
  return std::string("meshing failed: ") + fls::mesh_status_text(status);
}

// Drops the volume's pages that hold only samples of planes z < k from resident memory
// (they stay in the file, read again if touched): when z is the slowest axis, the
// mesher's slabs read the map from front to back. Nothing otherwise.
void release_planes(const fls::volume_file& volume, std::int64_t k) {
  const fls::volume_view& v = volume.view;
  if (!fls::z_slowest(v) || k <= 0) return;
  const auto* end = static_cast<const unsigned char*>(v.data) + std::min(k, v.shape[2]) * v.strides[2];
  fls::release_volume_pages(volume, volume.mapped_data(), end);
}

// The mesher's progress callback while a volume is meshed: the progress line, and the
// pages of the planes below the slabs done released.
struct volume_progress {
  progress_line* line;
  const fls::volume_file* volume;
  std::int64_t planes;  // the planes of cells meshed
  std::int64_t first;   // the first plane meshed

  static bool report(std::int64_t slabs_done, std::int64_t slab_count, void* user) {
    const auto* p = static_cast<const volume_progress*>(user);
    // The slabs are of equal height but the last: at least planes * done / count are done,
    // and the next slab reads from the plane at the top of the last one on.
    release_planes(*p->volume, p->first + p->planes * slabs_done / slab_count);
    return progress_line::report(slabs_done, slab_count, p->line);
  }
};

// The mesher's progress callback while windows are meshed: the slabs of the windows done
// and of this one, out of those and as many again for the layers above in proportion
// (exact once the last window runs).
struct window_progress {
  progress_line* line;
  std::int64_t top;                 // the top of the meshed layers
  std::int64_t k0 = 0, k1 = 0;      // the window's layers
  std::int64_t slabs_before = 0;    // of the windows done
  std::int64_t window_slabs = 0;    // of this window

  static bool report(std::int64_t slabs_done, std::int64_t slab_count, void* user) {
    auto* p = static_cast<window_progress*>(user);
    p->window_slabs = slab_count;
    const std::int64_t above = ((p->top - p->k1) * slab_count + (p->k1 - p->k0) - 1) / (p->k1 - p->k0);
    return progress_line::report(p->slabs_before + slabs_done, p->slabs_before + slab_count + above, p->line);
  }
};

// Takes the pieces and drops them: the mesher run for its checks alone.
struct discard_sink final : fls::mesh_sink {
  bool take(const fls::mesh_piece&) override { return true; }
};

// The bytes of a window's stage: window_stage_bytes, or ZEMCUDA_MESH_STAGE_BYTES when the
// environment sets it to a positive count (for tests of many windows on small volumes).
std::size_t stage_bytes() {
  const char* text = std::getenv("ZEMCUDA_MESH_STAGE_BYTES");
  if (text == nullptr) return fls::window_stage_bytes;
  char* end = nullptr;
  const long long bytes = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && bytes > 0 ? std::size_t(bytes) : fls::window_stage_bytes;
}

// Whether the cells lie within the lattice of n[d] cells, with at least one along each axis.
bool within(const fls::cell_box& box, const std::int64_t n[3]) {
  for (int d = 0; d < 3; ++d)
    if (!(0 <= box.lower[d] && box.lower[d] < box.upper[d] && box.upper[d] <= n[d])) return false;
  return true;
}

// The slab size (mesh_options::slab_columns) for a volume file's cells box: the mesher's
// default, or less, so that a slab has at most 16 planes. A run meshes once, so every page
// it touches is fresh, and a slab's rows and output buffers are reused from slab to slab:
// short slabs keep them small, and a taller one gains the transposing gather of a C-ordered
// column little (16 planes of floats are a cache line). On the 256^3 sphere (63 planes a
// slab by default) the whole run took 0.22-0.24 s instead of 0.32-0.36, at half the peak
// memory.
std::int64_t short_slabs(const fls::cell_box& box) {
  constexpr std::int64_t planes = 16;
  const std::int64_t columns = (box.upper[0] - box.lower[0] + 1) * (box.upper[1] - box.lower[1] + 1);
  return std::min(fls::lattice::default_slab_columns, planes * columns);
}

// Meshes the cells box of a volume file whose z is not its slowest axis in windows of
// layers, each staged out of the map (so that the map's pages stay a few planes
// resident) and joined into the one stream that the whole run gives. The whole lattice
// is checked first, as a single run checks it, by meshing one of its cells.
int mesh_volume_windows(const fls::volume_file& volume, const fls::volume_lattice& placement,
                        const fls::cell_box& box, std::int64_t layers, const fls::mesh_options& options,
                        mesh_output& mesh, value_range& range) {
  discard_sink discard;
  fls::mesh_options probe;
  probe.cells = fls::cell_box{{box.lower[0], box.lower[1], box.lower[2]},
                              {box.lower[0] + 1, box.lower[1] + 1, box.lower[2] + 1}};
  if (const int status = fls::mesh_volume(volume.view, placement, discard, probe); status != fls::mesh_ok)
    return status;

  fls::mesh_window_join join(mesh, box.lower[2], box.upper[2]);
  window_progress progress{static_cast<progress_line*>(options.progress_user), box.upper[2]};
  fls::mesh_options window = options;
  window.keys = true;
  window.slab_columns = short_slabs(box);
  window.progress = &window_progress::report;
  window.progress_user = &progress;
  fls::host_array<unsigned char> stage;
  for (std::int64_t k0 = box.lower[2]; k0 < box.upper[2]; k0 += layers) {
    const std::int64_t k1 = std::min(k0 + layers, box.upper[2]);
    join.begin_window(k0, k1);
    const fls::volume_view staged = fls::stage_window(volume, box, k0, k1, stage);
    window.cells = fls::cell_box{{box.lower[0], box.lower[1], k0}, {box.upper[0], box.upper[1], k1}};
    progress.k0 = k0, progress.k1 = k1;
    const int status = fls::mesh_volume(staged, placement, join, window);
    // The join's own refusal (a count past 2^31 - 1) is the mesher's, a refusal of the output the output's.
    if (status == fls::mesh_output_failed && join.status() != fls::mesh_output_failed) return join.status();
    if (status != fls::mesh_ok) return status;
    progress.slabs_before += progress.window_slabs;
    // The samples' range while the mesh is empty, each plane once (a window's bottom
    // plane is the top of the one below).
    if (mesh.triangles == 0)
      for (std::int64_t i = 0; i < staged.shape[0]; ++i)
        for (std::int64_t j = 0; j < staged.shape[1]; ++j)
          for (std::int64_t k = k0 == box.lower[2] ? 0 : 1; k < staged.shape[2]; ++k)
            range.add(fls::sample_value(staged, i, j, k));
  }
  return fls::mesh_ok;
}

// Meshes the volume file, placed by --origin and --spacing: in windows when z is not the
// file's slowest axis and the meshed cells need more than one, else from the map.
int mesh_volume_file(const mesh_command& command, const fls::volume_file& volume, const fls::mesh_options& options,
                     mesh_output& mesh, value_range& range, std::string& error) {
  fls::volume_lattice placement;
  if (command.origin) placement.origin = zemcuda::cuvec3f((*command.origin)[0], (*command.origin)[1], (*command.origin)[2]);
  if (command.spacing)
    placement.spacing = zemcuda::cuvec3f((*command.spacing)[0], (*command.spacing)[1], (*command.spacing)[2]);
  const std::int64_t n[3] = {volume.view.shape[0] - 1, volume.view.shape[1] - 1, volume.view.shape[2] - 1};
  const fls::cell_box box = meshed_box(options, n);
  if (!fls::z_slowest(volume.view) && within(box, n)) {
    const std::int64_t layers = fls::window_layers(volume.view, box, stage_bytes());
    if (layers < box.upper[2] - box.lower[2]) {
      const int status = mesh_volume_windows(volume, placement, box, layers, options, mesh, range);
      if (status != fls::mesh_ok) error = refusal(command, field_kind::volume, status);
      return status;
    }
  }
  const std::int64_t planes[2] = {box.lower[2], box.upper[2]};
  volume_progress progress{static_cast<progress_line*>(options.progress_user), &volume, planes[1] - planes[0],
                           planes[0]};
  fls::mesh_options released = options;
  released.progress = &volume_progress::report;
  released.progress_user = &progress;
  released.slab_columns = short_slabs(box);
  const int status = fls::mesh_volume(volume.view, placement, mesh, released);
  if (status != fls::mesh_ok) error = refusal(command, field_kind::volume, status);
  if (status == fls::mesh_ok && mesh.triangles == 0) {
    for (std::int64_t k = box.lower[2]; k <= box.upper[2]; ++k) {
      for (std::int64_t j = box.lower[1]; j <= box.upper[1]; ++j)
        for (std::int64_t i = box.lower[0]; i <= box.upper[0]; ++i) range.add(fls::sample_value(volume.view, i, j, k));
      release_planes(volume, k);
    }
  }
  return status;
}

int mesh_command_field(const mesh_command& command, field_kind kind, const fls::volume_file& volume,
                       const fls::mesh_options& options, mesh_output& mesh, value_range& range,
                       std::string& error) {
  int status = fls::mesh_ok;
  switch (kind) {
    case field_kind::sphere:
      status = mesh_field(fls::sphere_field{}, command, options, mesh, range);
      break;
    case field_kind::torus:
      status = mesh_field(fls::torus_field{}, command, options, mesh, range);
      break;
    case field_kind::gyroid:
      status = mesh_field(fls::gyroid_field{}, command, options, mesh, range);
      break;
    case field_kind::mandelbulb: {
      fls::mandelbulb_field bulb{};
      if (command.power) bulb.power = *command.power;
      if (command.iterations) bulb.iterations = *command.iterations;
      status = mesh_field(bulb, command, options, mesh, range);
      break;
    }
    case field_kind::volume:
      return mesh_volume_file(command, volume, options, mesh, range, error);
  }
  if (status != fls::mesh_ok) error = refusal(command, kind, status);
  return status;
}

// Maps FIELD, which names no built-in field, as a volume; empty, or the reason it cannot
// be read. Only a name that leads nowhere is an unknown field. open_volume opens without
// blocking and refuses what is not a regular file (a FIFO or a device would block the
// reader or never end).
std::string open_volume_field(const std::string& path, fls::volume_file& volume) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return "unknown field '" + path + "' (sphere, torus, gyroid, mandelbulb or a volume file)";
  std::string reason;
  return fls::open_volume(path.c_str(), volume, reason) == 1 ? std::string() : "cannot read volume " + reason;
}

// The format --format names or, without it, the extension of OUT; empty, or the reason
// when there is none.
std::string format_of(const mesh_command& command, fls::mesh_format& format) {
  if (command.format) {
    if (!fls::mesh_format_from_name(command.format->c_str(), format))
      return "unknown --format '" + *command.format + "' (stl, ascii-stl, ply or obj)";
  } else if (!fls::mesh_format_from_path(command.output.c_str(), format)) {
    return "cannot tell the format of '" + command.output + "' from its extension (.stl, .ply, .obj), give --format";
  }
  return {};
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The output whose temporary file a fatal signal removes; set while one may exist.
std::atomic<const fls::staged_file*> watched_output{nullptr};

void remove_watched_output() {
  if (const fls::staged_file* out = watched_output.load()) out->remove_partial();
}

// Shows out to the signal handlers for the scope's lifetime, which must end before
// out's (declare it after out).
struct output_watch {
  explicit output_watch(const fls::staged_file& out) { watched_output = &out; }
  ~output_watch() { watched_output = nullptr; }
  output_watch(const output_watch&) = delete;
  output_watch& operator=(const output_watch&) = delete;
};

int run(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  mesh_command command;
  std::string error;
  if (!parse_mesh_command(argc, argv, command, error)) return fail(error);
  if (command.help) {
    std::fputs(mesh_usage(), stdout);
    return 0;
  }

  // Everything that can be checked without meshing is checked first, the output last:
  // it is opened (its temporary file made) before the meshing, so that a destination
  // that cannot be written is reported now and not after a long run.
  const field_kind kind = kind_of(command.field);
  fls::volume_file volume;
  if (kind == field_kind::volume) error = open_volume_field(command.field, volume);
  if (error.empty()) error = misplaced_option(command, kind);
  if (!error.empty()) return fail(error);
  fls::mesh_format format{};
  error = format_of(command, format);
  // A folder given as OUT is reported as such, not as a name without an extension.
  if (!error.empty()) return fail(is_folder(command.output) ? output_error(command.output, command.output, EISDIR) : error);
  on_fatal_signals(remove_watched_output);
  fls::staged_file out;
  const output_watch watch(out);
  if (out.open(command.output.c_str()) != 1) return fail(output_error(command.output, out.target(), errno));

#if defined(ZEMCU_BACKEND_HOST)
  if (command.threads) zemcuda::hostrt::set_worker_limit(*command.threads);
#endif

  mesh_output mesh(out, format, command.threads.value_or(0));
  value_range range;
  {
    progress_line progress(!command.quiet && ::isatty(STDERR_FILENO) == 1);
    fls::mesh_options options;
    options.iso = command.iso;
    options.inside = command.inside_above ? fls::mesh_inside::above : fls::mesh_inside::below;
    if (command.cells) {
      const std::array<std::int64_t, 6>& c = *command.cells;
      options.cells = fls::cell_box{{c[0], c[1], c[2]}, {c[3], c[4], c[5]}};
    }
    options.progress = &progress_line::report;
    options.progress_user = &progress;
    const int status = mesh_command_field(command, kind, volume, options, mesh, range, error);
    progress.clear();
    if (status == fls::mesh_output_failed)
      return fail(output_error(command.output, out.target(), mesh.writer.error()));
    if (status != fls::mesh_ok) return fail(error);
  }
  // An empty mesh is no error, but the level was probably not meant: say where the values lie.
  if (mesh.triangles == 0) {
    const std::string of = range.every_sample ? "the " + std::to_string(range.samples) + " samples"
                                              : "the field at " + std::to_string(range.samples) + " of its corners";
    if (range.low <= range.high)
      std::fprintf(stderr, "zemcuda-mesh: note: the level set %s = %g is empty in the box: %s range from %g to %g\n",
                   command.field.c_str(), double(command.iso), of.c_str(), double(range.low), double(range.high));
    else
      std::fprintf(stderr, "zemcuda-mesh: note: the level set %s = %g is empty in the box: %s are all NaN\n",
                   command.field.c_str(), double(command.iso), of.c_str());
  }
  // Measured before the file is replaced, so that running out of memory here leaves OUT
  // as it was.
  const fls::mesh_stats stats = mesh.stats.finish();
  if (mesh.writer.finish() != 1) return fail(output_error(command.output, out.target(), errno));

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The summary must not land inside a mesh written to standard output.
  std::FILE* summary = is_standard_output(command.output) ? stderr : stdout;
  const int printed = std::fprintf(summary, "%s: %lld vertices, %lld triangles, area %.6g, volume %.6g, %s, %.2f s\n",
                                   command.output.c_str(), static_cast<long long>(mesh.vertices),
                                   static_cast<long long>(mesh.triangles), stats.area, stats.volume,
                                   stats.closed ? "closed" : "open", seconds);
  // The mesh is in place by now; a summary that does not arrive still fails the run. A
  // delayed write error of standard output shows only when it is closed.
  if (printed < 0 || std::fflush(summary) != 0 || std::ferror(summary))
    return fail(std::string("cannot write the summary: ") + std::strerror(errno));
  if (std::fclose(stdout) != 0) return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
  return 0;
}


// The line for the exception being handled, printed without allocating.
void report_exception() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    std::fputs("zemcuda-mesh: out of memory\n", stderr);
  } catch (const std::system_error& e) {
    // A thread or a mapping refused for want of address space.
    if (e.code() == std::errc::not_enough_memory || e.code() == std::errc::resource_unavailable_try_again)
      std::fprintf(stderr, "zemcuda-mesh: out of memory (%s)\n", e.what());
    else
      std::fprintf(stderr, "zemcuda-mesh: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zemcuda-mesh: internal error: %s\n", e.what());
  } catch (...) {
    std::fputs("zemcuda-mesh: internal error: an unknown exception\n", stderr);
  }
}

// The end of an exception that nothing catches, on whichever thread: reported, the
// output's temporary file removed, exit status 2. It runs where the exception was
// thrown, before any unwinding, which could hang in state left half-built (a pool of
// threads whose start failed halfway waits for the workers it did start).
[[noreturn]] void end_on_uncaught_exception() {
  remove_watched_output();
  if (std::current_exception())
    report_exception();
  else
    std::fputs("zemcuda-mesh: internal error: terminated\n", stderr);
  std::_Exit(2);
}

}  // namespace

// No exception ends the program unreported: running out of memory unwinds (removing the
// output's temporary file) to exit status 2 with one line, and any other exception
// ends it the same way from the terminate handler.
int main(int argc, char** argv) {
  std::set_terminate(end_on_uncaught_exception);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    report_exception();
    return 2;
  }
}
