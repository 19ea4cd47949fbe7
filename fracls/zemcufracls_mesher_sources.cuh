#ifndef ZEMCUFRACLS_MESHER_SOURCES_CUH
#define ZEMCUFRACLS_MESHER_SOURCES_CUH

// Where the whole-grid mesher's lattice lies and where its samples come from: the
// lattice of a function's grid or of a volume, checked before any work, and the passes
// that put a slab's samples into its value rows.

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "../core/zemcu_gridstride.cuh"
#include "../core/zemcu_runtime.cuh"
#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesher_options.cuh"
#include "zemcufracls_mesher_slab.cuh"
#include "zemcufracls_volume_summary.cuh"
#include "zemcufracls_volume_view.cuh"

namespace zemcuda::fractallevelset::lattice {

// The coordinates of a lattice's three axes by global half index (first 0), and the
// cells it has: cell (i, j, k) for lower[0] <= i < upper[0], and so on.
struct lattice_box {
  axis_coordinates axis[3];
  std::int64_t lower[3] = {0, 0, 0};
  std::int64_t upper[3] = {0, 0, 0};
  bool usable = false;  // the grid or lattice passed the checks below
};

// A usable axis: finite coordinates from half index 2 lower to 2 upper, each at least
// twice vertex_margin_ulps units in the last place above the one before.
inline bool axis_usable(const axis_coordinates& a, std::int64_t lower, std::int64_t upper) {
  float previous = a.global_at(2 * lower);
  if (!std::isfinite(previous)) return false;
  for (std::int64_t g = 2 * lower + 1; g <= 2 * upper; ++g) {
    const float x = a.global_at(g);
    if (!std::isfinite(x) || !(ulps_from(previous, 2 * vertex_margin_ulps) <= x)) return false;
    previous = x;
  }
  return true;
}

inline bool axes_usable(const lattice_box& b) {
  for (int d = 0; d < 3; ++d)
    if (!axis_usable(b.axis[d], b.lower[d], b.upper[d])) return false;
  return true;
}

// The lattice of a function's grid; usable when the grid is (see mesh_grid).
inline lattice_box lattice_of(const mesh_grid& g) {
  lattice_box b;
  const float lo[3] = {g.lower.x, g.lower.y, g.lower.z}, hi[3] = {g.upper.x, g.upper.y, g.upper.z};
  const std::int64_t n[3] = {g.nx, g.ny, g.nz};
  const std::int64_t limit[3] = {key_ij_limit, key_ij_limit, key_z_limit};
  bool fits = true;
  for (int d = 0; d < 3; ++d) {
    fits = fits && n[d] >= 1 && n[d] < limit[d] && lo[d] < hi[d];
    axis_coordinates& a = b.axis[d];
    a.lattice = false;
    a.lower = lo[d], a.upper = hi[d], a.span = hi[d] - lo[d];
    a.n = n[d] >= 1 ? n[d] : 1;
    a.step = 1.0f / float(a.n);
    b.upper[d] = n[d];
  }
  b.usable = fits && axes_usable(b);
  return b;
}

// The lattice of a volume's samples placed by `placement`; usable when the volume has
// data, at least 2 samples per axis within the key limits, and the placement is usable
// over them (see volume_lattice).
inline lattice_box lattice_of(const volume_view& v, const volume_lattice& placement) {
  lattice_box b;
  const float origin[3] = {placement.origin.x, placement.origin.y, placement.origin.z};
  const float spacing[3] = {placement.spacing.x, placement.spacing.y, placement.spacing.z};
  const std::int64_t limit[3] = {key_ij_limit, key_ij_limit, key_z_limit};
  bool fits = v.data != nullptr;
  for (int d = 0; d < 3; ++d) {
    fits = fits && v.shape[d] >= 2 && v.offset[d] >= 0 && v.offset[d] <= limit[d] - v.shape[d] &&
           std::isfinite(origin[d]) && std::isfinite(spacing[d]) && spacing[d] > 0.0f;
    axis_coordinates& a = b.axis[d];
    a.lattice = true;
    a.origin = origin[d], a.spacing = spacing[d];
    b.lower[d] = v.offset[d];
    b.upper[d] = v.offset[d] + v.shape[d] - 1;
  }
  b.usable = fits && axes_usable(b);
  return b;
}

// Where layer l of a slab gets its samples: the top plane's corner and z face centre
// values and the layer's x face, y face and centre values, per owner.
struct sample_rows {
  std::int64_t nx = 0, ny = 0;
  std::int64_t layer = 0;  // -1: plane 0 only
  axis_coordinates ax, ay, az;
  bool negate = false;  // store -f: "inside above"
  float* corner_top = nullptr;
  float* zface_top = nullptr;
  float* xface = nullptr;
  float* yface = nullptr;
  float* centre = nullptr;
  // A volume's skip rows of the slab (see skip_work), null when none are skipped.
  const std::uint8_t* skip = nullptr;

  ZEMCU_HOSTDEVICE std::int64_t owners() const { return (nx + 1) * (ny + 1); }
  ZEMCU_HOSTDEVICE std::int64_t chunks() const { return (owners() + chunk_owners - 1) / chunk_owners; }
  ZEMCU_HOSTDEVICE float store(float x) const { return negate ? -x : x; }
};

// Whether a field samples many points at once on the host: f.sample(points, values, n)
// giving values[m] = f(points[m]) bit for bit.
template <class F, class = void>
struct samples_many : std::false_type {};
template <class F>
struct samples_many<F, std::void_t<decltype(std::declval<const F&>().sample(
                           static_cast<const cuvec3f*>(nullptr), static_cast<float*>(nullptr), std::int64_t(0)))>>
    : std::true_type {};

// Samples a function at every point a slab's layers own, once each: chunk c is chunk
// c % chunks() of layer c / chunks(). A field that samples many points at once gets a
// chunk's points in one call on the host.
template <class F>
struct function_sample_work {
  F f;
  sample_rows first;  // layer 0's rows; layer l's lie l owners() further on

  // Calls visit(p, row) for every point p of chunk c and the row element that its value
  // goes to.
  template <class Visit>
  ZEMCU_HOSTDEVICE void for_each_point(std::int64_t c, Visit&& visit) const {
    const std::int64_t l = c / first.chunks(), shift = l * first.owners();
    const sample_rows& t = first;
    c = c % first.chunks();
    const std::int64_t begin = c * chunk_owners;
    const std::int64_t end = chunk_end(c, t.owners());
    const std::int64_t layer = t.layer < 0 ? -1 : t.layer + l;
    const std::int64_t kz = layer < 0 ? 0 : 2 * layer + 2;
    const float ztop = t.az.at(kz), zmid = t.az.at(kz - 1);
    owner_cursor at(begin, t.nx);
    for (std::int64_t o = begin; o < end; ++o, at.next()) {
      const std::int64_t i = at.i, j = at.j, q = o + shift;
      const float x0 = t.ax.at(2 * i), y0 = t.ay.at(2 * j);
      const bool in_x = i < t.nx, in_y = j < t.ny;
      const float xm = in_x ? t.ax.at(2 * i + 1) : 0.0f, ym = in_y ? t.ay.at(2 * j + 1) : 0.0f;
      visit(cuvec3f(x0, y0, ztop), t.corner_top + q);
      if (in_x && in_y) visit(cuvec3f(xm, ym, ztop), t.zface_top + q);
      if (layer < 0) continue;
      if (in_y) visit(cuvec3f(x0, ym, zmid), t.xface + q);
      if (in_x) visit(cuvec3f(xm, y0, zmid), t.yface + q);
      if (in_x && in_y) visit(cuvec3f(xm, ym, zmid), t.centre + q);
    }
  }

  ZEMCU_EXEC_CHECK_DISABLE
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
#if !defined(__CUDA_ARCH__)
    if constexpr (samples_many<F>::value) {
      constexpr int most = 5 * chunk_owners;
      cuvec3f points[most];
      float* rows[most];
      float values[most];
      int n = 0;
      for_each_point(c, [&](cuvec3f p, float* row) { points[n] = p, rows[n++] = row; });
      f.sample(points, values, n);
      for (int m = 0; m < n; ++m) *rows[m] = first.store(values[m]);
      return;
    }
#endif
    for_each_point(c, [&](cuvec3f p, float* row) { *row = first.store(f(p)); });
  }
};

// Copies planes of a volume's samples of element type T into corner rows: owner o's
// sample of plane p into rows[p owners + o], for planes 0 .. planes - 1.
//  - x the shortest stride (a Fortran-ordered array): chunk c is row c % (ny + 1) of
//    plane c / (ny + 1), read and written in order.
//  - Otherwise (z shortest for a C-ordered array): chunk c is the run of `tile` owners
//    of row c % (ny + 1) from column (c / (ny + 1)) * tile on, consecutive chunks the
//    same columns of consecutive rows. A run goes through blocks of tile x tile samples,
//    read along the view's shortest stride into a block and written from it along x, so
//    that reads and writes both run along whole cache lines. A block that only chunks
//    that `skip` skips read (rows p and p + 1 of it for plane p, see owners_read) is left
//    out. A run to a chunk, not a tile of tile runs: a slab of a 512^2 volume has 1089
//    tiles, too few to share evenly among the workers of a pass, which waits for the last.
template <class T>
struct volume_gather_work {
  static constexpr std::int64_t tile = 16;
  const unsigned char* base = nullptr;  // the sample of owner 0 in plane 0
  std::int64_t stride_x = 0, stride_y = 0, stride_z = 0;
  bool swapped = false, negate = false;
  std::int64_t nx = 0, ny = 0, planes = 0;
  float* rows = nullptr;
  const std::uint8_t* skip = nullptr;

  ZEMCU_HOSTDEVICE bool x_fastest() const { return stride_magnitude(stride_x) <= stride_magnitude(stride_z); }
  ZEMCU_HOSTDEVICE std::int64_t owners() const { return (nx + 1) * (ny + 1); }
  ZEMCU_HOSTDEVICE std::int64_t tiles_x() const { return (nx + tile) / tile; }
  ZEMCU_HOSTDEVICE std::int64_t chunks() const {
    return (x_fastest() ? planes : tiles_x()) * (ny + 1);
  }
  // Whether owners o0 .. o1 of planes k0 .. k1 are read.
  ZEMCU_HOSTDEVICE bool read(std::int64_t k0, std::int64_t k1, std::int64_t o0, std::int64_t o1) const {
    return owners_read(skip, (owners() + chunk_owners - 1) / chunk_owners, nx + 1, k0, k1 + 1, o0, o1);
  }
  ZEMCU_HOSTDEVICE float load(const unsigned char* p) const {
    const float x = sample_as_float<T>(p, swapped);
    return negate ? -x : x;
  }
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    const std::int64_t row = nx + 1, plane = owners();
    if (x_fastest()) {
      const std::int64_t j = c % (ny + 1), k = c / (ny + 1);
      const unsigned char* p = base + j * stride_y + k * stride_z;
      float* w = rows + k * plane + j * row;
      for (std::int64_t i = 0; i < row; ++i) w[i] = load(p + i * stride_x);
      return;
    }
    // Runs of samples next to each other in the host's byte order, the usual case, are
    // read with a stride the compiler knows.
    if (stride_z == std::int64_t(sizeof(T)) && (!swapped || sizeof(T) == 1)) {
      gather_run<true>(c);
    } else {
      gather_run<false>(c);
    }
  }

  template <bool Packed>
  ZEMCU_HOSTDEVICE void gather_run(std::int64_t c) const {
    const std::int64_t row = nx + 1, plane = owners(), step_z = Packed ? std::int64_t(sizeof(T)) : stride_z;
    const std::int64_t i0 = (c / (ny + 1)) * tile, j = c % (ny + 1), ni = i0 + tile < row ? tile : row - i0;
    float block[tile][tile];  // [i - i0][k - k0]
    for (std::int64_t k0 = 0; k0 < planes; k0 += tile) {
      const std::int64_t nk = k0 + tile < planes ? tile : planes - k0;
      if (!read(k0, k0 + nk - 1, j * row + i0, j * row + i0 + ni - 1)) continue;
      const unsigned char* p = base + i0 * stride_x + j * stride_y + k0 * step_z;
      for (std::int64_t a = 0; a < ni; ++a, p += stride_x) {
#if !defined(__CUDA_ARCH__)
        // The run's columns lie a page or more apart: without a request ahead, every
        // column waits for memory in turn. The next row's are most often the next
        // chunk's, on the same worker.
        if (j < ny) {
          __builtin_prefetch(p + stride_y);
          __builtin_prefetch(p + stride_y + (nk - 1) * step_z);
        }
#endif
        for (std::int64_t b = 0; b < nk; ++b) {
          const float x = Packed ? sample_as_float<T>(p + b * step_z, false) : load(p + b * step_z);
          block[a][b] = Packed && negate ? -x : x;
        }
      }
      float* w = rows + k0 * plane + j * row + i0;
      for (std::int64_t b = 0; b < nk; ++b, w += plane)
        for (std::int64_t a = 0; a < ni; ++a) w[a] = block[a][b];
    }
  }
};

// The source of a function's samples.
template <class F>
struct function_source {
  static constexpr bool means_of_corners = false;
  const F* f;

  template <class Exec>
  bool sample(Exec& exec, const sample_rows& first, std::int64_t layers, std::int64_t, std::int64_t,
              std::int64_t) const {
    exec.run(function_sample_work<F>{*f, first}, layers * first.chunks());
    return true;
  }
};

// The source of a volume's samples: the view's samples of a slab's planes, read where
// they lie. Kernels that can read host memory (the stand-in's) read the view directly,
// and, where the gather transposes, only where chunks that the summary does not decide
// read them; otherwise the planes are gathered whole on the host and copied to the
// device.
struct volume_source {
  static constexpr bool means_of_corners = true;
  volume_view view;
  bool skip_empty = true;  // summarise the volume and skip what lies on one side

  // The sample of lattice point (i0, j0, k) of the view.
  const unsigned char* sample_at(std::int64_t i0, std::int64_t j0, std::int64_t k) const {
    return static_cast<const unsigned char*>(view.data) + (i0 - view.offset[0]) * view.strides[0] +
           (j0 - view.offset[1]) * view.strides[1] + (k - view.offset[2]) * view.strides[2];
  }

  // The summary (see volume_summary_work) of the box of nx x ny x nz cells from lattice
  // point (i0, j0, k) on, in working memory of exec's; null when the volume is not
  // summarised or the memory cannot be had. A volume with x's stride the shortest is not:
  // its gather reads whole rows in order, as fast as the summary would read them.
  template <class Exec>
  std::uint8_t* summarise(Exec& exec, std::int64_t nx, std::int64_t ny, std::int64_t nz, std::int64_t i0,
                          std::int64_t j0, std::int64_t k, float iso, bool negate) const {
    if (!skip_empty || stride_magnitude(view.strides[0]) <= stride_magnitude(view.strides[2])) return nullptr;
    std::uint8_t* classes = exec.template allocate_working<std::uint8_t>(
        std::size_t(summary_blocks(nz) * (nx + 1) * (ny + 1)));
    if (classes == nullptr) return nullptr;
    visit_sample_type(view.type, [&](auto tag) {
      volume_summary_work<decltype(tag)> w;
      w.base = sample_at(i0, j0, k);
      w.stride_x = view.strides[0], w.stride_y = view.strides[1], w.stride_z = view.strides[2];
      w.swapped = view.swapped, w.negate = negate;
      w.nx = nx, w.ny = ny, w.nz = nz, w.iso = iso, w.classes = classes;
      exec.run(w, w.items());
    });
    return classes;
  }

  // Fills `planes` corner rows from rows on with the samples of the lattice's planes from
  // global z index k on, owner (i, j) being the lattice's sample (i0 + i, j0 + j), where
  // a chunk that `skip` does not skip reads them (see volume_gather_work).
  template <class Exec>
  bool gather(Exec& exec, float* rows, std::int64_t nx, std::int64_t ny, std::int64_t planes, std::int64_t i0,
              std::int64_t j0, std::int64_t k, bool negate, const std::uint8_t* skip = nullptr) const {
    return visit_sample_type(view.type, [&](auto tag) {
      volume_gather_work<decltype(tag)> w;
      w.base = sample_at(i0, j0, k);
      w.stride_x = view.strides[0], w.stride_y = view.strides[1], w.stride_z = view.strides[2];
      w.swapped = view.swapped, w.negate = negate;
      w.nx = nx, w.ny = ny, w.planes = planes, w.skip = skip;
      const std::int64_t chunks = w.chunks();
      if constexpr (Exec::reads_host_memory) {
        w.rows = rows;
        exec.run(w, chunks);
        return true;
      } else {
        std::vector<float> staged(std::size_t(planes * w.owners()));
        w.rows = staged.data();
        for (std::int64_t c = 0; c < chunks; ++c) w(c);
        return exec.upload(rows, staged.data(), staged.size());
      }
    });
  }

  template <class Exec>
  bool sample(Exec& exec, const sample_rows& first, std::int64_t layers, std::int64_t i0, std::int64_t j0,
              std::int64_t k) const {
    return gather(exec, first.corner_top, first.nx, first.ny, layers, i0, j0, k, first.negate, first.skip);
  }
};

}  // namespace zemcuda::fractallevelset::lattice

#endif
