#ifndef ZEMCUFRACLS_VOLUME_SUMMARY_CUH
#define ZEMCUFRACLS_VOLUME_SUMMARY_CUH

// Which regions of a volume lie wholly on one side of the level, known before a slab's
// planes are gathered: a summary made by one read of the volume in its own memory order,
// and from it, per slab, the chunks that the count pass decides without their samples
// and the owners whose samples the gather may leave out.
//
// The summary holds one class per owner column (i, j) of the meshed box and block b of
// summary_layers layers: the union of the classes of the column's samples in planes
// b summary_layers .. (b + 1) summary_layers (clipped to the box's last plane), so that
// every layer's two planes lie in one block. A sample's class is 1 below the level and
// within corner_test_limit, 2 not below it and within the limit, 3 otherwise (NaN, or
// beyond the limit): a union of 1 or 2 is one side, the rule of corner_runs_one_side.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../core/zemcu_gridstride_walk.cuh"
#include "../core/zemcu_hostdevice.cuh"
#include "zemcufracls_mesher_slab.cuh"
#include "zemcufracls_volume_view.cuh"

namespace zemcuda::fractallevelset::lattice {

constexpr std::int64_t summary_layers = 8;

// Branch-free, so that the summary's loops vectorise.
ZEMCU_HOSTDEVICE inline std::uint8_t sample_class(float x, float iso) {
  const int bounded = int(x <= corner_test_limit) & int(x >= -corner_test_limit);
  return std::uint8_t((2 - int(x < iso)) | (3 - 3 * bounded));
}
ZEMCU_HOSTDEVICE inline bool one_side_class(std::uint8_t c) { return c == 1 || c == 2; }

ZEMCU_HOSTDEVICE inline std::int64_t stride_magnitude(std::int64_t s) { return s < 0 ? -s : s; }

// Blocks of the summary of a box nz layers high.
ZEMCU_HOSTDEVICE inline std::int64_t summary_blocks(std::int64_t nz) { return (nz + summary_layers - 1) / summary_layers; }

// The summary pass over a volume's box of nx x ny x nz cells, samples of element type T
// (values stored negated with negate, against iso as the passes see it) into
// classes[b owners + o], for a volume whose shortest stride is z's (see
// volume_source::summarise). Item c is a tile of `tile` columns consecutive along x at
// one y, each read along z; consecutive items step along the shorter of x's and y's
// strides, so that the read runs through memory in order. A tile's classes are written
// a row of 64 bytes to each block's plane: a column's own went one byte to each plane,
// and those scattered stores took most of the pass's time on one thread.
template <class T>
struct volume_summary_work {
  static constexpr std::int64_t tile = 64;
  static constexpr std::int64_t group_blocks = 64;  // the blocks of a tile held at once
  const unsigned char* base = nullptr;  // the sample of owner 0 in plane 0
  std::int64_t stride_x = 0, stride_y = 0, stride_z = 0;
  bool swapped = false, negate = false;
  std::int64_t nx = 0, ny = 0, nz = 0;
  float iso = 0.0f;
  std::uint8_t* classes = nullptr;

  ZEMCU_HOSTDEVICE std::int64_t owners() const { return (nx + 1) * (ny + 1); }
  ZEMCU_HOSTDEVICE std::int64_t tiles() const { return (nx + tile) / tile; }
  ZEMCU_HOSTDEVICE std::int64_t items() const { return tiles() * (ny + 1); }
  ZEMCU_HOSTDEVICE std::uint8_t class_at(const unsigned char* p) const {
    const float x = sample_as_float<T>(p, swapped);
    return sample_class(negate ? -x : x, iso);
  }
  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    const std::int64_t row = nx + 1;
    const bool y_inner = stride_magnitude(stride_y) <= stride_magnitude(stride_x);
    const std::int64_t t = y_inner ? c / (ny + 1) : c % tiles(), j = y_inner ? c % (ny + 1) : c / tiles();
    const std::int64_t i0 = t * tile, columns = row - i0 < tile ? row - i0 : tile;
    const bool packed = stride_z == std::int64_t(sizeof(T)) && (!swapped || sizeof(T) == 1);
    const std::int64_t blocks = summary_blocks(nz);
    std::uint8_t unions[group_blocks][tile];
    for (std::int64_t b0 = 0; b0 < blocks; b0 += group_blocks) {
      constexpr std::int64_t group_layers = group_blocks * summary_layers;
      const std::int64_t k0 = b0 * summary_layers, layers = nz - k0 < group_layers ? nz - k0 : group_layers;
      for (std::int64_t q = 0; q < columns; ++q) {
        const unsigned char* p = base + (i0 + q) * stride_x + j * stride_y + k0 * stride_z;
        if (packed) {
          // The next column lies a stride of x away, where the processor's prefetchers
          // do not look.
          if (q + 1 < columns) prefetch_elements(p + stride_x, 0, (layers + 1) * std::int64_t(sizeof(T)));
          column<true>(p, layers, unions, q);
        } else {
          column<false>(p, layers, unions, q);
        }
      }
      const std::int64_t group = blocks - b0 < group_blocks ? blocks - b0 : group_blocks;
      for (std::int64_t b = 0; b < group; ++b)
        std::memcpy(classes + (b0 + b) * owners() + i0 + j * row, unions[b], std::size_t(columns));
    }
  }

  // The classes of `layers` layers of one column from p on into unions[0][q],
  // unions[1][q], ...: the samples' classes of 8 blocks at a time first, in a loop that
  // vectorises, then their unions.
  template <bool Packed>
  ZEMCU_HOSTDEVICE void column(const unsigned char* p, std::int64_t layers, std::uint8_t (*unions)[tile],
                               std::int64_t q) const {
    constexpr std::int64_t piece = 8 * summary_layers;
    const std::int64_t step = Packed ? std::int64_t(sizeof(T)) : stride_z;
    std::uint8_t classes_of[piece + 1];
    for (std::int64_t p0 = 0; p0 < layers; p0 += piece) {
      const std::int64_t n = p0 + piece < layers ? piece : layers - p0;
      if constexpr (Packed && std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        // Each sample loaded where it lies, by a copy of its own that compiles to a plain
        // load: loads through sample_as_float went through the stack one vector at a
        // time, and a copy of the piece to the stack first stalled every vector load on
        // the stores before it.
        const unsigned char* src = p + p0 * step;
        const float sign = negate ? -1.0f : 1.0f;
        for (std::int64_t k = 0; k <= n; ++k) {
          T x;
          std::memcpy(&x, src + k * std::int64_t(sizeof(T)), sizeof(T));
          classes_of[k] = sample_class(float(x) * sign, iso);
        }
      } else {
        for (std::int64_t k = 0; k <= n; ++k) classes_of[k] = class_at(p + (p0 + k) * step);
      }
      std::uint8_t(*u)[tile] = unions + p0 / summary_layers;
      if (n == piece) {
        // Whole blocks: each one's first 8 classes folded as a word, then its top
        // plane's, the next block's first.
        static_assert(summary_layers == 8, "a block's classes below its top plane are one word");
        for (std::int64_t b = 0; b < 8; ++b) {
          std::uint64_t x;
          std::memcpy(&x, classes_of + b * summary_layers, sizeof x);
          x |= x >> 32, x |= x >> 16, x |= x >> 8;
          u[b][q] = std::uint8_t(x | classes_of[(b + 1) * summary_layers]);
        }
        continue;
      }
      for (std::int64_t k0 = 0; k0 < n; k0 += summary_layers, ++u) {
        const std::int64_t k1 = k0 + summary_layers < n ? k0 + summary_layers : n;
        std::uint8_t x = 0;
        for (std::int64_t k = k0; k <= k1; ++k) x |= classes_of[k];
        (*u)[q] = x;
      }
    }
  }
};

// The chunks of a slab that lie on one side by the summary, one byte per chunk of layers
// k0 .. k0 + layers (the next slab's first layer too, whose samples of the slab's top
// plane the carry hands on), nonzero for such a chunk; 0 for a chunk that meets the
// box's last row (its owners there have no cells, see volume_chunk_one_side) and 1 for
// a layer past the box. A chunk reads its owners' corners and the next ones' in its
// layer's two planes: the runs of owners begin .. end and begin + row .. end + row.
struct skip_work {
  const std::uint8_t* classes = nullptr;
  std::uint8_t* skip = nullptr;
  std::int64_t nx = 0, ny = 0, nz = 0, k0 = 0;

  ZEMCU_HOSTDEVICE void operator()(std::int64_t c) const {
    const std::int64_t row = nx + 1, owners = row * (ny + 1), chunks = (owners + chunk_owners - 1) / chunk_owners;
    const std::int64_t k = k0 + c / chunks, begin = (c % chunks) * chunk_owners, end = chunk_end(c % chunks, owners);
    if (k >= nz) {
      skip[c] = 1;
      return;
    }
    if (end > ny * row) {
      skip[c] = 0;
      return;
    }
    const std::uint8_t* u = classes + (k / summary_layers) * owners;
    // A chunk that ends where the box's last row begins would run one past the plane,
    // where no owner lies.
    const std::int64_t last = end + row < owners ? end : owners - 1 - row;
    skip[c] = one_side_class(union_of(u + begin, end + 1 - begin) | union_of(u + begin + row, last + 1 - begin));
  }

  // The union of the n classes from u on, a word at a time.
  ZEMCU_HOSTDEVICE static std::uint8_t union_of(const std::uint8_t* u, std::int64_t n) {
    std::uint64_t x = 0;
    std::int64_t q = 0;
    for (; q + 8 <= n; q += 8) {
      std::uint64_t w;
      std::memcpy(&w, u + q, sizeof w);
      x |= w;
    }
    x |= x >> 32, x |= x >> 16, x |= x >> 8;
    std::uint8_t all = std::uint8_t(x);
    for (; q < n; ++q) all |= u[q];
    return all;
  }
};

// True when a chunk that `skip` does not skip, in a layer of rows l0 .. l1 of skip
// (`chunks` chunks a row; null: none skipped), reads a corner of owners o0 .. o1 of its
// planes: the samples of a plane that only skipped chunks read need not be gathered.
ZEMCU_HOSTDEVICE inline bool owners_read(const std::uint8_t* skip, std::int64_t chunks, std::int64_t row,
                                         std::int64_t l0, std::int64_t l1, std::int64_t o0, std::int64_t o1) {
  if (skip == nullptr) return true;
  // The chunks whose runs of owners c 64 .. c 64 + 64, or the same one row on, meet o0 .. o1.
  for (int run = 0; run < 2; ++run) {
    const std::int64_t shift = run * row;
    if (o1 < shift) continue;
    const std::int64_t lo = o0 - shift > chunk_owners ? (o0 - shift - 1) / chunk_owners : 0;
    const std::int64_t hi = (o1 - shift) / chunk_owners < chunks ? (o1 - shift) / chunk_owners : chunks - 1;
    for (std::int64_t l = l0; l <= l1; ++l)
      for (std::int64_t c = lo; c <= hi; ++c)
        if (!skip[l * chunks + c]) return true;
  }
  return false;
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
