#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "fracls/zemcufracls_misc.cuh"
#include "support/kernel_harness.cuh"

namespace {

using zemcuda::fractallevelset::isignf;

struct sign_of {
  ZEMCU_HOSTDEVICE int operator()(float x) const { return isignf(x); }
};

TEST(Isignf, GivesTheSignAndZeroForZerosAndNaN) {
  using lim = std::numeric_limits<float>;
  const struct {
    float x;
    int sign;
  } cases[] = {{0.0f, 0},          {-0.0f, 0},      {lim::quiet_NaN(), 0}, {-lim::quiet_NaN(), 0},
               {lim::denorm_min(), 1}, {-lim::denorm_min(), -1}, {1.5f, 1}, {-2.0f, -1},
               {lim::infinity(), 1}, {-lim::infinity(), -1}, {lim::max(), 1}, {lim::lowest(), -1}};
  std::vector<float> inputs;
  for (const auto& c : cases) {
    EXPECT_EQ(isignf(c.x), c.sign) << c.x;
    inputs.push_back(c.x);
  }
  EXPECT_TRUE(zemcuda::testing::host_device_agree(sign_of{}, inputs));
}

}  // namespace
