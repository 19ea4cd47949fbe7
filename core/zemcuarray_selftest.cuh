#ifndef ZEMCUARRAY_SELFTEST_CUH
#define ZEMCUARRAY_SELFTEST_CUH

// The self-test of cuarray<T>: a device copy, a kernel that reads it, and the printed sum.

#include "zemcu_runtime.cuh"
#include "zemcuarray.cuh"

namespace zemcuda {

// Kernel of test_cuarray_sum, for one block of one thread: *sum = the single-precision
// sum of q's elements in index order.
ZEMCU_KERNEL void test_cuarray_sum_kf(cuarray<float>* q, float* sum);

// Sends *q to the device, prints "error: res=%d" with the send status, sums it on the
// GPU and returns the sum (0 when no device copy or result buffer could be made).
float test_cuarray_sum(cuarray<float>* q);

// Prints the length of a 100-element array 0, 1, ..., 99 and its sum on the GPU.
void test_cuarray();

}  // namespace zemcuda

#endif
