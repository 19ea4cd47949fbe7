// A test that leaks device memory on purpose: the test main must report it as failed
// (CTest expects this program to fail).

#include <gtest/gtest.h>

#include "core/zemcu_runtime.cuh"

TEST(LeakCheck, ALeakFailsTheTest) {
  void* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 64), cudaSuccess);
}
