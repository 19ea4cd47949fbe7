#ifndef ZEMCUFRACLS_VOLUME_WINDOW_CUH
#define ZEMCUFRACLS_VOLUME_WINDOW_CUH

// Windows along z of a mapped volume file: the planes of samples of a few layers of
// cells copied out of the map into a buffer of their own, so that a file whose z axis
// is not its slowest (C order: every plane of z lies across every page of the file) can
// be meshed window by window (zemcufracls_mesh_window_join.cuh) without the whole map
// staying resident. Host code.

#include <cstddef>
#include <cstdint>

#include "zemcufracls_host_array.cuh"
#include "zemcufracls_mesher_options.cuh"
#include "zemcufracls_volume.cuh"
#include "zemcufracls_volume_view.cuh"

namespace zemcuda::fractallevelset {

// The bytes a window's stage holds at most, unless one layer needs more.
constexpr std::size_t window_stage_bytes = std::size_t(256) << 20;

// Whether meshing v's samples in their own order reads its planes of z one after the
// other through memory (z is the axis of the largest stride): then the planes behind
// the mesher can be released from the map as it goes, and windows are of no use.
bool z_slowest(const volume_view& v);

// The layers of cells per window of the cells `box` of v: the largest H >= 1 for which
// the stage of H + 1 planes of the box's samples, (box.upper[0] - box.lower[0] + 1)
// (box.upper[1] - box.lower[1] + 1) (H + 1) samples of v's type, fits in stage_bytes,
// and at most the box's layers. The box must hold at least one cell.
std::int64_t window_layers(const volume_view& v, const cell_box& box, std::size_t stage_bytes = window_stage_bytes);

// Copies the samples (i, j, k) of volume.view with box.lower[0] <= i <= box.upper[0],
// box.lower[1] <= j <= box.upper[1], k0 <= k <= k1 into stage (resized to fit, its
// capacity kept for the next window, its fresh pages first written by the copy's
// threads), in the file's own sample type and byte order, as
// a C-ordered array of shape (box.upper[0] - box.lower[0] + 1, ..., k1 - k0 + 1), and
// returns the view of it: those samples at offset (box.lower[0], box.lower[1], k0) of
// the lattice (plus the file view's own offset), so that the mesher reads from it the
// same values as from the file. Each plane of x is copied in one go (one memcpy per row
// when z is contiguous in the file), and when x is the file's slowest axis its pages
// are released from resident memory right after (release_volume_pages): the map keeps
// a few planes resident. Preconditions: the box and k0 <= k1 lie within the view.
// Throws std::bad_alloc when the stage cannot grow.
volume_view stage_window(const volume_file& volume, const cell_box& box, std::int64_t k0, std::int64_t k1,
                         host_array<unsigned char>& stage);

// Drops pages of volume's map from resident memory (madvise MADV_DONTNEED: they stay in
// the file and are read again if touched): from the page that holds begin to the last
// page that ends at or before end, within the map. Nothing when that range is empty.
void release_volume_pages(const volume_file& volume, const void* begin, const void* end);

}  // namespace zemcuda::fractallevelset

#endif
