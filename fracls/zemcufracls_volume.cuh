#ifndef ZEMCUFRACLS_VOLUME_CUH
#define ZEMCUFRACLS_VOLUME_CUH

// Sampled volumes read from files, for meshing: the values of a scalar field at the
// corners of a grid, seen where they lie in a read-only memory map of the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zemcufracls_volume_view.cuh"

namespace zemcuda::fractallevelset {

// A volume file mapped read-only into memory, and the view of its samples there (offset
// 0): what open_volume gives. Move-only; the map lives until the destructor (or the
// assignment of another volume_file), and view points into it. Empty (view.data null,
// shape 0) when default-made, moved from or not opened. The file must not shrink while
// it is mapped: reading a sample of a page cut off the file raises SIGBUS.
struct volume_file {
  volume_view view;

  volume_file() = default;
  volume_file(volume_file&& other) noexcept;
  volume_file& operator=(volume_file&& other) noexcept;
  volume_file(const volume_file&) = delete;
  volume_file& operator=(const volume_file&) = delete;
  ~volume_file();

  // The mapped bytes: the file from its first byte to the end of the volume's samples
  // (data after them is not mapped). Every sample of view lies inside them.
  const void* mapped_data() const { return map_; }
  std::size_t mapped_size() const { return map_size_; }

 private:
  friend int open_volume(const char* path, volume_file& out, std::string& error);
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
};

// Maps the 3-D volume a of shape (A, B, C) in the file at path, whose a[i, j, k] is the
// value at the corner (x_i, y_j, z_k) (axis 0 is x, as np.meshgrid(..., indexing='ij')
// and scikit-image lay volumes out), and sets out.view to it: shape (A, B, C), the
// sample type and byte order of the file, the strides of its order, offset 0, so that
// sample_value(out.view, i, j, k) is a[i, j, k] as float. Two file kinds, told apart by
// their first bytes:
//  - .npy (magic "\x93NUMPY", versions 1.0, 2.0 and 3.0) with a descr of a number type,
//    a byte-order character and the size in bytes: '|b1' (bool), 'i1' 'u1' 'i2' 'u2' 'i4'
//    'u4' 'i8' 'u8' (signed and unsigned integers), 'f2' 'f4' 'f8' (IEEE floats), after
//    '<' (little-endian), '>' (big-endian), '=' or '|' (the host's order; a one-byte
//    type has no order); fortran_order False (strides B C s, C s, s for samples of s
//    bytes) or True (s, A s, A B s); three dimensions. view.swapped is set when the
//    file's order is not the host's;
//  - the library's ndarray record (int32 D = 3, int32 sizes A, B, C, then A B C float32
//    in C order, all little-endian).
// Every axis needs at least 2 samples (one cell); data after the volume is ignored.
// Returns 1, or -1 with out empty and error set to one line "<path>: <reason>", for
// example "not a .npy or ndarray file", "unsupported dtype '<c8'", "expected 3
// dimensions, got 2", "truncated data: expected N bytes, found M", "not a regular
// file". Text from the file's header appears in a reason with every byte outside
// printable ASCII (and the backslash) written \xHH and cut to 64 characters and "...".
// The path is opened without blocking (a FIFO or a device is refused at once, by what
// fstat says) and every size in the header is checked against the file's size before
// anything is mapped: a hostile header costs no more memory than the header's own
// text, and nothing is allocated for the samples. Host code.
int open_volume(const char* path, volume_file& out, std::string& error);

}  // namespace zemcuda::fractallevelset

#endif
