#ifndef ZEMCU_HOSTRT_CONTROL_HPP
#define ZEMCU_HOSTRT_CONTROL_HPP

// Controls and queries of the CPU stand-in that the real runtime does not have: what
// tests use to see device memory, to inject faults and to emulate several devices.

#include <cstddef>

namespace zemcuda::hostrt {

struct memory_stats {
  std::size_t live_allocations;  // device allocations not yet freed, all devices
  std::size_t live_bytes;        // their total size in bytes
  std::size_t malloc_calls;      // successful cudaMalloc calls since program start
};

memory_stats device_memory();

// Byte written into every new device allocation: the runtime does not clear device
// memory, so code must not rely on zeros.
constexpr unsigned char poison_byte = 0xDB;

// Makes the k-th next cudaMalloc (k >= 1) fail with cudaErrorMemoryAllocation; k <= 0
// cancels a pending injection.
void fail_nth_malloc(int k);
// Makes the k-th next cudaMemcpy (k >= 1) fail with cudaErrorInvalidValue, copying
// nothing; k <= 0 cancels a pending injection. fail_next_memcpy() is k = 1.
void fail_nth_memcpy(int k);
inline void fail_next_memcpy() { fail_nth_memcpy(1); }
// Cancels every pending injected fault.
void clear_faults();

// Number of emulated devices (default 1, at least 1). Current-device settings of host
// threads are not changed; an ordinal beyond the new count becomes invalid.
void set_device_count(int count);
// Capacity of each device in bytes (default 8 GiB); allocations beyond it fail.
void set_device_capacity(std::size_t bytes);
std::size_t device_capacity();

// Number of CPU threads that run a grid, the calling thread included: the pool's size
// (the CPUs of the process's affinity mask, fixed at the first launch or query), or the
// cap below when that is smaller.
int worker_count();

// Caps the number of CPU threads that run a grid at n (the calling thread included);
// n <= 0 lifts the cap. Kernels that give the same results for every split of the grid
// (every kernel of the library) are unaffected but for speed.
void set_worker_limit(int n);

// Whether a worker runs the threads of a kernel written with grid_stride_walk in
// lockstep, a run of consecutive threads step by step together (true, the default), or
// one thread at a time, each thread's whole loop before the next. Both orders give
// every thread its elements in its own order, so results are the same bit for bit;
// tests compare them, and the second is the plain reading of the kernel.
void set_lockstep(bool enabled);

}  // namespace zemcuda::hostrt

#endif
