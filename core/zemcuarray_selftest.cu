#include <cstdio>

#include "zemcu_cudafunctions.cuh"
#include "zemcuarray_selftest.cuh"

namespace zemcuda {

ZEMCU_KERNEL void test_cuarray_sum_kf(cuarray<float>* q, float* sum) {
  *sum = 0.0f;
  for (std::int32_t i = 0; i < q->length; ++i) *sum = *sum + q->data[i];
}

float test_cuarray_sum(cuarray<float>* q) {
  float s = 0.0f;
  cuarray<float>* d = nullptr;
  float* device_sum = nullptr;
  cudaMalloc(&device_sum, sizeof(float));
  const int res = q->device_send(&d);
  std::printf("error: res=%d\n", res);
  // Without a header or a result slot the kernel would dereference null.
  if (d != nullptr && device_sum != nullptr) {
    launch(dim3(1), dim3(1), test_cuarray_sum_kf, d, device_sum);
    cuda_sync_report("test_cuarray_sum Error: %s\n");
    cudaMemcpy(&s, device_sum, sizeof(float), cudaMemcpyDeviceToHost);
  }
  q->device_free(&d);
  cudaFree(device_sum);
  return s;
}

void test_cuarray() {
  cuarray<float> q1;
  q1.resize(100);
  for (std::int32_t i = 0; i < 100; ++i) q1.data[i] = float(i);
  std::printf("q1.length=%d\n", q1.length);
  std::printf("sum of array: %1.6g\n", double(test_cuarray_sum(&q1)));
}

}  // namespace zemcuda
