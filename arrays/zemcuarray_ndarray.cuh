#ifndef ZEMCUARRAY_NDARRAY_CUH
#define ZEMCUARRAY_NDARRAY_CUH

// The ndarray record: one n-dimensional array in a binary file, for analysis by
// separate scripts (test_scripts/ndarray.py reads it). Integers in the host's byte
// order (little-endian on x86-64); no magic number, type tag, padding or trailer:
//
//   int32 D                      number of dimensions
//   int32 size[D]                only when D > 0
//   T     element[C]             only when D > 0 and the product of the sizes is not 0
//
// C = the product of the sizes (1 for D = 0, 0 once a size is 0 or negative). The data
// block is the buffer in memory order. Records written one after another on the same
// stream follow each other without separators; the reader must know T.

#include <cstdio>

#include "../core/zemcuarray.cuh"

namespace zemcuda {

// Appends one record of buffer with the given shape (its elements are the sizes) to
// fp, leaving the stream open after the record, and flushes it, so that a full disk
// shows here rather than later. Returns 1 when the whole record reached the file,
// otherwise -1:
//  - fp null: prints "fwrite_ndarray: fp=NULL", writes nothing;
//  - buffer->length differs from the shape's element count: prints
//    "fwrite_ndarray: buffer is size <length>, while shape is size <count>", writes
//    nothing;
//  - shape or buffer null: writes nothing;
//  - a short write or a failed flush.
// An empty shape with a one-element buffer gives the 4-byte record D = 0.
// Instantiated for float and int.
template <class T>
int fwrite_ndarray(std::FILE* fp, const cuarray<int>* shape, const cuarray<T>* buffer);

}  // namespace zemcuda

#endif
