#ifndef ZEMCUFRACLS_BAGOFTRIANGLES_CUH
#define ZEMCUFRACLS_BAGOFTRIANGLES_CUH

#include <cstdio>

#include "../core/zemcuarray.cuh"
#include "zemcufracls_tetrahedron.cuh"

namespace zemcuda::fractallevelset {

// A flat container of triangles: 9 floats per triangle, triangle t at floats 9t to
// 9t + 8, its vertex v (0, 1, 2) at 9t + 3v .. 9t + 3v + 2 as x, y, z. It holds
// buffer.length / 9 triangles (integer division); trailing floats are ignored. Filling
// the buffer is the caller's business.
struct bagoftriangles {
  cuarray<float> buffer;

  // Writes the triangles as the ASCII STL solid "levelset" to path, created or emptied
  // (mode "w+"): per triangle a facet with the unit normal of triangle::normal ((0, 0, 0)
  // for a degenerate one) and its three vertices in order, every number printed with
  // "%1.6g" from the float widened to double. Returns 1 when the whole text reached the
  // file and it closed; -1 if it could not be opened (nothing is created), or if a write
  // or the close failed (a full disk, say: the file is then closed, holding whatever
  // part of the text got through).
  int save_stl(const char* path) const;
};

// The pieces of the text save_stl writes, for writers of other triangle containers:
// the opening line, one facet of t (its triangle::normal and vertices, "%1.6g" each),
// and the closing line. Errors show in the stream's error indicator.
void stl_text_begin(std::FILE* file);
void stl_text_facet(std::FILE* file, const triangle& t);
void stl_text_end(std::FILE* file);

}  // namespace zemcuda::fractallevelset

#endif
