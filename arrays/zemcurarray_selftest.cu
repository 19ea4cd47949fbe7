#include <cstdio>
#include <new>

#include "../core/zemcu_cudafunctions.cuh"
#include "../core/zemcu_gridstride_walk.cuh"
#include "zemcurarray_device_selection.cuh"
#include "zemcurarray_selftest.cuh"

namespace zemcuda {

namespace {

// Array i of the device copy takes 0, 1, 2, ...
struct count_up_array {
  curarray<int>* d;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t i) const {
    for (std::int32_t k = 0; k < d->Narr[i]; ++k) d->devarrays[i][k] = k;
  }
};

}  // namespace

ZEMCU_KERNEL void test_zemcurarray1_kf1(curarray<int>* d) { grid_stride_for_each(d->N, count_up_array{d}); }

namespace {

void print_sizes(const curarray<int>& a) {
  for (std::int32_t j = 0; j < 5 && j < a.N; ++j) std::printf("array[%d], size %d\n", j, a.Narr[j]);
}

}  // namespace

void test_zemcurarray1() {
  std::printf("test_zemcurarray1:\n");
  int gpu = 0;
  cudaGetDevice(&gpu);
  curarray<int>* a = new (std::nothrow) curarray<int>;
  if (a == nullptr) return;
  a->init(gpu, 100);
  a->device_send();
  const cudaError_t sent = cudaGetLastError();
  if (sent != cudaSuccess) std::printf("debug error trap 1: %s\n", cudaGetErrorString(sent));
  for (std::int32_t j = 0; j < 100; ++j) a->resize_array(j, 5);
  curarray_push(a);
  curarray_pull(a);
  cuda_errortrap("debug: error trap 2");
  print_sizes(*a);
  for (std::int32_t j = 0; j < 100; ++j) {
    a->resize_array(j, j % 5);
    cuda_errortrap("debug: error trap resize2");
  }
  curarray_push(a);
  curarray_pull(a);
  // Without a device copy the kernel would read a null header.
  if (a->devptr != nullptr) launch(dim3(128), dim3(1), test_zemcurarray1_kf1, a->devptr);
  cuda_errortrap("debug: error trap kf1");
  curarray_pull(a);
  cuda_errortrap("debug: error trap pull2");
  print_sizes(*a);
  {
    const detail::device_selection selected(a->device);
    a->release();
    delete a;
  }
  cuda_errortrap("debug: error trap 3");
}

}  // namespace zemcuda
