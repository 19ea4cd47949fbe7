#ifndef ZEMCUDA_MESH_PROGRESS_HPP
#define ZEMCUDA_MESH_PROGRESS_HPP

// The progress line of zemcuda-mesh on standard error:
//   "meshing: 123/512 slabs, 2.1 s elapsed, about 6.3 s left"
// rewritten in place with a carriage return. Nothing is shown during the first second,
// so short runs print nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zemcuda_mesh {

class progress_line {
 public:
  // enabled false: update and clear do nothing (--quiet, or standard error not a terminal).
  explicit progress_line(bool enabled);
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  ~progress_line() { clear(); }

  // Shows slabs_done of slab_count (redrawn at most five times a second).
  void update(std::int64_t slabs_done, std::int64_t slab_count);
  // Blanks the line if it was shown and leaves the cursor at its start.
  void clear();

  // The mesher's progress callback: user is the progress_line.
  static bool report(std::int64_t slabs_done, std::int64_t slab_count, void* user);

 private:
  using clock = std::chrono::steady_clock;
  bool enabled_;
  clock::time_point start_;
  clock::time_point last_draw_;
  std::size_t width_ = 0;  // characters of the line on screen, 0 when none is
};

}  // namespace zemcuda_mesh

#endif
