#ifndef ZEMCURARRAY_CUH
#define ZEMCURARRAY_CUH

// curarray<T>: a ragged array of N subarrays of T, each with its own length, kept in
// host memory and mirrored on one GPU.
//
// The host object owns its three tables (Narr, hostarrays, devarrays; N entries each)
// and every host buffer. Its device copy is a header of the same type in device memory
// (devptr) whose Narr and devarrays name a device length table and a device address
// table, plus one device buffer per subarray of positive length. A kernel receives
// devptr and may read N, Narr[i] and devarrays[i][k] for 0 <= i < N, 0 <= k < Narr[i];
// hostarrays and devptr are null there.
//
// Lifecycle: a constructed object is empty; init() makes it host-only; device_send()
// and curarray_push() mirror it; curarray_device_delete() returns it to host-only;
// release() empties it and must run before an object that owns memory is destroyed
// (the destructor releases nothing, so a header read back from the device can go out
// of scope safely). N must not change while a device copy exists.
//
// Every operation that selects the array's GPU selects the caller's GPU again before
// returning, on every path. Status results are zemcu_success (1) or zemcu_failure (-1).

#include <cstdint>

#include "../core/zemcu_constants.cuh"
#include "../core/zemcu_runtime.cuh"

namespace zemcuda {

template <class T>
struct curarray {
  std::int32_t device;    // GPU holding the device copy; -1 when there is none
  curarray* devptr;       // the device copy's header; null when there is none
  std::int32_t N;         // number of subarrays
  std::int32_t* Narr;     // subarray lengths (device table in the device copy)
  T** hostarrays;         // host buffers, null for an empty subarray (null on the device)
  T** devarrays;          // device buffer addresses (device table in the device copy)

  ZEMCU_HOSTDEVICE curarray()
      : device(-1), devptr(nullptr), N(0), Narr(nullptr), hostarrays(nullptr), devarrays(nullptr) {}
  ZEMCU_HOSTDEVICE ~curarray() {
    device = -1;
    devptr = nullptr;
    N = 0;
    Narr = nullptr;
    hostarrays = nullptr;
    devarrays = nullptr;
  }
  // Two host objects owning the same tables would release them twice.
  curarray(const curarray&) = delete;
  curarray& operator=(const curarray&) = delete;

  // Sets up n empty subarrays (lengths 0, null buffers) for GPU `device`, releasing
  // whatever the object held before. No GPU work. Fails (object left empty) for a
  // negative n or when a table cannot be allocated.
  int init(std::int32_t device, std::int32_t n);

  // (Re)creates the device copy on the current GPU, deleting an existing one first.
  // A subarray whose device buffer cannot be allocated is mirrored as empty (length 0,
  // null address), so kernels never see a length without a buffer. If a table or the
  // header cannot be made, everything allocated is released and no device copy
  // exists. Prints nothing; the runtime's error stays pending for the caller. Returns
  // 1, or -1 when any step failed.
  int device_send();

  // Changes the length of subarray j on the host only: growing keeps the elements and
  // appends T{}, shrinking keeps the leading ones, n <= 0 frees the buffer and records
  // 0. An index outside [0, N), the current length, or a failed allocation change
  // nothing.
  void resize_array(std::int32_t j, std::int32_t n);

  // Deletes the device copy (if any), frees every host buffer and the three tables.
  // The object is empty afterwards (N 0), so it can be initialised again.
  void release();
};

// Host to device: device buffers follow the host lengths (released and allocated only
// where a length or an address differs), then every non-empty subarray is copied.
// A pending GPU error is printed as "curarray_push cuda error: :<description>".
// Returns 1; -1 for a null object, an array without a device copy (nothing is done),
// a failed scratch allocation (the array unchanged), or a failed runtime step. A push
// that fails part-way leaves every device entry safe for a kernel (a positive length
// only with its buffer; a replaced subarray may be left as length 0, with or without
// its old buffer), the host's address table equal to the device's, and nothing that
// release would miss; the next push completes the work.
template <class T>
int curarray_push(curarray<T>* a);

// Device to host: host lengths and device addresses follow the device tables, then
// every non-empty subarray is copied back. Pending GPU errors are printed at the
// checkpoints "dbg1", "dbg2", "dbg3" and "<j> dbg <length>" after each subarray.
// A host buffer that cannot be allocated leaves that subarray as it was. Returns 1;
// -1 for a null object, an array without a device copy (nothing is done), a failed
// allocation, or a failed runtime step.
template <class T>
int curarray_pull(curarray<T>* a);

// Releases the device copy: every device buffer, both device tables and the header;
// afterwards device is -1, devptr null and every devarrays entry null. Prints nothing.
// Returns 1, also when there was no device copy; -1 when a runtime step failed. The
// tables are released also when the header cannot be read back (-1): the host keeps
// their addresses from device_send (detail::remember_header_allocations).
template <class T>
int curarray_device_delete(curarray<T>* a);

}  // namespace zemcuda

#endif
