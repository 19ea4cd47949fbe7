#ifndef ZEMCUARRAY_CUH
#define ZEMCUARRAY_CUH

// cuarray<T>: a counted array of T that can be mirrored into GPU memory.
//
// The host object owns `data` (an array allocation). A device copy is two device
// allocations: a header, a bytewise copy of a cuarray<T> record whose `data` names the
// second allocation, a buffer of `length` elements. The object does not remember its
// device copy: the caller keeps the device header pointer (null while there is none)
// and passes its address to device_send, _device_send_overwrite and device_free. (The
// library's ledger keeps the buffer address of each header it writes, so that a copy
// can be released whole even when its header cannot be read back.)
// A kernel receives the header pointer and reads `length` and `data` through it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zemcu_constants.cuh"
#include "zemcu_header_ledger.cuh"
#include "zemcu_runtime.cuh"

namespace zemcuda {

namespace detail {

// Releases memory that host code running as part of a kernel took from the kernel heap
// (the C heap under the stand-in). Out of line, so that the compiler does not pair it
// with resize's new[]: the two never meet on one allocation.
void free_kernel_heap(void* p);

}  // namespace detail

template <class T>
struct cuarray {
  std::int32_t length;
  T* data;

  ZEMCU_HOSTDEVICE cuarray() : length(0), data(nullptr) {}
  cuarray(const cuarray&) = delete;
  cuarray& operator=(const cuarray&) = delete;

  // In a kernel, `data` came from the device heap.
  ZEMCU_HOSTDEVICE ~cuarray() {
    if (data != nullptr) {
#if defined(__CUDA_ARCH__)
      free(data);
#else
      if (zemcu_in_kernel())
        detail::free_kernel_heap(data);
      else
        delete[] data;
#endif
    }
    data = nullptr;
    length = 0;
  }

  // Resizes to n elements, keeping the first min(length, n) and filling new ones with
  // T{}. n equal to length changes nothing (resize(0) of a new array keeps data null);
  // n = 0 leaves a zero-length allocation; a negative n empties the array (data null).
  void resize(std::int32_t n);

  // Brings the device copy up to date: copies the elements into the existing copy when
  // its length matches (1, or -1 if the copy failed), else, and when its header cannot
  // be read back, builds a new one (_device_send_overwrite's codes).
  int device_send(cuarray** dptr);

  // Builds a fresh device copy, releasing any old one first. Returns 1, or the step
  // that failed: -1 the header (allocation or write), -2 element buffer allocation,
  // -3 element copy, -4 the header of an empty array (negative length or null data,
  // sent as the header {0, null}; allocation or write). After -1, -2 and -4 nothing
  // the call allocated is left and *dptr is null; after -3 the copy exists with
  // undefined elements.
  int _device_send_overwrite(cuarray** dptr);

  // Releases the device copy named by *dptr, if any, and nulls *dptr. The element
  // buffer is released also when the header cannot be read back: the host keeps the
  // buffer's address of every copy built here (detail::remember_header_allocations).
  void device_free(cuarray** dptr);

 private:
  // The device header's fields, laid out as cuarray<T> itself. The host reads and
  // writes headers through this record, which owns nothing and so can never release a
  // device pointer by mistake.
  struct header {
    std::int32_t length;
    T* data;
  };
  // Copies the device header *dptr into *h; false when the copy failed.
  static bool read_header(cuarray* const* dptr, header* h);
  static std::size_t bytes(std::int32_t n) { return std::size_t(n) * sizeof(T); }
};

template <class T>
void cuarray<T>::resize(std::int32_t n) {
  if (n == length) return;
  if (n <= 0) {
    delete[] data;
    data = nullptr;
    length = 0;
    if (n < 0) return;
  }
  T* fresh = new T[std::size_t(n)];
  const T fill{};
  const std::int32_t kept = data == nullptr ? 0 : (length < n ? length : n);
  for (std::int32_t i = 0; i < kept; ++i) fresh[i] = data[i];
  for (std::int32_t i = kept; i < n; ++i) fresh[i] = fill;
  delete[] data;
  data = fresh;
  length = n;
}

template <class T>
bool cuarray<T>::read_header(cuarray* const* dptr, header* h) {
  static_assert(sizeof(header) == sizeof(cuarray) && offsetof(header, data) == offsetof(cuarray, data),
                "a device header must be a bytewise cuarray");
  return cudaMemcpy(h, *dptr, sizeof *h, cudaMemcpyDeviceToHost) == cudaSuccess;
}

template <class T>
void cuarray<T>::device_free(cuarray** dptr) {
  if (*dptr == nullptr) return;
  const detail::header_allocations made = detail::forget_header_allocations(*dptr);
  header h{0, nullptr};
  // A header that cannot be read still names the buffer recorded when it was written.
  T* const buffer = read_header(dptr, &h) ? h.data : static_cast<T*>(made.first);
  if (buffer != nullptr) cudaFree(buffer);
  cudaFree(*dptr);
  *dptr = nullptr;
}

template <class T>
int cuarray<T>::_device_send_overwrite(cuarray** dptr) {
  if (*dptr != nullptr) device_free(dptr);
  const bool with_elements = length >= 0 && data != nullptr;
  const int no_header = with_elements ? -1 : -4;
  if (cudaMalloc(dptr, sizeof(cuarray)) != cudaSuccess) {
    *dptr = nullptr;
    return no_header;
  }
  T* buffer = nullptr;
  if (with_elements && cudaMalloc(&buffer, bytes(length)) != cudaSuccess) {
    // The header was never written: a later device_free must not read it.
    cudaFree(*dptr);
    *dptr = nullptr;
    return -2;
  }
  const header h = with_elements ? header{length, buffer} : header{0, nullptr};
  if (cudaMemcpy(*dptr, &h, sizeof h, cudaMemcpyHostToDevice) != cudaSuccess) {
    // The unwritten header would hand a later device_free a poison address.
    cudaFree(buffer);
    cudaFree(*dptr);
    *dptr = nullptr;
    return no_header;
  }
  detail::remember_header_allocations(*dptr, {buffer});
  if (with_elements && cudaMemcpy(buffer, data, bytes(length), cudaMemcpyHostToDevice) != cudaSuccess) return -3;
  return 1;
}

template <class T>
int cuarray<T>::device_send(cuarray** dptr) {
  if (*dptr == nullptr) return _device_send_overwrite(dptr);
  header h{0, nullptr};
  // A header that cannot be read back is not reused: a fresh copy replaces it.
  if (read_header(dptr, &h) && length != 0 && h.length == length)
    return cudaMemcpy(h.data, data, bytes(length), cudaMemcpyHostToDevice) == cudaSuccess ? 1 : -1;
  return _device_send_overwrite(dptr);
}

}  // namespace zemcuda

#endif
