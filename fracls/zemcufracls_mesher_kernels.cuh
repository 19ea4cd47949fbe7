#ifndef ZEMCUFRACLS_MESHER_KERNELS_CUH
#define ZEMCUFRACLS_MESHER_KERNELS_CUH

// The whole-grid mesher's slab loop, written once over an executor: the device executor
// runs each pass as a kernel through zemcuda::launch on device buffers, the host
// executor runs the same chunk functions in plain loops on host buffers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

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

struct count_work {
  slab_view v;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const { count_chunk(v, c); }
};
struct vertex_work {
  slab_view v;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const { fill_vertices_chunk(v, c); }
};
struct triangle_work {
  slab_view v;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const { fill_triangles_chunk(v, c); }
};

// Where a slab's samples go: the top plane's corner and z face centre values and the
// layer's x face, y face and centre values, per owner.
struct sample_target {
  std::int64_t nx = 0, ny = 0;
  std::int64_t layer = 0;  // -1: plane 0 only
  axis_map ax, ay, az;
  float* corner_top = nullptr;
  float* zface_top = nullptr;
  float* xface = nullptr;
  float* yface = nullptr;
  float* centre = nullptr;
  const float* corner_bottom = nullptr;

  ZEMCU_HOSTDEVICE std::int64_t owners() const { return (nx + 1) * (ny + 1); }
};

// Samples a function at every point the slab owns, once each.
template <class F>
struct function_sample_work {
  F f;
  sample_target t;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    const std::int64_t begin = c * chunk_owners;
    const std::int64_t end = chunk_end(c, t.owners());
    const std::int64_t kz = t.layer < 0 ? 0 : 2 * t.layer + 2;
    const float ztop = t.az.at(kz), zmid = t.az.at(kz - 1);
    for (std::int64_t o = begin; o < end; ++o) {
      const std::int64_t i = o % (t.nx + 1), j = o / (t.nx + 1);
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

// A volume's face centre values (the mean of the face's 4 corners) and centre values
// (the mean of the 8), from the corner planes: ((a + b) + (c + d)) * 0.25 with the
// corners in lattice order (x fastest, then y, then z), and the two bottom and two top
// pairs likewise for the centre, ((... ) + (...)) * 0.125.
struct volume_derive_work {
  sample_target t;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    const std::int64_t begin = c * chunk_owners;
    const std::int64_t end = chunk_end(c, t.owners());
    const std::int64_t row = t.nx + 1;
    const float* top = t.corner_top;
    const float* bottom = t.corner_bottom;
    for (std::int64_t o = begin; o < end; ++o) {
      const std::int64_t i = o % row, j = o / row;
      const bool in_x = i < t.nx, in_y = j < t.ny;
      if (in_x && in_y) t.zface_top[o] = ((top[o] + top[o + 1]) + (top[o + row] + top[o + row + 1])) * 0.25f;
      if (t.layer < 0) continue;
      if (in_y) t.xface[o] = ((bottom[o] + bottom[o + row]) + (top[o] + top[o + row])) * 0.25f;
      if (in_x) t.yface[o] = ((bottom[o] + bottom[o + 1]) + (top[o] + top[o + 1])) * 0.25f;
      if (in_x && in_y)
        t.centre[o] = (((bottom[o] + bottom[o + 1]) + (bottom[o + row] + bottom[o + row + 1])) +
                       ((top[o] + top[o + 1]) + (top[o + row] + top[o + row + 1]))) *
                      0.125f;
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
    constexpr std::int64_t block = 128;
    const std::int64_t blocks = std::max<std::int64_t>(1, std::min<std::int64_t>((count + block - 1) / block, 65535));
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

// Where the slab loop gets its samples from: a function, or a volume's corner planes.
template <class F>
struct function_source {
  const F* f;
  template <class Exec>
  bool sample(Exec& exec, const sample_target& t, std::int64_t chunks) const {
    exec.run(function_sample_work<F>{*f, t}, chunks);
    return true;
  }
};

struct volume_source {
  const float* corners;  // host memory, (nx + 1) (ny + 1) (nz + 1) values, x fastest
  template <class Exec>
  bool sample(Exec& exec, const sample_target& t, std::int64_t chunks) const {
    const std::int64_t plane = t.layer < 0 ? 0 : t.layer + 1;
    if (!exec.upload(t.corner_top, corners + plane * t.owners(), std::size_t(t.owners()))) return false;
    exec.run(volume_derive_work{t}, chunks);
    return true;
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

// The slab loop. Returns a mesh status; on failure `out` is left for the caller to empty.
template <class Exec, class Source>
int mesh_slabs(Exec& exec, const Source& source, const mesh_grid& grid, indexed_mesh& out,
               const mesh_options& options) {
  const std::int64_t nx = grid.nx, ny = grid.ny, nz = grid.nz;
  const std::int64_t owners = (nx + 1) * (ny + 1);
  const std::int64_t chunks = (owners + chunk_owners - 1) / chunk_owners;
  constexpr std::int64_t max_count = std::numeric_limits<std::int32_t>::max();

  float* corner[2] = {exec.template allocate<float>(owners), exec.template allocate<float>(owners)};
  float* zface[2] = {exec.template allocate<float>(owners), exec.template allocate<float>(owners)};
  float* xface = exec.template allocate<float>(owners);
  float* yface = exec.template allocate<float>(owners);
  float* centre = exec.template allocate<float>(owners);
  std::uint64_t* mask[2] = {exec.template allocate<std::uint64_t>(owners),
                            exec.template allocate<std::uint64_t>(owners)};
  std::int32_t* first[2] = {exec.template allocate<std::int32_t>(owners),
                            exec.template allocate<std::int32_t>(owners)};
  std::int32_t* chunk_counts = exec.template allocate<std::int32_t>(3 * chunks);
  std::int32_t* chunk_firsts = exec.template allocate<std::int32_t>(2 * chunks);
  for (void* p : {static_cast<void*>(corner[0]), static_cast<void*>(corner[1]), static_cast<void*>(zface[0]),
                  static_cast<void*>(zface[1]), static_cast<void*>(xface), static_cast<void*>(yface),
                  static_cast<void*>(centre), static_cast<void*>(mask[0]), static_cast<void*>(mask[1]),
                  static_cast<void*>(first[0]), static_cast<void*>(first[1]), static_cast<void*>(chunk_counts),
                  static_cast<void*>(chunk_firsts)})
    if (p == nullptr) return mesh_out_of_memory;
  std::vector<std::int32_t> counts(std::size_t(3 * chunks)), firsts(std::size_t(2 * chunks));

  // Device output of one slab, grown as slabs need more.
  cuvec3f* slab_vertices = nullptr;
  std::int32_t* slab_triangles = nullptr;
  std::int64_t vertex_room = 0, triangle_room = 0;

  const auto axis = [](float lo, float hi, std::int32_t n) { return axis_map{lo, hi - lo, float(n)}; };
  slab_view v;
  v.nx = nx, v.ny = ny, v.iso = options.iso;
  v.ax = axis(grid.lower.x, grid.upper.x, grid.nx);
  v.ay = axis(grid.lower.y, grid.upper.y, grid.ny);
  v.az = axis(grid.lower.z, grid.upper.z, grid.nz);
  v.chunk_counts = chunk_counts;
  v.chunk_firsts = chunk_firsts;

  std::int64_t vertices_done = 0, point_vertices = 0;
  int top = 0;
  for (std::int64_t k = -1; k < nz; ++k) {
    const int bottom = 1 - top;
    sample_target t;
    t.nx = nx, t.ny = ny, t.layer = k, t.ax = v.ax, t.ay = v.ay, t.az = v.az;
    t.corner_top = corner[top], t.zface_top = zface[top], t.corner_bottom = corner[bottom];
    t.xface = xface, t.yface = yface, t.centre = centre;
    if (!source.sample(exec, t, chunks)) return mesh_device_error;

    v.layer = k;
    v.corner_top = corner[top], v.zface_top = zface[top];
    v.corner_bottom = corner[bottom], v.zface_bottom = zface[bottom];
    v.xface = xface, v.yface = yface, v.centre = centre;
    v.mask = mask[top], v.first = first[top];
    v.mask_prev = mask[bottom], v.first_prev = first[bottom];
    exec.run(count_work{v}, chunks);
    if (!exec.download(counts.data(), chunk_counts, counts.size())) return mesh_device_error;

    std::int64_t slab_vertex_count = 0, slab_triangle_count = 0;
    for (std::int64_t c = 0; c < chunks; ++c) {
      firsts[2 * c] = std::int32_t(slab_vertex_count);
      firsts[2 * c + 1] = std::int32_t(slab_triangle_count);
      slab_vertex_count += counts[3 * c];
      slab_triangle_count += counts[3 * c + 1];
      point_vertices += counts[3 * c + 2];
    }
    if (vertices_done + slab_vertex_count > max_count || out.triangle_count() + slab_triangle_count > max_count)
      return mesh_too_large;
    if (!exec.upload(chunk_firsts, firsts.data(), firsts.size())) return mesh_device_error;

    const std::size_t old_vertices = out.vertices.size(), old_triangles = out.triangles.size();
    out.vertices.resize(old_vertices + std::size_t(slab_vertex_count));
    out.triangles.resize(old_triangles + std::size_t(slab_triangle_count));
    if constexpr (Exec::writes_output_directly) {
      slab_vertices = out.vertices.data() + old_vertices;
      slab_triangles = reinterpret_cast<std::int32_t*>(out.triangles.data()) + 3 * old_triangles;
    } else {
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
    exec.run(vertex_work{v}, chunks);
    if (k >= 0) exec.run(triangle_work{v}, chunks);
    if constexpr (!Exec::writes_output_directly) {
      if (!exec.download(out.vertices.data() + old_vertices, slab_vertices, std::size_t(slab_vertex_count)) ||
          !exec.download(reinterpret_cast<std::int32_t*>(out.triangles.data()) + 3 * old_triangles, slab_triangles,
                         std::size_t(3 * slab_triangle_count)))
        return mesh_device_error;
    }
    if (!exec.finish()) return mesh_device_error;
    vertices_done += slab_vertex_count;
    top = bottom;
    if (k >= 0 && options.progress) options.progress(k + 1, nz, options.progress_user);
  }
  return point_vertices > 0 ? split_point_vertices(out) : mesh_ok;
}

// Validates, runs the slab loop and empties `out` on failure, host allocation failures
// included.
template <class Exec, class Source>
int run_mesher(const Source& source, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options) {
  out = indexed_mesh{};
  if (!usable_grid(grid)) return mesh_bad_grid;
  int status = mesh_out_of_memory;
  try {
    Exec exec;
    status = mesh_slabs(exec, source, grid, out, options);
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
