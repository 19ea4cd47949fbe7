#ifndef ZEMCUARRAY_DOPS_CUH
#define ZEMCUARRAY_DOPS_CUH

// Operations on plain buffers in device memory (`dbuff_`): reductions, fills, and the
// ndarray record writer for dumping arrays to files.
//
// The reductions run in two stages: the kernel leaves one partial result per GPU
// thread (slot g belongs to global thread g), the host combines the partial results
// in ascending slot order. Their launch shapes depend on N only:
//   dbuff_sum     N <= 100: 1 block of 1 thread; otherwise 10 blocks of t threads,
//                 t = trunc(sqrtf(N / 10)) clamped to [1, 512] (at most 5120 partials)
//   dbuff_minmax  N <= 25: 1 block of 1 thread; otherwise 25 blocks of t threads,
//                 t = trunc(sqrtf(N / 25)) clamped to [1, 512] (at most 12800 partials)
// so every thread has at least one element. Each thread visits its elements g, g + S,
// g + 2S, ... (S the total thread count) in ascending order; results are therefore
// repeatable bit for bit for a given N.
//
// All operations are synchronous: they wait for the whole device, then report a
// pending GPU error as "zemcu::<operation> error: <description>" on standard output
// and go on; no error is left pending. The buffer belongs to the caller.
//
// Instantiated for float, double and int. Integer sums wrap around in two's complement
// (they are computed in the unsigned type), in the threads' running sums and in the
// host's combination alike, as a GPU's integer adds do: two INT_MAX elements sum to -2.

#include <cstdint>

#include "../core/zemcu_constants.cuh"
#include "../core/zemcu_runtime.cuh"
#include "zemcuarray_dops_lcg.cuh"
#include "zemcuarray_ndarray.cuh"

namespace zemcuda {

// Sum of the N elements of buffer. 0 for a null buffer or N <= 0, without GPU work.
// If the partial results cannot be allocated or copied back, the error is reported
// and their sum counts as 0.
template <class T>
T dbuff_sum(const T* buffer, int N);

// Smallest and largest element of buffer, stored through minimum and maximum where
// they are not null. Slot by slot a value replaces the running one only when it
// compares less (greater): a NaN enters a thread's result only as its first element,
// and the final result only from slot 0. A null buffer or N <= 0 stores 0 into both,
// without GPU work, and so does a failure to allocate the partial results.
template <class T>
void dbuff_minmax(const T* buffer, int N, T* minimum, T* maximum);

// Sets all N elements of buffer to value with a launch of nblocks blocks of nthreads
// threads; any valid shape covers the whole buffer, an invalid one is reported. A null
// buffer or N <= 0 does nothing.
template <class T>
void dbuff_setall(T* buffer, int N, T value, int nblocks = zemcu_defnblocks, int nthreads = zemcu_defnthreads);

// Kernels of the operations above. dbuff_sum_kf writes every thread's slot (0 for a
// thread without elements); dbuff_minmax_kf writes the slots of threads that have
// elements only. Note the order: maxima before minima.
template <class T>
ZEMCU_KERNEL void dbuff_sum_kf(const T* buffer, int N, T* partial_sums);
template <class T>
ZEMCU_KERNEL void dbuff_minmax_kf(const T* buffer, int N, T* partial_maxima, T* partial_minima);
template <class T>
ZEMCU_KERNEL void dbuff_setall_kf(T* buffer, int N, T value);

}  // namespace zemcuda

#endif
