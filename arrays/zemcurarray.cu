#include <cstdio>
#include <memory>
#include <new>

#include "../core/zemcu_cudafunctions.cuh"
#include "../core/zemcu_header_ledger.cuh"
#include "zemcurarray.cuh"
#include "zemcurarray_device_selection.cuh"

namespace zemcuda {

namespace {

template <class X>
std::size_t bytes_of(std::int32_t n) {
  return std::size_t(n) * sizeof(X);
}

// Allocates n elements of device memory into *p; *p is null when that failed.
template <class X>
bool device_alloc(X** p, std::int32_t n) {
  if (cudaMalloc(p, bytes_of<X>(n)) == cudaSuccess) return true;
  *p = nullptr;
  return false;
}

template <class X>
bool to_device(X* dst, const X* src, std::int32_t n) {
  return cudaMemcpy(dst, src, bytes_of<X>(n), cudaMemcpyHostToDevice) == cudaSuccess;
}

template <class X>
bool to_host(X* dst, const X* src, std::int32_t n) {
  return cudaMemcpy(dst, src, bytes_of<X>(n), cudaMemcpyDeviceToHost) == cudaSuccess;
}

// Host tables of n entries for the device tables of a push or a pull.
template <class T>
struct scratch_tables {
  std::unique_ptr<T*[]> addresses;
  std::unique_ptr<std::int32_t[]> lengths;

  explicit scratch_tables(std::int32_t n)
      : addresses(new (std::nothrow) T*[std::size_t(n)]), lengths(new (std::nothrow) std::int32_t[std::size_t(n)]) {}
  bool allocated() const { return addresses != nullptr && lengths != nullptr; }
  // Fills both from the device tables that header names.
  bool read(const curarray<T>& header, std::int32_t n) {
    return to_host(addresses.get(), header.devarrays, n) && to_host(lengths.get(), header.Narr, n);
  }
};

// Reads the device header of a; false when the copy failed or the header was made for
// another number of subarrays, whose tables a transfer of N entries would overrun.
template <class T>
bool read_header(const curarray<T>* a, curarray<T>* header) {
  return to_host(header, a->devptr, 1) && header->N == a->N;
}

// Releases the device buffers that a's host table names, the two device tables and the
// header that header describes, and leaves a without a device copy.
template <class T>
void free_device_copy(curarray<T>* a, const curarray<T>& header) {
  for (std::int32_t j = 0; j < a->N; ++j) {
    cudaFree(a->devarrays[j]);
    a->devarrays[j] = nullptr;
  }
  cudaFree(header.devarrays);
  cudaFree(header.Narr);
  cudaFree(a->devptr);
  a->device = -1;
  a->devptr = nullptr;
}

}  // namespace

template <class T>
int curarray<T>::init(std::int32_t gpu, std::int32_t n) {
  release();
  if (n < 0) return zemcu_failure;
  Narr = new (std::nothrow) std::int32_t[std::size_t(n)];
  hostarrays = new (std::nothrow) T*[std::size_t(n)];
  devarrays = new (std::nothrow) T*[std::size_t(n)];
  if (Narr == nullptr || hostarrays == nullptr || devarrays == nullptr) {
    release();
    return zemcu_failure;
  }
  device = gpu;
  N = n;
  for (std::int32_t j = 0; j < n; ++j) {
    Narr[j] = 0;
    hostarrays[j] = nullptr;
    devarrays[j] = nullptr;
  }
  return zemcu_success;
}

template <class T>
int curarray<T>::device_send() {
  if (devptr != nullptr) curarray_device_delete(this);
  cudaGetDevice(&device);
  curarray header;
  header.device = device;
  header.N = N;
  int status = zemcu_success;
  bool complete = device_alloc(&header.Narr, N) && to_device(header.Narr, Narr, N);
  for (std::int32_t j = 0; complete && j < N; ++j) {
    cudaFree(devarrays[j]);
    devarrays[j] = nullptr;
    if (Narr[j] <= 0) continue;
    if (!device_alloc(&devarrays[j], Narr[j])) {
      // Mirrored as empty, so that no kernel meets a length without a buffer; the next
      // push tries again, since the host length differs.
      status = zemcu_failure;
      const std::int32_t none = 0;
      complete = to_device(header.Narr + j, &none, 1);
    } else if (!to_device(devarrays[j], hostarrays[j], Narr[j])) {
      status = zemcu_failure;
    }
  }
  complete = complete && device_alloc(&header.devarrays, N) && to_device(header.devarrays, devarrays, N) &&
             device_alloc(&devptr, 1) && to_device(devptr, &header, 1);
  if (complete) {
    detail::remember_header_allocations(devptr, {header.Narr, header.devarrays});
    return status;
  }
  free_device_copy(this, header);
  return zemcu_failure;
}

template <class T>
void curarray<T>::resize_array(std::int32_t j, std::int32_t n) {
  if (j < 0 || j >= N || n == Narr[j]) return;
  if (n <= 0) {
    delete[] hostarrays[j];
    hostarrays[j] = nullptr;
    Narr[j] = 0;
    return;
  }
  T* fresh = new (std::nothrow) T[std::size_t(n)];
  if (fresh == nullptr) return;
  const std::int32_t kept = hostarrays[j] == nullptr ? 0 : (Narr[j] < n ? Narr[j] : n);
  for (std::int32_t k = 0; k < kept; ++k) fresh[k] = hostarrays[j][k];
  for (std::int32_t k = kept; k < n; ++k) fresh[k] = T{};
  delete[] hostarrays[j];
  hostarrays[j] = fresh;
  Narr[j] = n;
}

template <class T>
void curarray<T>::release() {
  if (devptr != nullptr) curarray_device_delete(this);
  device = -1;
  if (hostarrays != nullptr)
    for (std::int32_t j = 0; j < N; ++j) delete[] hostarrays[j];
  delete[] Narr;
  delete[] hostarrays;
  delete[] devarrays;
  Narr = nullptr;
  hostarrays = nullptr;
  devarrays = nullptr;
  N = 0;
}

template <class T>
int curarray_push(curarray<T>* a) {
  if (a == nullptr || a->devptr == nullptr) return zemcu_failure;
  const std::int32_t n = a->N;
  scratch_tables<T> device_side(n);
  if (!device_side.allocated()) return zemcu_failure;
  const detail::device_selection selected(a->device);
  curarray<T> header;
  if (!read_header(a, &header) || !device_side.read(header, n)) {
    cuda_errortrap("curarray_push cuda error:");
    return zemcu_failure;
  }
  // From here on device_side holds what the device tables hold. They are rewritten in
  // steps of which any may fail, each step leaving every device entry safe for a kernel
  // (a positive length only with its buffer) and naming no released buffer: replaced
  // entries are first emptied on the device, then their old buffers released, and the
  // new buffers enter the address table before their lengths enter the length table.
  // After a failed table write the host's address table takes the device's again.
  const auto rollback = [&](bool free_new_buffers) {
    for (std::int32_t j = 0; j < n; ++j) {
      if (a->devarrays[j] == device_side.addresses[j]) continue;
      if (free_new_buffers) cudaFree(a->devarrays[j]);
      a->devarrays[j] = device_side.addresses[j];
    }
    cuda_errortrap("curarray_push cuda error:");
    return zemcu_failure;
  };
  bool emptying = false;
  for (std::int32_t j = 0; j < n; ++j) {
    // A length 0 with a buffer is what a push that failed part-way may leave.
    const bool replaced = a->Narr[j] != device_side.lengths[j] || a->devarrays[j] != device_side.addresses[j] ||
                          (device_side.lengths[j] > 0) != (device_side.addresses[j] != nullptr);
    if (!replaced) continue;
    emptying = emptying || device_side.lengths[j] != 0 || device_side.addresses[j] != nullptr;
    device_side.lengths[j] = 0;
    a->devarrays[j] = nullptr;
  }
  const bool emptied = !emptying || (to_device(header.Narr, device_side.lengths.get(), n) &&
                                      to_device(header.devarrays, a->devarrays, n));
  if (!emptied) return rollback(false);
  int status = zemcu_success;
  for (std::int32_t j = 0; j < n; ++j) {
    if (a->devarrays[j] == nullptr) {  // replaced or empty
      cudaFree(device_side.addresses[j]);
      device_side.addresses[j] = nullptr;
      // A buffer that cannot be allocated leaves the subarray mirrored as empty until
      // the next push.
      if (a->Narr[j] > 0 && !device_alloc(&a->devarrays[j], a->Narr[j])) status = zemcu_failure;
    }
    if (a->devarrays[j] != nullptr && !to_device(a->devarrays[j], a->hostarrays[j], a->Narr[j]))
      status = zemcu_failure;
  }
  if (!to_device(header.devarrays, a->devarrays, n)) return rollback(true);
  for (std::int32_t j = 0; j < n; ++j) device_side.lengths[j] = a->devarrays[j] != nullptr ? a->Narr[j] : 0;
  header.device = a->device;
  header.N = n;
  header.devptr = nullptr;
  header.hostarrays = nullptr;
  if (!to_device(header.Narr, device_side.lengths.get(), n) || !to_device(a->devptr, &header, 1))
    status = zemcu_failure;
  if (cuda_errortrap("curarray_push cuda error:")) status = zemcu_failure;
  return status;
}

template <class T>
int curarray_pull(curarray<T>* a) {
  if (a == nullptr || a->devptr == nullptr) return zemcu_failure;
  const std::int32_t n = a->N;
  const detail::device_selection selected(a->device);
  int status = zemcu_success;
  if (cuda_errortrap("dbg1")) status = zemcu_failure;
  curarray<T> header;
  bool readable = read_header(a, &header);
  scratch_tables<T> device_side(n);
  if (cuda_errortrap("dbg2")) status = zemcu_failure;
  if (!device_side.allocated()) return zemcu_failure;
  readable = readable && device_side.read(header, n);
  if (cuda_errortrap("dbg3")) status = zemcu_failure;
  if (!readable) return zemcu_failure;
  for (std::int32_t j = 0; j < n; ++j) {
    const std::int32_t m = device_side.lengths[j] > 0 ? device_side.lengths[j] : 0;
    a->devarrays[j] = device_side.addresses[j];
    if (a->Narr[j] != m) {
      T* fresh = nullptr;
      if (m > 0) {
        fresh = new (std::nothrow) T[std::size_t(m)]();  // defined even if the copy fails
        if (fresh == nullptr) {
          status = zemcu_failure;  // the subarray keeps its old buffer and length
          continue;
        }
      }
      delete[] a->hostarrays[j];
      a->hostarrays[j] = fresh;
      a->Narr[j] = m;
    }
    if (a->hostarrays[j] != nullptr && a->devarrays[j] != nullptr) {
      if (!to_host(a->hostarrays[j], a->devarrays[j], m)) status = zemcu_failure;
      char checkpoint[50];
      std::snprintf(checkpoint, sizeof checkpoint, "%d dbg %d", j, a->Narr[j]);
      if (cuda_errortrap(checkpoint)) status = zemcu_failure;
    }
  }
  return status;
}

template <class T>
int curarray_device_delete(curarray<T>* a) {
  if (a == nullptr) return zemcu_failure;
  if (a->devptr == nullptr) return zemcu_success;
  const detail::device_selection selected(a->device);
  const detail::header_allocations tables = detail::forget_header_allocations(a->devptr);
  curarray<T> header;
  // A header that cannot be read still names the tables recorded when it was written.
  const bool readable = to_host(&header, a->devptr, 1);
  if (!readable) {
    header.Narr = static_cast<std::int32_t*>(tables.first);
    header.devarrays = static_cast<T**>(tables.second);
  }
  free_device_copy(a, header);
  return readable ? zemcu_success : zemcu_failure;
}

template struct curarray<int>;
template int curarray_push(curarray<int>*);
template int curarray_pull(curarray<int>*);
template int curarray_device_delete(curarray<int>*);

template struct curarray<float>;
template int curarray_push(curarray<float>*);
template int curarray_pull(curarray<float>*);
template int curarray_device_delete(curarray<float>*);

}  // namespace zemcuda
