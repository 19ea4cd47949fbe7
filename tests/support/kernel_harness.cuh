#ifndef ZEMCU_TESTS_KERNEL_HARNESS_CUH
#define ZEMCU_TESTS_KERNEL_HARNESS_CUH

// Runs one function object on the host and inside a kernel over the same inputs and
// compares the two results input by input.
//
//   struct norm_of { ZEMCU_HOSTDEVICE float operator()(const cuvec3f& v) const { ... } };
//   EXPECT_TRUE(zemcuda::testing::host_device_agree(norm_of{}, inputs));
//   EXPECT_TRUE(zemcuda::testing::host_device_agree(norm_of{}, inputs, same_values_of<float>{}));
//
// F must be a plain function object (copied to the kernel by value) whose call
// operator is a host-and-device function; In and Out must be copyable bytewise.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/zemcu_gridstride_walk.cuh"

namespace zemcuda::testing {

template <class F, class In, class Out>
struct map_step {
  F f;
  const In* in;
  Out* out;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t i) const { out[i] = f(in[i]); }
};

template <class F, class In, class Out>
ZEMCU_KERNEL void map_kf(F f, const In* in, Out* out, int n) {
  grid_stride_for_each(n, map_step<F, In, Out>{f, in, out});
}

template <class F, class In>
auto map_on_host(F f, const std::vector<In>& in) {
  std::vector<std::decay_t<decltype(f(in[0]))>> out;
  out.reserve(in.size());
  for (const In& x : in) out.push_back(f(x));
  return out;
}

// Launches 7 blocks of 37 threads, an odd shape that splits the input unevenly.
template <class F, class In>
auto map_on_device(F f, const std::vector<In>& in) {
  using Out = std::decay_t<decltype(f(in[0]))>;
  const int n = int(in.size());
  std::vector<Out> out(in.size());
  In* d_in = nullptr;
  Out* d_out = nullptr;
  EXPECT_EQ(cudaMalloc(&d_in, sizeof(In) * in.size() + 1), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&d_out, sizeof(Out) * in.size() + 1), cudaSuccess);
  cudaMemcpy(d_in, in.data(), sizeof(In) * in.size(), cudaMemcpyHostToDevice);
  launch(dim3(7), dim3(37), map_kf<F, In, Out>, f, static_cast<const In*>(d_in), d_out, n);
  cudaDeviceSynchronize();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  cudaMemcpy(out.data(), d_out, sizeof(Out) * in.size(), cudaMemcpyDeviceToHost);
  cudaFree(d_in);
  cudaFree(d_out);
  return out;
}

// True when a and b hold the same bytes (so NaNs of the same payload compare equal).
template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// True when a and b, records of nothing but elements of T, hold the same bits in every
// element, or NaN in both: which NaN an operation with two NaN operands returns depends
// on the order in which the compiler placed them, which may change with inlining.
template <class T, class S>
bool same_values(const S& a, const S& b) {
  static_assert(sizeof(S) % sizeof(T) == 0);
  T x[sizeof(S) / sizeof(T)], y[sizeof(S) / sizeof(T)];
  std::memcpy(x, &a, sizeof(S));
  std::memcpy(y, &b, sizeof(S));
  for (std::size_t k = 0; k < sizeof(S) / sizeof(T); ++k)
    if (!(std::isnan(x[k]) && std::isnan(y[k])) && !same_bits(x[k], y[k])) return false;
  return true;
}

// same_bits as a function object: the default comparison of host_device_agree.
struct bitwise_equal {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return same_bits(a, b);
  }
};

// same_values<T> as a function object, for results made of elements of T.
template <class T>
struct same_values_of {
  template <class S>
  bool operator()(const S& a, const S& b) const {
    return same_values<T>(a, b);
  }
};

// Maps f over inputs on the host and in a kernel and succeeds when both give one result
// per input and same(host result, kernel result) holds for every input. same returns a
// bool or an AssertionResult (whose message is passed on). A failure counts the inputs
// on which the two disagree and shows the first three: index, input and both results.
template <class F, class In, class Same = bitwise_equal>
::testing::AssertionResult host_device_agree(F f, const std::vector<In>& inputs, Same same = {}) {
  const auto host = map_on_host(f, inputs);
  const auto device = map_on_device(f, inputs);
  if (host.size() != inputs.size() || device.size() != inputs.size())
    return ::testing::AssertionFailure() << inputs.size() << " inputs gave " << host.size() << " host and "
                                         << device.size() << " kernel results";
  std::size_t disagreeing = 0;
  std::string shown;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const ::testing::AssertionResult agree(same(host[i], device[i]));
    if (agree || ++disagreeing > 3) continue;
    shown += "\n  input " + std::to_string(i) + " = " + ::testing::PrintToString(inputs[i]) + ": host " +
             ::testing::PrintToString(host[i]) + ", kernel " + ::testing::PrintToString(device[i]);
    if (agree.message()[0] != '\0') shown += std::string(" (") + agree.message() + ")";
  }
  if (disagreeing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "host and kernel disagree on " << disagreeing << " of " << inputs.size()
                                       << " inputs" << shown;
}

}  // namespace zemcuda::testing

#endif
