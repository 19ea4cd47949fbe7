#ifndef ZEMCUFRACLS_MESHER_COUNT_CUH
#define ZEMCUFRACLS_MESHER_COUNT_CUH

// The count pass of the whole-grid mesher, one chunk of owners at a time. It classifies
// the cells of a chunk at once, as bit words of their points' signs, and reads from the
// words each cell's negative bits and the chunk's triangle count: the same results as
// cell_negative_bits and count_cell_triangles cell by cell.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "zemcufracls_mesher_lattice.cuh"
#include "zemcufracls_mesher_slab.cuh"

#if !defined(__CUDACC__) && (defined(__SSE__) || defined(__AVX__) || defined(__AVX512F__))
#include <immintrin.h>
#endif

namespace zemcuda::fractallevelset::lattice {

// Bit q (q < n <= 64) set where r[q] < iso, NaN not below, as cell_negative_bits has it.
ZEMCU_HOSTDEVICE inline std::uint64_t below_word(const float* r, std::int64_t n, float iso) {
  std::uint64_t w = 0;
  std::int64_t q = 0;
  // The compiler does not turn the plain loop into vector compares and mask moves.
#if !defined(__CUDACC__) && defined(__AVX512F__)
  for (const __m512 level = _mm512_set1_ps(iso); q + 16 <= n; q += 16)
    w |= std::uint64_t(_mm512_cmp_ps_mask(_mm512_loadu_ps(r + q), level, _CMP_LT_OQ)) << q;
#elif !defined(__CUDACC__) && defined(__AVX__)
  for (const __m256 level = _mm256_set1_ps(iso); q + 8 <= n; q += 8)
    w |= std::uint64_t(unsigned(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(r + q), level, _CMP_LT_OQ)))) << q;
#elif !defined(__CUDACC__) && defined(__SSE__)
  for (const __m128 level = _mm_set1_ps(iso); q + 4 <= n; q += 4)
    w |= std::uint64_t(unsigned(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(r + q), level)))) << q;
#endif
  for (; q < n; ++q) w |= std::uint64_t(r[q] < iso) << q;
  return w;
}

// The negative bits of the cells of a run of owners: bit q of point[p] is bit p of the
// negative bits of the cell of the run's owner q.
struct chunk_signs {
  std::uint64_t point[15];

  // The owners whose cells have points on both sides.
  ZEMCU_HOSTDEVICE std::uint64_t mixed() const {
    std::uint64_t any = 0, all = ~std::uint64_t(0);
    for (std::uint64_t w : point) any |= w, all &= w;
    return any & ~all;
  }
  // The negative bits of owner q's cell.
  ZEMCU_HOSTDEVICE unsigned negative(int q) const {
    unsigned n = 0;
    for (int p = 0; p < 15; ++p) n |= unsigned(point[p] >> q & 1u) << p;
    return n;
  }
};

// The signs of r[1 .. n] from w, those of r[0 .. n - 1].
ZEMCU_HOSTDEVICE inline std::uint64_t next_below_word(std::uint64_t w, const float* r, std::int64_t n, float iso) {
  return w >> 1 | std::uint64_t(r[n] < iso) << (n - 1);
}

// The signs of the cells of the n <= chunk_owners owners of layer view v (which has a
// layer) from `begin` on. Owners on the last row and column read past their cell (the
// arrays have room): their bits mean nothing.
ZEMCU_HOSTDEVICE inline chunk_signs chunk_cell_signs(const slab_view& v, std::int64_t begin, std::int64_t n) {
  const std::int64_t row = v.row();
  const float *b = v.corner_bottom + begin, *t = v.corner_top + begin;
  // The runs of the points whose neighbour along x is a point of the next owner: the
  // corners at x = 0 and the x face (0,1,1), one value past the chunk.
  const float* low_x[5] = {b, b + row, t, t + row, nullptr};
  // The runs of the centre, the y faces (1,0,1) and (1,2,1) and the z faces (1,1,0) and
  // (1,1,2).
  const float* middle[5];
  float means[5][chunk_owners], x_face[chunk_owners + 1];
  if (v.means_of_corners) {
    float *centre = means[0], *y0 = means[1], *y2 = means[2], *z0 = means[3], *z2 = means[4];
    // The view's own means, so that the count and the fills see the same values.
    for (std::int64_t q = 0; q < n; ++q) {
      const std::int64_t o = begin + q;
      centre[q] = v.centre_value(o);
      y0[q] = v.yface_value(o), y2[q] = v.yface_value(o + row);
      z0[q] = v.zface_bottom_value(o), z2[q] = v.zface_top_value(o);
      x_face[q] = v.xface_value(o);
    }
    x_face[n] = v.xface_value(begin + n);
    for (int r = 0; r < 5; ++r) middle[r] = means[r];
    low_x[4] = x_face;
  } else {
    const float* y = v.yface + begin;
    const float* rest[5] = {v.centre + begin, y, y + row, v.zface_bottom + begin, v.zface_top + begin};
    for (int r = 0; r < 5; ++r) middle[r] = rest[r];
    low_x[4] = v.xface + begin;
  }
  const float iso = v.iso;
  std::uint64_t low[5];
  for (int r = 0; r < 5; ++r) low[r] = below_word(low_x[r], n, iso);
  chunk_signs s;
  // mtcube's numbering: corners 0 to 7 around the bottom and the top face, then the
  // centre, the y faces, the x faces (0,1,1) and (2,1,1), the z faces.
  const int low_point[5] = {0, 3, 4, 7, 11}, high_point[5] = {1, 2, 5, 6, 12}, middle_point[5] = {8, 9, 10, 13, 14};
  for (int r = 0; r < 5; ++r) {
    s.point[low_point[r]] = low[r];
    s.point[high_point[r]] = next_below_word(low[r], low_x[r], n, iso);
    s.point[middle_point[r]] = below_word(middle[r], n, iso);
  }
  return s;
}

// The triangles of the cells of the owners `lanes` of a run, as count_cell_triangles
// counts them, on 64 cells at a time: a tetrahedron with k negative points has 1
// triangle for odd k and 2 for k = 2.
ZEMCU_HOSTDEVICE inline int chunk_triangles(const chunk_signs& s, std::uint64_t lanes) {
  const derived_tables& tab = tables();
  int n = 0;
  for (int f = 0; f < 6; ++f) {
    // Sums of two bits as (s, c): s for one of them, c for both.
    const std::uint64_t a = s.point[8], b = s.point[9 + f], s1 = a ^ b, c1 = a & b;
    const unsigned char* q = tab.face_corners[f];
    for (int e = 0; e < 4; ++e) {
      const std::uint64_t u = s.point[q[e]], w = s.point[q[(e + 1) & 3]], s2 = u ^ w, c2 = u & w;
      const std::uint64_t odd = s1 ^ s2, two = (s1 & s2) | (c1 & ~(c2 | s2)) | (c2 & ~(c1 | s1));
      n += popcount64(odd & lanes) + 2 * popcount64(two & lanes);
    }
  }
  return n;
}

// All owners of a run of n <= 64 owners.
ZEMCU_HOSTDEVICE inline std::uint64_t run_lanes(std::int64_t n) {
  return n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
}

// The owners of a run of n owners from `begin` on that have a cell: not at i = nx, not
// on row j = ny.
ZEMCU_HOSTDEVICE inline std::uint64_t cell_lanes(const slab_view& v, std::int64_t begin, std::int64_t n) {
  const std::int64_t row = v.row(), i0 = begin % row, j0 = begin / row;
  std::uint64_t lanes = run_lanes(n);
  for (std::int64_t q = v.nx - i0; q < n; q += row) lanes &= ~(std::uint64_t(1) << q);
  const std::int64_t last_row = (v.ny - j0) * row - i0;
  if (last_row < n) lanes &= last_row > 0 ? (std::uint64_t(1) << last_row) - 1 : 0;
  return lanes;
}

// Count pass of chunk c: every owner's mask, and the chunk's vertices and triangles. A
// volume's chunks are first put to volume_chunk_one_side (by count_work, before it makes
// the layer's view).
ZEMCU_HOSTDEVICE inline void count_chunk(const slab_view& v, std::int64_t c) {
  const std::int64_t begin = c * chunk_owners, n = chunk_end(c, v.owners()) - begin;
  std::int32_t vertices = 0, triangles = 0;
  std::uint64_t cells = 0, mixed = 0;
  chunk_signs s{};
  if (v.has_layer()) {
    s = chunk_cell_signs(v, begin, n);
    cells = cell_lanes(v, begin, n);
    mixed = s.mixed() & cells;
    // A chunk of cells that all lie on one side writes nothing, not even its owners'
    // (empty) masks: most chunks are such, and a mask is read only by its own chunk's
    // fill passes, which leave a chunk without vertices or triangles at once, and
    // through edges that hold a vertex.
    if (mixed == 0 && cells == run_lanes(n)) {
      v.chunk_counts[2 * c] = v.chunk_counts[2 * c + 1] = 0;
      return;
    }
    triangles = chunk_triangles(s, mixed);
  }
  // Everything an owner with a cell holds lies in the cell, so one on one side has no
  // vertex; most cells are such.
  for (std::int64_t q = 0; q < n; ++q) v.mask[begin + q] = 0;
  for (std::uint64_t rest = mixed; rest; rest &= rest - 1) {
    const int q = lowest_bit(rest);
    const unsigned negative = s.negative(q);
    const std::uint32_t m = cell_owner_mask(negative);
    v.mask[begin + q] = mask_with_signs(m, negative);
    vertices += popcount64(m);
  }
  // An owner without a cell has the edges of its cell that the box has, and their ends'
  // values are those its cell's signs were taken from.
  for (std::uint64_t rest = run_lanes(n) & ~cells; rest; rest &= rest - 1) {
    const int q = lowest_bit(rest);
    const std::int64_t o = begin + q, i = o % v.row(), j = o / v.row();
    const std::uint32_t m =
        v.has_layer() ? cell_owner_mask(s.negative(q)) & edges_present(v, i, j) : owner_mask(v, o, i, j);
    v.mask[o] = m;
    vertices += popcount64(m);
  }
  v.chunk_counts[2 * c] = vertices;
  v.chunk_counts[2 * c + 1] = triangles;
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
