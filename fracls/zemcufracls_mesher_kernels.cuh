#ifndef ZEMCUFRACLS_MESHER_KERNELS_CUH
#define ZEMCUFRACLS_MESHER_KERNELS_CUH

// The whole-grid mesher's slab loop, written once over an executor: the device executor
// runs each pass as a kernel through zemcuda::launch on device buffers, the host
// executor runs the same chunk functions in plain loops on host buffers. Each slab's
// output goes to a mesh_sink, or is kept for the in-memory mesh.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "../core/zemcu_gridstride.cuh"
#include "../core/zemcu_gridstride_walk.cuh"
#include "../core/zemcu_runtime.cuh"
#include "zemcufracls_host_memory.cuh"
#include "zemcufracls_host_array.cuh"
#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesh_arrays.cuh"
#include "zemcufracls_mesh_pieces.cuh"
#include "zemcufracls_mesh_sink.cuh"
#include "zemcufracls_mesher_options.cuh"
#include "zemcufracls_mesher_count.cuh"
#include "zemcufracls_mesher_slab.cuh"
#include "zemcufracls_mesher_sources.cuh"
#include "zemcufracls_sink_thread.cuh"

namespace zemcuda::fractallevelset::lattice {

// One pass over chunks 0 .. count - 1 as a kernel: thread g takes chunks g, g + S, ...
// (on the stand-in a call takes the loops of a run of threads, sparing the launch's
// work for each thread, which the short chunks of empty space would otherwise pay).
template <class Work>
ZEMCU_KERNEL void chunk_pass_kf(Work work, std::int64_t count) {
  grid_stride_for_each(count, [&work](std::int64_t c) { work(c); });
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
  std::int64_t level0 = 0;  // the key level of the box's bottom plane
  bool negate = false;
  float* corner = nullptr;
  float* zface = nullptr;
  float* xface = nullptr;
  float* yface = nullptr;
  float* centre = nullptr;
  std::uint64_t* mask = nullptr;
  std::int32_t* first = nullptr;
  std::int32_t* chunk_firsts = nullptr;  // what base.chunk_firsts reads
  // A volume's chunks of layers k0 .. k0 + layers that lie on one side by its summary
  // (see skip_work); null when the summary decides none.
  std::uint8_t* skip = nullptr;

  ZEMCU_HOSTDEVICE std::int64_t owners() const { return base.owners(); }
  ZEMCU_HOSTDEVICE std::int64_t layer_chunks() const { return base.chunks(); }
  ZEMCU_HOSTDEVICE std::int64_t chunks() const { return layers * base.chunks(); }

  // The view of layer l (k0 + l; -1 when the slab only numbers plane 0).
  ZEMCU_HOSTDEVICE slab_view layer_view(std::int64_t l) const {
    slab_view v = base;
    const std::int64_t o = owners(), below = l * o, above = (l + 1) * o;
    v.layer = k0 < 0 ? -1 : k0 + l;
    v.level = level0 + v.layer + 1;
    v.corner_bottom = corner + below, v.corner_top = corner + above;
    if (!v.means_of_corners) {
      v.zface_bottom = zface + below, v.zface_top = zface + above;
      v.xface = xface + below, v.yface = yface + below, v.centre = centre + below;
    }
    v.mask_prev = mask + below, v.mask = mask + above;
    v.first_prev = first + below, v.first = first + above;
    v.chunk_counts = base.chunk_counts + 2 * l * layer_chunks();
    v.chunk_firsts = base.chunk_firsts + 2 * l * layer_chunks();
    // Below layer 0 lies the previous slab; the other layers' bottom planes are this one's.
    if (l > 0) v.vertex_base_prev = base.vertex_base;
    return v;
  }

  // Where layer 0's samples go; layer l's lie l owners() further on.
  sample_rows first_rows() const {
    sample_rows t;
    t.nx = base.nx, t.ny = base.ny, t.layer = k0 < 0 ? -1 : k0;
    t.ax = base.ax, t.ay = base.ay, t.az = base.az;
    t.negate = negate;
    t.skip = k0 < 0 ? nullptr : skip;
    const std::int64_t o = owners();
    t.corner_top = corner + o;
    if (!base.means_of_corners) t.zface_top = zface + o, t.xface = xface, t.yface = yface, t.centre = centre;
    return t;
  }
};

// A fill pass over the slab's chunks, all layers in one grid: chunk c is chunk c %
// layer_chunks() of layer c / layer_chunks(). A chunk with nothing to write (its count
// `Count`, 0 for vertices and 1 for triangles, is 0), as most of a volume's are, is left
// before the layer's view is made: a copy it would not use.
template <void (*Pass)(const slab_view&, std::int64_t), int Count>
struct fill_work {
  slab_arrays a;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    if (a.base.chunk_counts[2 * c + Count] == 0) return;
    Pass(a.layer_view(c / a.layer_chunks()), c % a.layer_chunks());
  }
};
// The count pass. Most chunks of a volume lie in empty space and are decided by the
// volume's summary, or else from their corner runs alone, before the layer's view is
// made: a copy they would not use. A chunk that the summary decides may have no samples
// gathered; it and the others decided so write nothing but their zero counts (see
// count_chunk for why that is enough).
struct count_work {
  slab_arrays a;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    const std::int64_t l = c / a.layer_chunks(), lc = c % a.layer_chunks();
    if (a.base.means_of_corners && a.k0 >= 0) {
      const float* bottom = a.corner + l * a.owners();
      if ((a.skip != nullptr && a.skip[c]) ||
          volume_chunk_one_side(bottom, bottom + a.owners(), a.base.nx, a.base.ny, a.base.iso, lc)) {
        a.base.chunk_counts[2 * c] = a.base.chunk_counts[2 * c + 1] = 0;
        return;
      }
    }
    count_chunk(a.layer_view(l), lc);
  }
};
using vertex_work = fill_work<fill_vertices_chunk, 0>;
using triangle_work = fill_work<fill_triangles_chunk, 1>;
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

// Executor of the host path: host memory, passes as loops on the calling thread.
class host_executor {
 public:
  template <class T>
  T* allocate(std::size_t n) {
    blocks_.push_back(host_block::of<T>(n));
    return blocks_.back().as<T>();
  }
  // Memory that only the passes use, each writing an element before reading it.
  template <class T>
  T* allocate_working(std::size_t n) {
    return allocate<T>(n);
  }
  void release_working(void* p) { release(p); }
  void release(void* p) {
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [p](const host_block& b) { return b.as<void>() == p; });
    if (it != blocks_.end()) blocks_.erase(it);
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
  static constexpr bool reads_host_memory = true;

 private:
  std::vector<host_block> blocks_;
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
  // Memory that only the passes use, each writing an element before reading it: plain
  // host memory where the kernels read it, for the runtime's allocations are filled as
  // they come, and the kernels, on many threads, are the better first writers.
  template <class T>
  T* allocate_working(std::size_t n) {
    if constexpr (reads_host_memory) return working_.allocate<T>(n);
    return allocate<T>(n);
  }
  void release_working(void* p) {
    if constexpr (reads_host_memory) {
      working_.release(p);
    } else {
      release(p);
    }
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
  // The stand-in's kernels run on host memory: its buffers are read where they lie.
  static constexpr bool reads_host_memory = kernels_read_host_memory;

 private:
  static bool copy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
    if (bytes == 0) return true;
    if (cudaMemcpy(dst, src, bytes, kind) == cudaSuccess) return true;
    cudaGetLastError();
    return false;
  }
  std::vector<void*> blocks_;
  host_executor working_;
};

// The rows of a slab loop: values and owner records (working memory of the passes) and
// per-chunk counts (copied to and from the host), allocated once for the tallest slab.
// False when an allocation failed.
template <class Exec>
bool allocate_rows(Exec& exec, slab_arrays& a, std::int64_t height) {
  const std::int64_t owners = a.owners(), chunks = height * a.layer_chunks();
  // Room for one more row and value: the count pass reads past the last owner.
  const std::size_t slack = std::size_t(a.base.nx + 2);
  const std::size_t rows = std::size_t((height + 1) * owners) + slack;
  const std::size_t layer_rows = std::size_t(height * owners) + slack;
  a.corner = exec.template allocate_working<float>(rows);
  bool ok = a.corner != nullptr;
  if (!a.base.means_of_corners) {
    a.zface = exec.template allocate_working<float>(rows);
    a.xface = exec.template allocate_working<float>(layer_rows);
    a.yface = exec.template allocate_working<float>(layer_rows);
    a.centre = exec.template allocate_working<float>(layer_rows);
    ok = ok && a.zface && a.xface && a.yface && a.centre;
  }
  a.mask = exec.template allocate_working<std::uint64_t>(rows);
  a.first = exec.template allocate_working<std::int32_t>(rows);
  a.base.chunk_counts = exec.template allocate<std::int32_t>(std::size_t(2 * chunks));
  a.chunk_firsts = exec.template allocate<std::int32_t>(std::size_t(2 * chunks));
  a.base.chunk_firsts = a.chunk_firsts;
  return ok && a.mask && a.first && a.base.chunk_counts && a.chunk_firsts;
}

// Gives the rows' working memory back once the slab loop is done with them.
template <class Exec>
void release_rows(Exec& exec, const slab_arrays& a) {
  for (void* p : {static_cast<void*>(a.corner), static_cast<void*>(a.zface), static_cast<void*>(a.xface),
                  static_cast<void*>(a.yface), static_cast<void*>(a.centre), static_cast<void*>(a.mask),
                  static_cast<void*>(a.first)})
    if (p != nullptr) exec.release_working(p);
}

// Room for n elements in a buffer of exec's working memory (the fill passes write every
// element a slab has before it is read), grown by half when short.
template <class Exec, class T>
bool room(Exec& exec, T*& buffer, std::int64_t& capacity, std::int64_t n) {
  if (n <= capacity) return true;
  exec.release_working(buffer);
  capacity = std::max(n, capacity + capacity / 2);
  buffer = exec.template allocate_working<T>(std::size_t(capacity));
  return buffer != nullptr;
}

// A slab's output buffers of an executor, reused from slab to slab.
struct slab_buffers {
  cuvec3f* vertices = nullptr;
  std::uint64_t* keys = nullptr;
  std::int32_t* triangles = nullptr;
  std::int64_t vertex_room = 0, key_room = 0, triangle_room = 0;

  // Room for a slab of `vertices` and `triangles`, into the view's output pointers. A
  // mesh status.
  template <class Exec>
  int prepare(Exec& exec, slab_view& v, std::int64_t vertex_count, std::int64_t triangle_count, bool with_keys) {
    if (!room(exec, vertices, vertex_room, vertex_count) || !room(exec, triangles, triangle_room, 3 * triangle_count) ||
        (with_keys && !room(exec, keys, key_room, vertex_count)))
      return mesh_out_of_memory;
    v.vertices = vertices;
    v.keys = with_keys ? keys : nullptr;
    v.triangles = triangles;
    return mesh_ok;
  }
};

// Keeps the slabs of an in-memory output in the mesh: an indexed_mesh's vectors take a
// copy of the pieces, a mesh_arrays takes the arrays the slabs were written into.
template <class T>
void keep(piece_list<T>& pieces, std::vector<T>& v) {
  pieces.join_into(v);
}
template <class T>
void keep(host_array<T>& slabs, host_array<T>& a) {
  a = std::move(slabs);
}

// The in-memory output into a Mesh, an indexed_mesh or a mesh_arrays. The fill passes
// write each slab into host memory where the kernels read it (else a slab's device
// buffers are downloaded there): for an indexed_mesh into pieces, joined into its vectors
// at the end, once their sizes are known; for a mesh_arrays into the arrays themselves.
template <class Exec, class Mesh>
class memory_output {
  template <class T>
  using slabs = std::conditional_t<std::is_same_v<Mesh, indexed_mesh>, piece_list<T>, host_array<T>>;

 public:
  memory_output(Exec& exec, Mesh& out, bool keys) : exec_(exec), out_(out), keys_(keys) {}

  // Room for a slab of `vertices` and `triangles`, into the view's output pointers. A
  // mesh status.
  int prepare(slab_view& v, std::int64_t vertices, std::int64_t triangles) {
    vertex_room_ = vertices_.add(std::size_t(vertices));
    triangle_room_ = reinterpret_cast<std::int32_t*>(triangles_.add(std::size_t(triangles)));
    key_room_ = keys_ ? keys_slabs_.add(std::size_t(vertices)) : nullptr;
    if (vertex_room_ == nullptr || triangle_room_ == nullptr || (keys_ && key_room_ == nullptr))
      return mesh_out_of_memory;
    if constexpr (!Exec::reads_host_memory) {
      return device_.prepare(exec_, v, vertices, triangles, keys_);
    } else {
      v.vertices = vertex_room_;
      v.keys = key_room_;
      v.triangles = triangle_room_;
      return mesh_ok;
    }
  }

  // Keeps the slab last prepared and filled, of `vertices` and `triangles`. A mesh status.
  int hand_over(std::int64_t, std::int64_t vertices, std::int64_t triangles, bool) {
    if constexpr (Exec::reads_host_memory) {
      return mesh_ok;
    } else {
      const bool copied = exec_.download(vertex_room_, device_.vertices, std::size_t(vertices)) &&
                          exec_.download(triangle_room_, device_.triangles, std::size_t(3 * triangles)) &&
                          (!keys_ || exec_.download(key_room_, device_.keys, std::size_t(vertices)));
      return copied ? mesh_ok : mesh_device_error;
    }
  }

  // Puts the slabs into the mesh, the triangles (the most memory) first. A mesh status;
  // std::bad_alloc when an indexed_mesh cannot hold them.
  int finish() {
    keep(triangles_, out_.triangles);
    keep(vertices_, out_.vertices);
    if (keys_) keep(keys_slabs_, out_.keys);
    return mesh_ok;
  }

 private:
  Exec& exec_;
  Mesh& out_;
  bool keys_;
  slabs<cuvec3f> vertices_;
  slabs<std::array<std::int32_t, 3>> triangles_;
  slabs<std::uint64_t> keys_slabs_;
  // The last slab's room.
  cuvec3f* vertex_room_ = nullptr;
  std::int32_t* triangle_room_ = nullptr;
  std::uint64_t* key_room_ = nullptr;
  slab_buffers device_;  // used where the kernels do not read host memory
};

// The output to a sink. The fill passes write a slab into buffers that are reused from
// slab to slab (grown when a slab needs more); a piece points into them, or, for a GPU's
// buffers, into host copies of them. The kernel path hands a slab to the sink on a thread
// of its own, one for the run, while the next slab is sampled, counted and filled, into
// the other of two buffer sets; the host path hands it over on the calling thread.
template <class Exec>
class slab_output {
 public:
  slab_output(Exec& exec, mesh_sink& sink, bool keys) : exec_(exec), sink_(sink), keys_(keys), beside_(sink) {}

  // Room for a slab of `vertices` and `triangles`, into the view's output pointers. A
  // mesh status.
  int prepare(slab_view& v, std::int64_t vertices, std::int64_t triangles) {
    return set_[next_].device.prepare(exec_, v, vertices, triangles, keys_);
  }

  // Hands the slab last prepared and filled over to the sink as the piece of vertices
  // first_vertex .. first_vertex + vertices - 1 and `triangles` triangles; the last
  // piece of the run says so. A mesh status; rethrows the sink's std::bad_alloc.
  int hand_over(std::int64_t first_vertex, std::int64_t vertices, std::int64_t triangles, bool last) {
    buffers& b = set_[next_];
    mesh_piece piece;
    piece.first_vertex = first_vertex, piece.vertex_count = vertices, piece.triangle_count = triangles;
    piece.oldest_referenced = last ? first_vertex + vertices : first_vertex;
    if constexpr (Exec::reads_host_memory) {
      piece.vertices = b.device.vertices;
      piece.keys = keys_ ? b.device.keys : nullptr;
      piece.triangles = reinterpret_cast<const std::array<std::int32_t, 3>*>(b.device.triangles);
    } else {
      b.host_vertices.resize(std::size_t(std::max(vertices, std::int64_t(b.host_vertices.size()))));
      b.host_triangles.resize(std::size_t(std::max(3 * triangles, std::int64_t(b.host_triangles.size()))));
      if (keys_) b.host_keys.resize(std::size_t(std::max(vertices, std::int64_t(b.host_keys.size()))));
      if (!exec_.download(b.host_vertices.data(), b.device.vertices, std::size_t(vertices)) ||
          !exec_.download(b.host_triangles.data(), b.device.triangles, std::size_t(3 * triangles)) ||
          (keys_ && !exec_.download(b.host_keys.data(), b.device.keys, std::size_t(vertices))))
        return mesh_device_error;
      piece.vertices = b.host_vertices.data();
      piece.keys = keys_ ? b.host_keys.data() : nullptr;
      piece.triangles = reinterpret_cast<const std::array<std::int32_t, 3>*>(b.host_triangles.data());
    }
    if constexpr (!beside) {
      return sink_.take(piece) ? mesh_ok : mesh_output_failed;
    } else {
      if (!beside_.wait()) return mesh_output_failed;
      beside_.give(piece);
      next_ ^= 1;
      return mesh_ok;
    }
  }

  // Waits for the sink to take the last piece handed over. A mesh status.
  int finish() { return beside_.wait() ? mesh_ok : mesh_output_failed; }

 private:
  static constexpr bool beside = !std::is_same_v<Exec, host_executor>;

  struct buffers {
    slab_buffers device;
    std::vector<cuvec3f> host_vertices;
    std::vector<std::uint64_t> host_keys;
    std::vector<std::int32_t> host_triangles;
  };

  Exec& exec_;
  mesh_sink& sink_;
  bool keys_;
  buffers set_[2];
  int next_ = 0;
  // Last, so that its thread is done with the buffers before they go.
  sink_thread beside_;
};

// Lattice columns per slab by default: about 2^22, so that each pass has work for every
// thread and the passes, each waiting for its slowest thread, are few.
constexpr std::int64_t default_slab_columns = std::int64_t(1) << 22;

// Layers per slab: enough for about `columns` owners, and at least one.
inline std::int64_t slab_layers(std::int64_t owners, std::int64_t nz, std::int64_t columns) {
  return std::max<std::int64_t>(1, std::min<std::int64_t>(nz, columns / owners));
}

// The box of cells to mesh: options.cells, or the whole lattice. False when the cells
// are empty or reach outside the lattice.
inline bool meshed_cells(const lattice_box& lattice, const mesh_options& options, cell_box& cells) {
  if (!options.cells) {
    for (int d = 0; d < 3; ++d) cells.lower[d] = lattice.lower[d], cells.upper[d] = lattice.upper[d];
    return true;
  }
  cells = *options.cells;
  for (int d = 0; d < 3; ++d)
    if (!(lattice.lower[d] <= cells.lower[d] && cells.lower[d] < cells.upper[d] && cells.upper[d] <= lattice.upper[d]))
      return false;
  return true;
}

// The slab loop over the cells of a usable lattice, its output handed to output slab by
// slab. Returns a mesh status.
template <class Exec, class Source, class Output>
int mesh_slabs(Exec& exec, const Source& source, const lattice_box& lattice, const cell_box& cells, Output& output,
               const mesh_options& options, std::int64_t slab_columns) {
  const std::int64_t nx = cells.upper[0] - cells.lower[0], ny = cells.upper[1] - cells.lower[1];
  const std::int64_t nz = cells.upper[2] - cells.lower[2];
  const std::int64_t owners = (nx + 1) * (ny + 1);
  // A layer of more than 2^36 lattice columns needs terabytes: refuse it before asking.
  if (owners > (std::int64_t(1) << 36)) return mesh_out_of_memory;
  const std::int64_t height = slab_layers(owners, nz, slab_columns);
  const std::int64_t slab_count = (nz + height - 1) / height;
  constexpr std::int64_t max_count = std::numeric_limits<std::int32_t>::max();

  slab_arrays a;
  slab_view& v = a.base;
  v.nx = nx, v.ny = ny;
  a.negate = options.inside == mesh_inside::above;
  v.iso = a.negate ? -options.iso : options.iso;
  v.means_of_corners = Source::means_of_corners;
  axis_coordinates* axes[3] = {&v.ax, &v.ay, &v.az};
  for (int d = 0; d < 3; ++d) {
    *axes[d] = lattice.axis[d];
    axes[d]->first = 2 * cells.lower[d];
  }
  v.key_i0 = cells.lower[0], v.key_j0 = cells.lower[1], a.level0 = cells.lower[2];
  if (!allocate_rows(exec, a, height)) return mesh_out_of_memory;
  // A volume read where the kernels run is summarised first, so that the gather and the
  // count pass leave out what lies on one side; without the memory for it, nothing is.
  std::uint8_t* classes = nullptr;
  if constexpr (Source::means_of_corners && Exec::reads_host_memory) {
    classes = source.summarise(exec, nx, ny, nz, cells.lower[0], cells.lower[1], cells.lower[2], v.iso, a.negate);
    if (classes != nullptr) a.skip = exec.template allocate_working<std::uint8_t>(std::size_t((height + 1) * v.chunks()));
  }
  std::vector<std::int32_t> counts(std::size_t(2 * height * v.chunks())), firsts(counts.size());

  std::int64_t vertices_done = 0, triangles_done = 0;
  // The first step numbers plane 0 alone (k0 = -1, one layer); then slab s holds layers
  // s * height on.
  for (std::int64_t s = -1; s < slab_count; ++s) {
    a.k0 = s < 0 ? -1 : s * height;
    a.layers = s < 0 ? 1 : std::min(height, nz - a.k0);
    const std::int64_t slab_chunks = a.chunks();
    if (a.skip != nullptr && s >= 0) exec.run(skip_work{classes, a.skip, nx, ny, nz, a.k0}, slab_chunks + v.chunks());
    if (!source.sample(exec, a.first_rows(), a.layers, cells.lower[0], cells.lower[1], cells.lower[2] + a.k0 + 1))
      return mesh_device_error;
    exec.run(count_work{a}, slab_chunks);
    if (!exec.download(counts.data(), v.chunk_counts, std::size_t(2 * slab_chunks))) return mesh_device_error;

    // Each chunk's first vertex and triangle within the slab.
    std::int64_t slab_vertices = 0, slab_triangles = 0;
    for (std::int64_t c = 0; c < slab_chunks; ++c) {
      firsts[std::size_t(2 * c)] = std::int32_t(slab_vertices);
      firsts[std::size_t(2 * c + 1)] = std::int32_t(slab_triangles);
      slab_vertices += counts[std::size_t(2 * c)];
      slab_triangles += counts[std::size_t(2 * c + 1)];
    }
    if (vertices_done + slab_vertices > max_count || triangles_done + slab_triangles > max_count)
      return mesh_too_large;
    if (!exec.upload(a.chunk_firsts, firsts.data(), std::size_t(2 * slab_chunks)))
      return mesh_device_error;

    int status = output.prepare(v, slab_vertices, slab_triangles);
    if (status != mesh_ok) return status;
    v.vertex_base_prev = v.vertex_base;
    v.vertex_base = std::int32_t(vertices_done);
    exec.run(vertex_work{a}, slab_chunks);
    if (s >= 0) exec.run(triangle_work{a}, slab_chunks);
    exec.run(carry_work{a}, v.chunks());
    if (!exec.finish()) return mesh_device_error;
    status = output.hand_over(vertices_done, slab_vertices, slab_triangles, s + 1 == slab_count);
    if (status != mesh_ok) return status;
    vertices_done += slab_vertices;
    triangles_done += slab_triangles;
    if (s >= 0 && options.progress && !options.progress(s + 1, slab_count, options.progress_user))
      return mesh_cancelled;
  }
  release_rows(exec, a);
  for (void* p : {static_cast<void*>(classes), static_cast<void*>(a.skip)})
    if (p != nullptr) exec.release_working(p);
  return output.finish();
}

// Validates and runs the slab loop into an Output made of (exec, target, options.keys),
// host allocation failures included. The output does not depend on the slab size
// (options.slab_columns).
template <class Exec, class Output, class Source, class Target>
int run_slab_loop(const Source& source, const lattice_box& lattice, Target& target, const mesh_options& options) {
  const std::int64_t slab_columns = options.slab_columns > 0 ? options.slab_columns : default_slab_columns;
  if (!lattice.usable) return mesh_bad_grid;
  cell_box cells;
  if (!meshed_cells(lattice, options, cells)) return mesh_bad_input;
  try {
    Exec exec;
    Output output(exec, target, options.keys);
    return mesh_slabs(exec, source, lattice, cells, output, options, slab_columns);
  } catch (const std::bad_alloc&) {
    return mesh_out_of_memory;
  } catch (const std::length_error&) {
    return mesh_out_of_memory;
  }
}

// The slab loop into sink.
template <class Exec, class Source>
int run_mesher(const Source& source, const lattice_box& lattice, mesh_sink& sink, const mesh_options& options) {
  return run_slab_loop<Exec, slab_output<Exec>>(source, lattice, sink, options);
}

// The same into out, an indexed_mesh or a mesh_arrays, emptied on failure.
template <class Exec, class Source, class Mesh>
int run_in_memory(const Source& source, const lattice_box& lattice, Mesh& out, const mesh_options& options) {
  out = Mesh{};
  const int status = run_slab_loop<Exec, memory_output<Exec, Mesh>>(source, lattice, out, options);
  if (status != mesh_ok) out = Mesh{};
  return status;
}
template <class Exec, class Source>
int run_mesher(const Source& source, const lattice_box& lattice, indexed_mesh& out, const mesh_options& options) {
  return run_in_memory<Exec>(source, lattice, out, options);
}
template <class Exec, class Source>
int run_mesher(const Source& source, const lattice_box& lattice, mesh_arrays& out, const mesh_options& options) {
  return run_in_memory<Exec>(source, lattice, out, options);
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
