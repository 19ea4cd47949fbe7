#ifndef ZEMCURARRAY_SELFTEST_CUH
#define ZEMCURARRAY_SELFTEST_CUH

// The self-test of curarray<int>: the whole cycle of a mirrored ragged array.

#include "../core/zemcu_runtime.cuh"
#include "zemcurarray.cuh"

namespace zemcuda {

// For each subarray i taken by this thread in a grid-stride loop over d->N, writes k
// into element k of d->devarrays[i] for 0 <= k < d->Narr[i].
ZEMCU_KERNEL void test_zemcurarray1_kf1(curarray<int>* d);

// Runs the whole cycle on 100 subarrays of int: send, resize all to 5, push, pull,
// print five sizes; resize subarray j to j mod 5, push, pull, fill on the GPU, pull,
// print five sizes; release. With a working GPU it prints
//   test_zemcurarray1:
//   array[0], size 5   ... array[4], size 5
//   array[0], size 0   ... array[4], size 4
void test_zemcurarray1();

}  // namespace zemcuda

#endif
