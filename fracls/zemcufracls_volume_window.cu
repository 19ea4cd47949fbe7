#include "zemcufracls_volume_window.cuh"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zemcuda::fractallevelset {

namespace {

std::int64_t magnitude(std::int64_t s) { return s < 0 ? -s : s; }

// The samples of the box's rows along x, y and z.
void box_samples(const cell_box& box, std::int64_t n[2]) {
  n[0] = box.upper[0] - box.lower[0] + 1;
  n[1] = box.upper[1] - box.lower[1] + 1;
}

// Whether x planes lie one after the other in memory, each a contiguous run of bytes.
bool x_planes_contiguous(const volume_view& v) {
  const std::int64_t s = sample_size(v.type);
  return v.strides[2] == s && v.strides[1] == v.shape[2] * s && v.strides[0] == v.shape[1] * v.strides[1];
}

}  // namespace

bool z_slowest(const volume_view& v) {
  return magnitude(v.strides[2]) >= magnitude(v.strides[0]) && magnitude(v.strides[2]) >= magnitude(v.strides[1]);
}

std::int64_t window_layers(const volume_view& v, const cell_box& box, std::size_t stage_bytes) {
  std::int64_t n[2];
  box_samples(box, n);
  const std::int64_t plane = n[0] * n[1] * sample_size(v.type);
  const std::int64_t planes = std::int64_t(stage_bytes) / plane;
  return std::clamp<std::int64_t>(planes - 1, 1, box.upper[2] - box.lower[2]);
}

volume_view stage_window(const volume_file& volume, const cell_box& box, std::int64_t k0, std::int64_t k1,
                         std::vector<unsigned char>& stage) {
  const volume_view& v = volume.view;
  std::int64_t n[2];
  box_samples(box, n);
  const std::int64_t s = sample_size(v.type), run = k1 - k0 + 1;
  stage.resize(std::size_t(n[0] * n[1] * run * s));
  const auto* from = static_cast<const unsigned char*>(v.data);
  const bool contiguous_z = v.strides[2] == s;
  const bool release = x_planes_contiguous(v);
  unsigned char* to = stage.data();
  for (std::int64_t i = box.lower[0]; i <= box.upper[0]; ++i) {
    for (std::int64_t j = box.lower[1]; j <= box.upper[1]; ++j) {
      const unsigned char* row = from + i * v.strides[0] + j * v.strides[1] + k0 * v.strides[2];
      if (contiguous_z) {
        std::memcpy(to, row, std::size_t(run * s));
        to += run * s;
      } else {
        for (std::int64_t k = 0; k < run; ++k, to += s) std::memcpy(to, row + k * v.strides[2], std::size_t(s));
      }
    }
    if (release) release_volume_pages(volume, from + i * v.strides[0], from + (i + 1) * v.strides[0]);
  }
  volume_view staged = c_order_view(stage.data(), v.type, n[0], n[1], run);
  staged.swapped = v.swapped;
  staged.offset[0] = v.offset[0] + box.lower[0];
  staged.offset[1] = v.offset[1] + box.lower[1];
  staged.offset[2] = v.offset[2] + k0;
  return staged;
}

void release_volume_pages(const volume_file& volume, const void* begin, const void* end) {
  const auto map = reinterpret_cast<std::uintptr_t>(volume.mapped_data());
  if (map == 0) return;
  const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  // The map starts on a page boundary, so its page numbers are those of the addresses.
  const std::uintptr_t first = std::max(reinterpret_cast<std::uintptr_t>(begin), map) / page * page;
  const std::uintptr_t last = std::min(reinterpret_cast<std::uintptr_t>(end), map + volume.mapped_size()) / page * page;
  // MADV_DONTNEED, not posix_madvise: the C library makes POSIX_MADV_DONTNEED a no-op.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace zemcuda::fractallevelset
