// A program outside the project: sums a small array on the device through the
// installed library.
#include <cstdio>

#include <zemcuda.cuh>

int main() {
  zemcuda::cuarray<float> a;
  a.resize(3);
  for (int i = 0; i < 3; ++i) a.data[i] = float(i + 1);
  zemcuda::cuarray<float>* d = nullptr;
  if (a.device_send(&d) != zemcuda::zemcu_success) return 1;
  a.device_free(&d);
  std::printf("sum %g\n", double(a.data[0] + a.data[1] + a.data[2]));
  return 0;
}
