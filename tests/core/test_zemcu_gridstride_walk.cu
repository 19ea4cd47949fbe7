// Kernels written with grid_stride_walk give the same bits whether the stand-in runs a
// worker's threads in lockstep or one at a time: every library kernel that walks a
// buffer, over launch shapes that stress the hand-over of runs of threads (one thread,
// a partial warp, thread counts that do not divide N, N = 0, N below the thread count,
// the library's own shapes) and over worker counts (one worker takes the whole grid
// in one call and must split it into several lockstep runs).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "arrays/zemcuarray_dops_lcg.cuh"
#include "core/zemcu_gridstride.cuh"
#include "core/zemcu_gridstride_walk.cuh"
#include "core/zemcu_runtime.cuh"
#include "random/zemcurandom1.cuh"
#include "random/zemcurandom1_dbuff.cuh"

namespace {

namespace hostrt = zemcuda::hostrt;
using zemcuda::random::xs64ss_state;

struct launch_shape {
  unsigned blocks, threads;
  int n;
  const char* what;
};

const launch_shape shapes[] = {
    {1, 1, 1000, "one thread"},
    {1, 17, 100, "a partial warp"},
    {3, 37, 1000, "threads not dividing N"},
    {7, 129, 4099, "odd blocks, odd N"},
    {4, 64, 0, "N = 0"},
    {8, 128, 300, "N below the thread count"},
    {10, 316, 1000000, "the sum's shape for N = 10^6"},
    {25, 200, 1000000, "min/max's shape for N = 10^6"},
    {10, 512, 2700000, "the sum's largest shape"},
    {3, 128, 300000, "the xoroshiro fills' shape for N = 300000"},
    {256, 512, 200000, "the default shape"},
};

// Worker caps: the machine's pool, three workers, one worker for the whole grid.
const int worker_limits[] = {0, 3, 1};

// Values over many binades, so that any change in a thread's order of additions shows
// in the bits of its partial sum; a NaN and signed zeros for the comparisons.
template <class T>
std::vector<T> spread_values(int n) {
  std::vector<T> x(static_cast<std::size_t>(n));
  std::uint32_t s = 12345u;
  for (T& v : x) {
    s = s * 1664525u + 1013904223u;
    if constexpr (std::is_integral_v<T>) {
      v = T(s);
    } else {
      v = T(std::ldexp(double(std::int32_t(s)) / 2147483648.0, int((s >> 7) % 25) - 12));
    }
  }
  if constexpr (!std::is_integral_v<T>) {
    if (n > 7) x[7] = std::numeric_limits<T>::quiet_NaN();
    if (n > 40) x[40] = T(-0.0);
  }
  return x;
}

// A device array of n elements (left holding the stand-in's poison) that copies out.
template <class T>
struct device_array {
  T* ptr = nullptr;
  std::size_t n;
  explicit device_array(std::size_t count) : n(count) { EXPECT_EQ(cudaMalloc(&ptr, n * sizeof(T) + 1), cudaSuccess); }
  device_array(const std::vector<T>& values) : device_array(values.size()) {
    cudaMemcpy(ptr, values.data(), n * sizeof(T), cudaMemcpyHostToDevice);
  }
  ~device_array() { cudaFree(ptr); }
  std::vector<unsigned char> bytes() const {
    std::vector<unsigned char> out(n * sizeof(T));
    cudaMemcpy(out.data(), ptr, out.size(), cudaMemcpyDeviceToHost);
    return out;
  }
};

// The bytes that run() leaves behind with threads one at a time, and in lockstep under
// each worker cap: all must be equal.
template <class Run>
void expect_same_bytes_in_both_orders(const std::string& what, Run run) {
  hostrt::set_lockstep(false);
  const std::vector<unsigned char> one_at_a_time = run();
  hostrt::set_lockstep(true);
  for (const int limit : worker_limits) {
    hostrt::set_worker_limit(limit);
    EXPECT_TRUE(run() == one_at_a_time) << what << ", worker cap " << limit;
  }
  hostrt::set_worker_limit(0);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess) << what;
}

template <class T>
class ReductionKernelOrders : public ::testing::Test {};
using element_types = ::testing::Types<float, double, int>;
TYPED_TEST_SUITE(ReductionKernelOrders, element_types);

TYPED_TEST(ReductionKernelOrders, PartialsAndBuffersAreBitEqual) {
  using T = TypeParam;
  for (const launch_shape& s : shapes) {
    const std::vector<T> x = spread_values<T>(s.n);
    const device_array<T> in(x);
    const std::size_t P = std::size_t(s.blocks) * s.threads;
    const std::string what = std::string(s.what) + " (" + std::to_string(s.blocks) + " x " +
                             std::to_string(s.threads) + ", N = " + std::to_string(s.n) + ")";
    expect_same_bytes_in_both_orders("dbuff_sum_kf, " + what, [&] {
      const device_array<T> sums(P);
      zemcuda::launch(dim3(s.blocks), dim3(s.threads), zemcuda::dbuff_sum_kf<T>, in.ptr, s.n, sums.ptr);
      return sums.bytes();
    });
    expect_same_bytes_in_both_orders("dbuff_minmax_kf, " + what, [&] {
      const device_array<T> maxima(P), minima(P);
      zemcuda::launch(dim3(s.blocks), dim3(s.threads), zemcuda::dbuff_minmax_kf<T>, in.ptr, s.n, maxima.ptr,
                      minima.ptr);
      std::vector<unsigned char> both = maxima.bytes();
      const std::vector<unsigned char> lows = minima.bytes();
      both.insert(both.end(), lows.begin(), lows.end());
      return both;
    });
    expect_same_bytes_in_both_orders("dbuff_setall_kf, " + what, [&] {
      device_array<T> out(std::size_t(s.n));
      zemcuda::launch(dim3(s.blocks), dim3(s.threads), zemcuda::dbuff_setall_kf<T>, out.ptr, s.n, T(3));
      return out.bytes();
    });
  }
}

// The random fills' kernels over the same shapes, each thread with a state of its own.
template <class T, class Kernel, class... Bounds>
void expect_fill_bit_equal(const char* name, Kernel kernel, Bounds... bounds) {
  for (const launch_shape& s : shapes) {
    const std::size_t P = std::size_t(s.blocks) * s.threads;
    std::vector<xs64ss_state> states(P, xs64ss_state(7u));
    for (std::size_t k = 0; k < P; ++k) zemcuda::random::rand_state_increment(std::int32_t(k), &states[k]);
    const device_array<xs64ss_state> device_states(states);
    expect_same_bytes_in_both_orders(std::string(name) + ", " + s.what, [&] {
      device_array<T> out(std::size_t(s.n));
      zemcuda::launch(dim3(s.blocks), dim3(s.threads), kernel, out.ptr, s.n, bounds..., device_states.ptr);
      return out.bytes();
    });
  }
}

TEST(FillKernelOrders, XoroshiroFillsAreBitEqual) {
  using namespace zemcuda::random;
  expect_fill_bit_equal<float>("dbuff_randf_kf", dbuff_randf_kf);
  expect_fill_bit_equal<double>("dbuff_rand_kf", dbuff_rand_kf);
  expect_fill_bit_equal<float>("dbuff_randnf_kf", dbuff_randnf_kf);
  expect_fill_bit_equal<double>("dbuff_randn_kf", dbuff_randn_kf);
  expect_fill_bit_equal<std::int32_t>("dbuff_randint_kf", dbuff_randint_kf, std::int32_t(-5), std::int32_t(1000));
}

TEST(FillKernelOrders, LcgFillsAreBitEqual) {
  for (const auto kernel : {zemcuda::dbuff_rand_dpr32_kf, zemcuda::dbuff_rand_dpr32n_kf}) {
    for (const launch_shape& s : shapes) {
      const std::size_t P = std::size_t(s.blocks) * s.threads;
      std::vector<std::int32_t> seeds(P);
      for (std::size_t k = 0; k < P; ++k) seeds[k] = std::int32_t(k * 2654435761u % 2147483647u) + 1;
      const device_array<std::int32_t> device_seeds(seeds);
      expect_same_bytes_in_both_orders(std::string("LCG fill, ") + s.what, [&] {
        device_array<float> out(std::size_t(s.n));
        zemcuda::launch(dim3(s.blocks), dim3(s.threads), kernel, out.ptr, s.n, device_seeds.ptr);
        return out.bytes();
      });
    }
  }
}

struct count_visit {
  std::int32_t* visits;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t i) const { visits[i] += 1; }
};

ZEMCU_KERNEL void count_visits_kf(std::int32_t* visits, int n) {
  zemcuda::grid_stride_for_each_unordered(n, count_visit{visits});
}

// Whichever threads take which blocks, every element is visited once, in lockstep and
// one thread at a time, under every worker cap.
TEST(UnorderedForEach, EveryElementOnce) {
  for (const launch_shape& s : shapes) {
    expect_same_bytes_in_both_orders(std::string("unordered visits, ") + s.what, [&] {
      device_array<std::int32_t> visits(std::vector<std::int32_t>(std::size_t(s.n), 0));
      zemcuda::launch(dim3(s.blocks), dim3(s.threads), count_visits_kf, visits.ptr, s.n);
      const std::vector<unsigned char> bytes = visits.bytes();
      std::vector<std::int32_t> counts(std::size_t(s.n));
      if (s.n > 0) std::memcpy(counts.data(), bytes.data(), bytes.size());
      for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], 1) << s.what << ", element " << i;
      return bytes;
    });
  }
}

// Thread 0 launches a walk kernel, which the stand-in runs inline on its CPU thread;
// every thread then marks its slot with its own global index.
ZEMCU_KERNEL void launch_a_fill_kf(std::int32_t* seen, float* inner, int inner_n) {
  if (zemcuda::grid_thread_index() == 0) zemcuda::launch(dim3(2), dim3(8), zemcuda::dbuff_setall_kf<float>, inner, inner_n, 1.0f);
  seen[zemcuda::grid_thread_index()] = std::int32_t(zemcuda::grid_thread_index());
}

// A grid launched from inside a kernel leaves the launching thread's built-ins and its
// hand-over as they were, so that every thread of the outer grid still runs, once.
TEST(KernelOrders, ALaunchFromAKernelKeepsTheCallersThreads) {
  for (const int limit : worker_limits) {
    hostrt::set_worker_limit(limit);
    device_array<std::int32_t> seen(std::vector<std::int32_t>(64, -1));
    device_array<float> inner(100);
    zemcuda::launch(dim3(4), dim3(16), launch_a_fill_kf, seen.ptr, inner.ptr, 100);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<std::int32_t> marks(64);
    cudaMemcpy(marks.data(), seen.ptr, sizeof(std::int32_t) * 64, cudaMemcpyDeviceToHost);
    for (std::int32_t g = 0; g < 64; ++g) EXPECT_EQ(marks[std::size_t(g)], g) << "thread " << g << ", worker cap " << limit;
  }
  hostrt::set_worker_limit(0);
}

}  // namespace
