#ifndef ZEMCUFRACLS_MESHER_KERNELS_CUH
#define ZEMCUFRACLS_MESHER_KERNELS_CUH

// The whole-grid mesher's slab loop, written once over an executor: the device executor
// runs each pass as a kernel through zemcuda::launch on device buffers, the host
// executor runs the same chunk functions in plain loops on host buffers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "../core/zemcu_gridstride.cuh"
#include "../core/zemcu_runtime.cuh"
#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesher_options.cuh"
#include "zemcufracls_mesher_slab.cuh"

namespace zemcuda::fractallevelset::lattice {

// One pass over chunks 0 .. count - 1 as a kernel: thread g takes chunks g, g + S, ...
template <class Work>
ZEMCU_KERNEL void chunk_pass_kf(Work work, std::int64_t count) {
  for (std::int64_t c = grid_thread_index(); c < count; c += grid_thread_count()) work(c);
}

// A slab of `layers` layers of cells from layer k0 on. Plane records (values at the
// corners and z face centres, owner masks and first vertices) come in layers + 1 rows
// of one entry per owner: row 0 is the previous slab's last, row l + 1 belongs to layer
// l (its top plane). The layers' own values come in `layers` rows. With
// base.means_of_corners only the corner rows exist (the other value arrays are null).
struct slab_arrays {
  slab_view base;  // sizes, iso, axes, chunk arrays, output and vertex bases
  std::int64_t k0 = 0;
  std::int64_t layers = 1;
  float* corner = nullptr;
  float* zface = nullptr;
  float* xface = nullptr;
  float* yface = nullptr;
  float* centre = nullptr;
  std::uint64_t* mask = nullptr;
  std::int32_t* first = nullptr;

  ZEMCU_HOSTDEVICE std::int64_t owners() const { return base.owners(); }
  ZEMCU_HOSTDEVICE std::int64_t layer_chunks() const { return base.chunks(); }
  ZEMCU_HOSTDEVICE std::int64_t chunks() const { return layers * base.chunks(); }

  // The view of layer l (k0 + l; -1 when the slab only numbers plane 0).
  ZEMCU_HOSTDEVICE slab_view layer_view(std::int64_t l) const {
    slab_view v = base;
    const std::int64_t o = owners(), below = l * o, above = (l + 1) * o;
    v.layer = k0 < 0 ? -1 : k0 + l;
    v.corner_bottom = corner + below, v.corner_top = corner + above;
    if (!v.means_of_corners) {
      v.zface_bottom = zface + below, v.zface_top = zface + above;
      v.xface = xface + below, v.yface = yface + below, v.centre = centre + below;
    }
    v.mask_prev = mask + below, v.mask = mask + above;
    v.first_prev = first + below, v.first = first + above;
    v.chunk_counts = base.chunk_counts + 3 * l * layer_chunks();
    v.chunk_firsts = base.chunk_firsts + 2 * l * layer_chunks();
    // Below layer 0 lies the previous slab; the other layers' bottom planes are this one's.
    if (l > 0) v.vertex_base_prev = base.vertex_base;
    return v;
  }
};

// A pass over the slab's chunks, all layers in one grid: chunk c is chunk c % layer_chunks()
// of layer c / layer_chunks().
template <void (*Pass)(const slab_view&, std::int64_t)>
struct layer_chunk_work {
  slab_arrays a;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    Pass(a.layer_view(c / a.layer_chunks()), c % a.layer_chunks());
  }
};
using count_work = layer_chunk_work<count_chunk>;
using vertex_work = layer_chunk_work<fill_vertices_chunk>;
using triangle_work = layer_chunk_work<fill_triangles_chunk>;
// Moves the last plane records to row 0, where the next slab finds them.
struct carry_work {
  slab_arrays a;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    const std::int64_t o = a.owners(), top = a.layers * o;
    for (std::int64_t q = c * chunk_owners, end = chunk_end(c, o); q < end; ++q) {
      a.corner[q] = a.corner[top + q];
      if (a.zface != nullptr) a.zface[q] = a.zface[top + q];
      a.mask[q] = a.mask[top + q];
      a.first[q] = a.first[top + q];
    }
  }
};

// Where layer l of a slab gets its samples: the top plane's corner and z face centre
// values and the layer's x face, y face and centre values, per owner.
struct sample_target {
  std::int64_t nx = 0, ny = 0;
  std::int64_t layer = 0;  // -1: plane 0 only
  axis_map ax, ay, az;
  float* corner_top = nullptr;
  float* zface_top = nullptr;
  float* xface = nullptr;
  float* yface = nullptr;
  float* centre = nullptr;

  ZEMCU_HOSTDEVICE std::int64_t owners() const { return (nx + 1) * (ny + 1); }

  ZEMCU_HOSTDEVICE static sample_target of(const slab_arrays& a, std::int64_t l) {
    sample_target t;
    const std::int64_t o = a.owners();
    t.nx = a.base.nx, t.ny = a.base.ny, t.layer = a.k0 < 0 ? -1 : a.k0 + l;
    t.ax = a.base.ax, t.ay = a.base.ay, t.az = a.base.az;
    t.corner_top = a.corner + (l + 1) * o, t.zface_top = a.zface + (l + 1) * o;
    t.xface = a.xface + l * o, t.yface = a.yface + l * o, t.centre = a.centre + l * o;
    return t;
  }
};

// Samples a function at every point the slab owns, once each.
template <class F>
struct function_sample_work {
  F f;
  slab_arrays a;
  ZEMCU_EXEC_CHECK_DISABLE
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    const sample_target t = sample_target::of(a, c / a.layer_chunks());
    c = c % a.layer_chunks();
    const std::int64_t begin = c * chunk_owners;
    const std::int64_t end = chunk_end(c, t.owners());
    const std::int64_t kz = t.layer < 0 ? 0 : 2 * t.layer + 2;
    const float ztop = t.az.at(kz), zmid = t.az.at(kz - 1);
    owner_cursor at(begin, t.nx);
    for (std::int64_t o = begin; o < end; ++o, at.next()) {
      const std::int64_t i = at.i, j = at.j;
      const float x0 = t.ax.at(2 * i), y0 = t.ay.at(2 * j);
      const bool in_x = i < t.nx, in_y = j < t.ny;
      const float xm = in_x ? t.ax.at(2 * i + 1) : 0.0f, ym = in_y ? t.ay.at(2 * j + 1) : 0.0f;
      t.corner_top[o] = f(cuvec3f(x0, y0, ztop));
      if (in_x && in_y) t.zface_top[o] = f(cuvec3f(xm, ym, ztop));
      if (t.layer < 0) continue;
      if (in_y) t.xface[o] = f(cuvec3f(x0, ym, zmid));
      if (in_x) t.yface[o] = f(cuvec3f(xm, y0, zmid));
      if (in_x && in_y) t.centre[o] = f(cuvec3f(xm, ym, zmid));
    }
  }
};

// Executor of the host path: host memory, passes as loops on the calling thread.
class host_executor {
 public:
  template <class T>
  T* allocate(std::size_t n) {
    blocks_.emplace_back(new (std::nothrow) unsigned char[n * sizeof(T) + 1]);
    return reinterpret_cast<T*>(blocks_.back().get());
  }
  template <class T>
  bool upload(T* dst, const T* src, std::size_t n) {
    std::memcpy(dst, src, n * sizeof(T));
    return true;
  }
  template <class T>
  bool download(T* dst, const T* src, std::size_t n) {
    std::memcpy(dst, src, n * sizeof(T));
    return true;
  }
  template <class Work>
  void run(const Work& work, std::int64_t count) {
    for (std::int64_t c = 0; c < count; ++c) work(c);
  }
  bool finish() { return true; }
  // Host memory of the slab's output: the host path writes straight into the mesh.
  static constexpr bool writes_output_directly = true;

 private:
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

// Executor of the kernel path: device memory, passes as kernels.
class device_executor {
 public:
  device_executor() = default;
  device_executor(const device_executor&) = delete;
  device_executor& operator=(const device_executor&) = delete;
  ~device_executor() {
    for (void* p : blocks_) cudaFree(p);
  }
  template <class T>
  T* allocate(std::size_t n) {
    void* p = nullptr;
    if (cudaMalloc(&p, n * sizeof(T) + 1) != cudaSuccess) {
      cudaGetLastError();
      return nullptr;
    }
    blocks_.push_back(p);
    return static_cast<T*>(p);
  }
  void release(void* p) {
    auto it = std::find(blocks_.begin(), blocks_.end(), p);
    if (it == blocks_.end()) return;
    cudaFree(p);
    blocks_.erase(it);
  }
  template <class T>
  bool upload(T* dst, const T* src, std::size_t n) {
    return copy(dst, src, n * sizeof(T), cudaMemcpyHostToDevice);
  }
  template <class T>
  bool download(T* dst, const T* src, std::size_t n) {
    return finish() && copy(dst, src, n * sizeof(T), cudaMemcpyDeviceToHost);
  }
  template <class Work>
  void run(const Work& work, std::int64_t count) {
    // At most 131072 threads striding over the chunks: every thread (and so every CPU
    // worker of the stand-in) gets chunks from all over the slab, whose surface cells
    // cluster.
    constexpr std::int64_t block = 128, max_blocks = 1024;
    const std::int64_t blocks = std::max<std::int64_t>(1, std::min<std::int64_t>((count + block - 1) / block, max_blocks));
    zemcuda::launch(dim3(unsigned(blocks)), dim3(unsigned(block)), chunk_pass_kf<Work>, work, count);
  }
  // Waits for the device; false when a kernel failed.
  bool finish() {
    cudaDeviceSynchronize();
    return cudaGetLastError() == cudaSuccess;
  }
  static constexpr bool writes_output_directly = false;

 private:
  static bool copy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
    if (bytes == 0) return true;
    if (cudaMemcpy(dst, src, bytes, kind) == cudaSuccess) return true;
    cudaGetLastError();
    return false;
  }
  std::vector<void*> blocks_;
};

// Where the slab loop gets its samples from: a function, sampled at every point, or a
// volume's corner planes, whose means give the other points' values where they are read.
template <class F>
struct function_source {
  static constexpr bool means_of_corners = false;
  const F* f;
  template <class Exec>
  bool sample(Exec& exec, const slab_arrays& a) const {
    exec.run(function_sample_work<F>{*f, a}, a.chunks());
    return true;
  }
};

struct volume_source {
  static constexpr bool means_of_corners = true;
  const float* corners;  // host memory, (nx + 1) (ny + 1) (nz + 1) values, x fastest
  template <class Exec>
  bool sample(Exec& exec, const slab_arrays& a) const {
    // The slab's top planes, one after the other as in the volume.
    const std::int64_t plane = a.k0 < 0 ? 0 : a.k0 + 1;
    return exec.upload(a.corner + a.owners(), corners + plane * a.owners(), std::size_t(a.layers * a.owners()));
  }
};

// True for a grid the mesher accepts: at least one cell per axis, a finite box with
// upper above lower in every component.
inline bool usable_grid(const mesh_grid& g) {
  const float c[6] = {g.lower.x, g.lower.y, g.lower.z, g.upper.x, g.upper.y, g.upper.z};
  for (float x : c)
    if (!std::isfinite(x)) return false;
  return g.nx >= 1 && g.ny >= 1 && g.nz >= 1 && g.lower.x < g.upper.x && g.lower.y < g.upper.y &&
         g.lower.z < g.upper.z;
}

// Gives every lattice point at iso one vertex per fan of triangles around it, so two
// surface sheets that touch at such a point stay apart, and drops vertices no triangle
// uses. Keeps the order of everything else. mesh_ok or mesh_out_of_memory.
int split_point_vertices(indexed_mesh& m);

// Asks the kernel to back a large host buffer with huge pages where it can: writing a
// fresh mesh of hundreds of MiB otherwise takes a page fault every 4 KiB, on one thread.
inline void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

// Makes room for `size` elements once they no longer fit: capacity for what the slabs
// done so far (done of total) promise for the whole grid, at least four times the old
// one. Reserved pages that are never written cost no memory; copying a grown mesh again
// and again would cost the time of a serial pass over it. The new buffer is advised
// before the old elements move in: its first writes, the copy's included, then fault
// 2 MiB at a time, not 4 KiB (on one thread, a tenth of the time).
template <class T>
void grow_for(std::vector<T>& v, std::size_t size, std::int64_t done, std::int64_t total) {
  if (size <= v.capacity()) return;
  const double promised = double(size) * double(total + 1) / double(done + 1) * 1.25;
  std::vector<T> grown;
  grown.reserve(std::max({size, 4 * v.capacity(), std::size_t(promised)}));
  advise_huge_pages(grown.data(), grown.capacity() * sizeof(T));
  grown.assign(v.begin(), v.end());
  v.swap(grown);
}

// Runs work on a thread of its own, or at once on this one when no thread can start.
template <class Work>
std::future<void> run_beside(const Work& work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    work();
    std::promise<void> done;
    done.set_value();
    return done.get_future();
  }
}

// Lattice columns per slab by default: about 2^22, so that each pass has work for every
// thread and the passes, each waiting for its slowest thread, are few.
constexpr std::int64_t default_slab_columns = std::int64_t(1) << 22;

// Layers per slab: enough for about `columns` owners, and at least one.
inline std::int64_t slab_layers(std::int64_t owners, std::int64_t nz, std::int64_t columns) {
  return std::max<std::int64_t>(1, std::min<std::int64_t>(nz, columns / owners));
}

// The slab loop. Returns a mesh status; on failure `out` is left for the caller to empty.
template <class Exec, class Source>
int mesh_slabs(Exec& exec, const Source& source, const mesh_grid& grid, indexed_mesh& out,
               const mesh_options& options, std::int64_t slab_columns) {
  const std::int64_t nx = grid.nx, ny = grid.ny, nz = grid.nz;
  const std::int64_t owners = (nx + 1) * (ny + 1);
  // A layer of more than 2^36 lattice columns needs terabytes: refuse it before any byte
  // count can overflow.
  if (owners > (std::int64_t(1) << 36)) return mesh_out_of_memory;
  const std::int64_t height = slab_layers(owners, nz, slab_columns);
  const std::int64_t slab_count = (nz + height - 1) / height;
  constexpr std::int64_t max_count = std::numeric_limits<std::int32_t>::max();

  slab_arrays a;
  slab_view& v = a.base;
  v.nx = nx, v.ny = ny, v.iso = options.iso;
  v.means_of_corners = Source::means_of_corners;
  v.ax = axis_map::of(grid.lower.x, grid.upper.x, grid.nx);
  v.ay = axis_map::of(grid.lower.y, grid.upper.y, grid.ny);
  v.az = axis_map::of(grid.lower.z, grid.upper.z, grid.nz);
  const std::int64_t chunks = height * v.chunks();
  // Room for one more row and value: the count pass reads past the last owner.
  const std::size_t slack = std::size_t(nx + 2);
  const std::size_t rows = std::size_t((height + 1) * owners) + slack;
  const std::size_t layer_rows = std::size_t(height * owners) + slack;
  a.corner = exec.template allocate<float>(rows);
  if (!v.means_of_corners) {
    a.zface = exec.template allocate<float>(rows);
    a.xface = exec.template allocate<float>(layer_rows);
    a.yface = exec.template allocate<float>(layer_rows);
    a.centre = exec.template allocate<float>(layer_rows);
    for (const float* p : {a.zface, a.xface, a.yface, a.centre})
      if (p == nullptr) return mesh_out_of_memory;
  }
  a.mask = exec.template allocate<std::uint64_t>(rows);
  a.first = exec.template allocate<std::int32_t>(rows);
  v.chunk_counts = exec.template allocate<std::int32_t>(std::size_t(3 * chunks));
  std::int32_t* chunk_firsts = exec.template allocate<std::int32_t>(std::size_t(2 * chunks));
  v.chunk_firsts = chunk_firsts;
  for (const void* p : {static_cast<const void*>(a.corner), static_cast<const void*>(a.mask),
                        static_cast<const void*>(a.first), static_cast<const void*>(v.chunk_counts),
                        static_cast<const void*>(chunk_firsts)})
    if (p == nullptr) return mesh_out_of_memory;
  std::vector<std::int32_t> counts(std::size_t(3 * chunks)), firsts(std::size_t(2 * chunks));

  // Device output of one slab, grown as slabs need more.
  cuvec3f* slab_vertices = nullptr;
  std::int32_t* slab_triangles = nullptr;
  std::int64_t vertex_room = 0, triangle_room = 0;

  std::int64_t vertices_done = 0, triangles_done = 0, point_vertices = 0;
  // The kernel path fills buffers of its own. The host mesh grows for a slab and is first
  // written (serial work on hundreds of MiB, most of it the system's zeroing of new
  // pages) on a thread of its own while the slab's fill kernels and the next slab's
  // sample and count run; then the slab's buffers are copied into it, before the next
  // fill reuses them. The future's destructor waits for the growth on every way out.
  std::future<void> output_grown;
  std::size_t pending_vertex_at = 0, pending_triangle_at = 0, pending_vertices = 0, pending_triangles = 0;
  const auto receive_pending = [&]() -> bool {
    if (!output_grown.valid()) return true;
    output_grown.get();  // rethrows the growth's std::bad_alloc
    std::int32_t* const triangles = reinterpret_cast<std::int32_t*>(out.triangles.data()) + 3 * pending_triangle_at;
    return exec.download(out.vertices.data() + pending_vertex_at, slab_vertices, pending_vertices) &&
           exec.download(triangles, slab_triangles, 3 * pending_triangles);
  };
  // The first step numbers plane 0 alone (k0 = -1, one layer); then slab s holds layers
  // s * height on.
  for (std::int64_t s = -1; s < slab_count; ++s) {
    a.k0 = s < 0 ? -1 : s * height;
    a.layers = s < 0 ? 1 : std::min(height, nz - a.k0);
    const std::int64_t slab_chunks = a.chunks();
    if (!source.sample(exec, a)) return mesh_device_error;
    exec.run(count_work{a}, slab_chunks);
    if (!exec.download(counts.data(), v.chunk_counts, std::size_t(3 * slab_chunks))) return mesh_device_error;

    std::int64_t slab_vertex_count = 0, slab_triangle_count = 0;
    for (std::int64_t c = 0; c < slab_chunks; ++c) {
      firsts[std::size_t(2 * c)] = std::int32_t(slab_vertex_count);
      firsts[std::size_t(2 * c + 1)] = std::int32_t(slab_triangle_count);
      slab_vertex_count += counts[std::size_t(3 * c)];
      slab_triangle_count += counts[std::size_t(3 * c + 1)];
      point_vertices += counts[std::size_t(3 * c + 2)];
    }
    if (vertices_done + slab_vertex_count > max_count || triangles_done + slab_triangle_count > max_count)
      return mesh_too_large;
    if (!exec.upload(chunk_firsts, firsts.data(), std::size_t(2 * slab_chunks))) return mesh_device_error;

    const std::size_t old_vertices = std::size_t(vertices_done), old_triangles = std::size_t(triangles_done);
    const auto grow_output = [&out, old_vertices, old_triangles, slab_vertex_count, slab_triangle_count, s,
                              slab_count] {
      grow_for(out.vertices, old_vertices + std::size_t(slab_vertex_count), s + 1, slab_count);
      grow_for(out.triangles, old_triangles + std::size_t(slab_triangle_count), s + 1, slab_count);
      out.vertices.resize(old_vertices + std::size_t(slab_vertex_count));
      out.triangles.resize(old_triangles + std::size_t(slab_triangle_count));
    };
    if constexpr (Exec::writes_output_directly) {
      grow_output();
      slab_vertices = out.vertices.data() + old_vertices;
      slab_triangles = reinterpret_cast<std::int32_t*>(out.triangles.data()) + 3 * old_triangles;
    } else {
      if (!receive_pending()) return mesh_device_error;
      output_grown = run_beside(grow_output);
      pending_vertex_at = old_vertices, pending_triangle_at = old_triangles;
      pending_vertices = std::size_t(slab_vertex_count), pending_triangles = std::size_t(slab_triangle_count);
      if (slab_vertex_count > vertex_room) {
        exec.release(slab_vertices);
        vertex_room = std::max(slab_vertex_count, 2 * vertex_room);
        slab_vertices = exec.template allocate<cuvec3f>(std::size_t(vertex_room));
        if (slab_vertices == nullptr) return mesh_out_of_memory;
      }
      if (slab_triangle_count > triangle_room) {
        exec.release(slab_triangles);
        triangle_room = std::max(slab_triangle_count, 2 * triangle_room);
        slab_triangles = exec.template allocate<std::int32_t>(std::size_t(3 * triangle_room));
        if (slab_triangles == nullptr) return mesh_out_of_memory;
      }
    }
    v.vertices = slab_vertices;
    v.triangles = slab_triangles;
    v.vertex_base_prev = v.vertex_base;
    v.vertex_base = std::int32_t(vertices_done);
    exec.run(vertex_work{a}, slab_chunks);
    if (s >= 0) exec.run(triangle_work{a}, slab_chunks);
    exec.run(carry_work{a}, v.chunks());
    if (!exec.finish()) return mesh_device_error;
    vertices_done += slab_vertex_count;
    triangles_done += slab_triangle_count;
    if (s >= 0 && options.progress) options.progress(s + 1, slab_count, options.progress_user);
  }
  if (!receive_pending()) return mesh_device_error;
  return point_vertices > 0 ? split_point_vertices(out) : mesh_ok;
}

// Validates, runs the slab loop and empties `out` on failure, host allocation failures
// included. The output does not depend on slab_columns.
template <class Exec, class Source>
int run_mesher(const Source& source, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options,
               std::int64_t slab_columns = default_slab_columns) {
  out = indexed_mesh{};
  if (!usable_grid(grid)) return mesh_bad_grid;
  int status = mesh_out_of_memory;
  try {
    Exec exec;
    status = mesh_slabs(exec, source, grid, out, options, slab_columns);
  } catch (const std::bad_alloc&) {
    status = mesh_out_of_memory;
  } catch (const std::length_error&) {
    status = mesh_out_of_memory;
  }
  if (status != mesh_ok) out = indexed_mesh{};
  return status;
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
