#ifndef ZEMCUARRAY_DOPS_LCG_CUH
#define ZEMCUARRAY_DOPS_LCG_CUH

// Fills of float buffers in device memory from the dpr32 LCG (random/zemcurandlcg.cuh),
// one seed per GPU thread, on a launch shape the caller chooses.
//
// A fill on nblocks blocks of nthreads threads prepares P = nblocks x nthreads seeds on
// the host from the caller's seed v (1 for a null pointer):
//   for j = 0 .. P - 1:  v = dpr32_nextseed(v + j + 1);  seed j = v
// Thread g draws from its own copy of seed j = g and writes elements g, g + P, g + 2P,
// ... below N, so element i is draw i / P of thread i mod P: the content depends only on
// the seed, N and the shape, never on scheduling. After a fill the caller's seed holds
// seed P - 1, so the next call continues with fresh values; with a null seed pointer
// every fill of the same N and shape gives the same buffer.
//
// Limits: all threads walk the one cycle of 2^29 states, each from its own place, so a
// fill repeats states about as often as 2^29-valued draws with replacement would (2.3 %
// of 25,000,000 elements), and where two threads' stretches of the cycle overlap the
// repeats come as runs. See zemcurandlcg.cuh for the weak low bits of the generator.
//
// A null buffer or N <= 0 does nothing. A shape that is not positive in both counts, or
// whose P does not fit an int, launches nothing, leaves the seed alone and prints the
// error line below with the runtime's "invalid configuration argument". Otherwise the
// call waits for the device and reports a GPU error (no memory for the seeds, a failed
// copy or launch, a fault in the kernel) as "zemcu::dbuff_rand_dpr32 error: <description>"
// on standard output, from both fills; the seed then stays as it was too.

#include <cstdint>

#include "../core/zemcu_constants.cuh"
#include "../core/zemcu_runtime.cuh"

namespace zemcuda {

// Uniform floats in [0, 1] (lcg::dpr32_randf).
void dbuff_rand_dpr32(float* buffer, int N, std::int32_t* seed, int nblocks = zemcu_defnblocks,
                      int nthreads = zemcu_defnthreads);
// Standard normal floats (lcg::dpr32_randnf, two steps of the thread's seed each).
void dbuff_rand_dpr32n(float* buffer, int N, std::int32_t* seed, int nblocks = zemcu_defnblocks,
                       int nthreads = zemcu_defnthreads);
// The 64-bit family has no device fill: returns at once and touches nothing.
void dbuff_rand_dpr64(float* buffer, int N, std::int64_t* seed, int nblocks = zemcu_defnblocks,
                      int nthreads = zemcu_defnthreads);

// The kernels of the fills above; seeds holds one seed per launched thread.
ZEMCU_KERNEL void dbuff_rand_dpr32_kf(float* buffer, int N, std::int32_t* seeds);
ZEMCU_KERNEL void dbuff_rand_dpr32n_kf(float* buffer, int N, std::int32_t* seeds);

}  // namespace zemcuda

#endif
