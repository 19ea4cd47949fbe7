#include "zemcufracls_bagoftriangles.cuh"

#include <cstdio>

#include "zemcufracls_tetrahedron.cuh"

namespace zemcuda::fractallevelset {

void stl_text_begin(std::FILE* file) { std::fputs("solid levelset\n", file); }

void stl_text_facet(std::FILE* file, const triangle& t) {
  const cuvec3f n = t.normal();
  std::fprintf(file, "facet normal %1.6g %1.6g %1.6g\n", double(n.x), double(n.y), double(n.z));
  std::fputs("\touter loop\n", file);
  for (const cuvec3f& p : t.p) std::fprintf(file, "\t\tvertex %1.6g %1.6g %1.6g\n", double(p.x), double(p.y), double(p.z));
  std::fputs("\tendloop\n", file);
  std::fputs("endfacet\n", file);
}

void stl_text_end(std::FILE* file) { std::fputs("endsolid levelset\n", file); }

int bagoftriangles::save_stl(const char* path) const {
  std::FILE* file = std::fopen(path, "w+");
  if (file == nullptr) return -1;
  stl_text_begin(file);
  const std::int32_t count = buffer.length / 9;
  // A write that fails sets the stream's error indicator; a full disk may show only when
  // the buffered rest is flushed by fclose.
  for (std::int32_t t = 0; t < count && !std::ferror(file); ++t) {
    triangle tri;
    for (int v = 0; v < 3; ++v) {
      const float* xyz = buffer.data + 9 * t + 3 * v;
      tri.p[v] = cuvec3f(xyz[0], xyz[1], xyz[2]);
    }
    stl_text_facet(file, tri);
  }
  stl_text_end(file);
  const bool written = !std::ferror(file);
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : -1;
}

}  // namespace zemcuda::fractallevelset
