#include <gtest/gtest.h>

#include <cstring>

#include "fracls/zemcufracls_function.cuh"
#include "fracls/zemcufracls_marchingtets.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;

TEST(MarchingtetPars, DefaultHasZeroCorners) {
  const marchingtet_pars p;
  EXPECT_EQ(p.lower.x, 0.0f);
  EXPECT_EQ(p.upper.z, 0.0f);
  EXPECT_EQ(sizeof(marchingtet_pars), 6 * sizeof(float) + 4 * sizeof(int) + 2 * sizeof(float));
}

TEST(BagOfTriangles, NewBagIsEmpty) {
  const bagoftriangles bag;
  EXPECT_EQ(bag.buffer.length, 0);
  EXPECT_EQ(bag.buffer.data, nullptr);
}

TEST(MainFunction, IsZeroEverywhere) {
  main_functionpars pars;
  for (float x : {-1.0f, 0.0f, 3.5f}) EXPECT_EQ(main_function(cuvec3f(x, -x, 2 * x), pars), 0.0f);
}

// The drivers and kernels are fixed entry points that do nothing: they must leave their
// outputs and the bag exactly as they were.
TEST(MarchingtetsEntryPoints, TouchNothing) {
  marchingtet_pars pars;
  bagoftriangles bag;
  bag.buffer.resize(9);
  int count = 7;
  float values[2] = {1.5f, 2.5f};
  marchingtets_gpu(pars, &bag);
  marchingtets_cpu(pars, &bag, 4);
  marchingtets_cpu_tricount(0, 10, pars, &count);
  marchingtets_cpu_meshfill(0, 10, pars, values);
  marchingtets_cpu_areacount(0, 10, pars, values + 1);
  zemcuda::launch(dim3(2), dim3(3), marchingtets_gpu_tricount, pars, &count);
  zemcuda::launch(dim3(2), dim3(3), marchingtets_gpu_meshfill, pars, values);
  zemcuda::launch(dim3(2), dim3(3), marchingtets_gpu_areacount, pars, values + 1);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(values[0], 1.5f);
  EXPECT_EQ(values[1], 2.5f);
  EXPECT_EQ(bag.buffer.length, 9);
}

TEST(TestMarchingtets, PrintsNothing) {
  testing::internal::CaptureStdout();
  test_marchingtets();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
