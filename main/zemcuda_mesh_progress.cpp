#include "zemcuda_mesh_progress.hpp"

#include <cstdio>
#include <string>

namespace zemcuda_mesh {

namespace {

constexpr double quiet_seconds = 1.0;   // runs shorter than this show nothing
constexpr double redraw_seconds = 0.2;  // a terminal needs no more than five frames a second

}  // namespace

progress_line::progress_line(bool enabled) : enabled_(enabled), start_(clock::now()), last_draw_(start_) {}

void progress_line::update(std::int64_t slabs_done, std::int64_t slab_count) {
  if (!enabled_ || slab_count <= 0) return;
  const clock::time_point now = clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (elapsed < quiet_seconds || std::chrono::duration<double>(now - last_draw_).count() < redraw_seconds) return;
  last_draw_ = now;

  char text[160];
  int n = 0;
  if (slabs_done > 0) {
    // The slabs of one grid cost about the same, so the rate so far predicts the rest.
    const double left = elapsed * double(slab_count - slabs_done) / double(slabs_done);
    n = std::snprintf(text, sizeof text, "meshing: %lld/%lld slabs, %.1f s elapsed, about %.1f s left",
                      static_cast<long long>(slabs_done), static_cast<long long>(slab_count), elapsed, left);
  } else {
    n = std::snprintf(text, sizeof text, "meshing: 0/%lld slabs, %.1f s elapsed",
                      static_cast<long long>(slab_count), elapsed);
  }
  const std::size_t length = n > 0 ? std::size_t(n) : 0;
  // Blanks pad over the end of a longer previous line.
  const std::string pad(width_ > length ? width_ - length : 0, ' ');
  std::fprintf(stderr, "\r%s%s", text, pad.c_str());
  std::fflush(stderr);
  if (length > width_) width_ = length;
}

void progress_line::clear() {
  if (width_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
  std::fflush(stderr);
  width_ = 0;
}

bool progress_line::report(std::int64_t slabs_done, std::int64_t slab_count, void* user) {
  static_cast<progress_line*>(user)->update(slabs_done, slab_count);
  return true;
}

}  // namespace zemcuda_mesh
