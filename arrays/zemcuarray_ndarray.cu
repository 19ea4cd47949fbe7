#include <cstdint>
#include <limits>

#include "zemcuarray_ndarray.cuh"

namespace zemcuda {

namespace {

// The number of elements a shape describes: the product of its sizes, 0 once a size is
// 0 or less, 1 for no sizes; saturated at the largest int64 instead of overflowing,
// which no buffer can match.
std::int64_t shape_count(const cuarray<int>& shape) {
  std::int64_t count = 1;
  for (std::int32_t d = 0; d < shape.length; ++d) {
    if (shape.data[d] <= 0) {
      count = 0;
    } else if (count != 0 && __builtin_mul_overflow(count, std::int64_t(shape.data[d]), &count)) {
      count = std::numeric_limits<std::int64_t>::max();
    }
  }
  return count;
}

template <class X>
bool write_all(std::FILE* fp, const X* items, std::size_t n) {
  return std::fwrite(items, sizeof(X), n, fp) == n;
}

}  // namespace

template <class T>
int fwrite_ndarray(std::FILE* fp, const cuarray<int>* shape, const cuarray<T>* buffer) {
  static_assert(sizeof(T) == 4, "the record holds 4-byte elements");
  if (fp == nullptr) {
    std::printf("fwrite_ndarray: fp=NULL\n");
    return zemcu_failure;
  }
  if (shape == nullptr || buffer == nullptr) return zemcu_failure;
  const std::int64_t count = shape_count(*shape);
  if (std::int64_t(buffer->length) != count) {
    std::printf("fwrite_ndarray: buffer is size %ld, while shape is size %ld\n", long(buffer->length), long(count));
    return zemcu_failure;
  }
  const std::int32_t D = shape->length;
  bool written = write_all(fp, &D, 1);
  if (written && D > 0) {
    written = write_all(fp, shape->data, std::size_t(D));
    if (written && count != 0) written = write_all(fp, buffer->data, std::size_t(count));
  }
  // Buffered bytes count as written only once the stream has handed them on.
  if (std::fflush(fp) != 0) written = false;
  return written ? zemcu_success : zemcu_failure;
}

template int fwrite_ndarray<float>(std::FILE*, const cuarray<int>*, const cuarray<float>*);
template int fwrite_ndarray<int>(std::FILE*, const cuarray<int>*, const cuarray<int>*);

}  // namespace zemcuda
