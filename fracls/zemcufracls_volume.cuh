#ifndef ZEMCUFRACLS_VOLUME_CUH
#define ZEMCUFRACLS_VOLUME_CUH

// Sampled volumes read from files, for meshing: the values of a scalar field at the
// corners of a grid.

#include <cstdint>
#include <string>
#include <vector>

namespace zemcuda::fractallevelset {

// nx x ny x nz samples, x fastest: the sample (i, j, k) is values[i + nx * (j + ny * k)].
struct volume_data {
  std::int64_t nx = 0, ny = 0, nz = 0;
  std::vector<float> values;
};

// Reads a 3-D volume a of shape (A, B, C), whose a[i, j, k] is the value at the corner
// (x_i, y_j, z_k) (axis 0 is x, as np.meshgrid(..., indexing='ij') and scikit-image lay
// volumes out), into out with nx = A, ny = B, nz = C. Two file kinds, told apart by
// their first bytes:
//  - .npy (magic "\x93NUMPY", versions 1.0, 2.0 and 3.0) with dtype '<f4' or '<f8'
//    ('|' and '=' read as '<' on a little-endian host), three dimensions and
//    fortran_order False; float64 values are rounded to float;
//  - the library's ndarray record (int32 D = 3, int32 sizes A, B, C, then A B C float32
//    in memory order, all little-endian), with the same meaning of the sizes: the
//    record of a C-ordered array a holds a[i, j, k] at element (i B + j) C + k.
// Both hold the last axis fastest; out holds x fastest. Every axis needs at least 2
// samples (one cell); data after the volume is ignored.
// Returns 1, or -1 with out emptied and error set to one line "<path>: <reason>", for
// example "not a .npy or ndarray file", "unsupported dtype '<i4'", "expected 3
// dimensions, got 2", "fortran_order arrays are not supported", "truncated data:
// expected N bytes, found M". Header fields are checked against the file's size before
// anything is allocated for them, so a hostile header costs no more memory than the
// file's size. Host code.
int read_volume(const char* path, volume_data& out, std::string& error);

}  // namespace zemcuda::fractallevelset

#endif
