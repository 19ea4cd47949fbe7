#include "zemcufracls_volume_window.cuh"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "zemcufracls_host_memory.cuh"

namespace zemcuda::fractallevelset {

namespace {

// Threads of a stage's copy: page faults of the map bound it, and taking them side by side
// pays up to about 8 (1.26 s on one, 0.80 s on 4, 0.60 s on 8 for the 17 windows of a
// C-ordered 1024^3 float32 volume).
constexpr std::int64_t most_stage_threads = 8;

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
                         host_array<unsigned char>& stage) {
  const volume_view& v = volume.view;
  std::int64_t n[2];
  box_samples(box, n);
  const std::int64_t s = sample_size(v.type), run = k1 - k0 + 1, plane = n[1] * run * s;
  if (!stage.resize(std::size_t(n[0] * plane))) throw std::bad_alloc();
  const auto* from = static_cast<const unsigned char*>(v.data);
  const bool contiguous_z = v.strides[2] == s;
  const bool release = x_planes_contiguous(v);
  // The planes of x from i0 to i1 (exclusive) into their places in the stage.
  const auto copy = [&, to_stage = stage.data()](std::int64_t i0, std::int64_t i1) {
    for (std::int64_t i = i0; i < i1; ++i) {
      unsigned char* to = to_stage + (i - box.lower[0]) * plane;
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
  };
  // The copy waits on page faults of the map: several threads take them side by side.
  const std::int64_t parts =
      std::clamp<std::int64_t>(std::min<std::int64_t>(std::thread::hardware_concurrency(), most_stage_threads), 1, n[0]);
  std::vector<std::future<void>> others;
  for (std::int64_t p = 1; p < parts; ++p)
    others.push_back(run_beside([&, p] { copy(box.lower[0] + n[0] * p / parts, box.lower[0] + n[0] * (p + 1) / parts); }));
  copy(box.lower[0], box.lower[0] + n[0] / parts);
  for (std::future<void>& f : others) f.get();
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
