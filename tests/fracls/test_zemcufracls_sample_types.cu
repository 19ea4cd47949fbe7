// Volumes of every element type, byte order and memory layout mesh to the mesh of the
// same values as float32 in C order, bit for bit: the mesher reads the samples where they
// lie, through a typed, strided view.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fracls/zemcufracls_mesher.cuh"
#include "mesher_test_support.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::testing::same_mesh;

constexpr std::int64_t A = 13, B = 11, C = 9;

// Values (i, j, k) of a lumpy closed shape, whole numbers from 0 to 100 (exact in every
// type, float16 included), or their halves for the float types.
double shape_value(std::int64_t i, std::int64_t j, std::int64_t k, bool halves) {
  const double x = double(i) / (A - 1) - 0.5, y = double(j) / (B - 1) - 0.5, z = double(k) / (C - 1) - 0.45;
  const double r = std::sqrt(x * x + 1.3 * y * y + 0.8 * z * z) + 0.05 * std::sin(9.0 * x + 5.0 * y);
  const double v = std::fmax(0.0, std::fmin(100.0, 100.0 * (1.0 - 2.2 * r)));
  return halves ? std::round(2.0 * v) / 2.0 : std::round(v);
}

// How the samples lie in memory.
enum class layout { c_order, fortran_order, sliced, reversed };

// The bytes of an array of element type T holding the values in `layout`, and its view.
template <class T>
struct typed_volume {
  std::vector<unsigned char> bytes;
  volume_view view;

  typed_volume(sample_type type, layout how, bool swapped, bool halves) {
    const std::int64_t s = sizeof(T);
    // The sliced layout keeps every other sample along y of an array twice as tall; the
    // reversed one runs z backwards in memory (a negative stride).
    const std::int64_t rows = how == layout::sliced ? 2 * B : B;
    bytes.assign(std::size_t(A * rows * C * s), 0);
    std::int64_t stride[3];
    switch (how) {
      case layout::fortran_order: stride[0] = s, stride[1] = A * s, stride[2] = A * B * s; break;
      case layout::sliced: stride[0] = rows * C * s, stride[1] = 2 * C * s, stride[2] = s; break;
      default: stride[0] = B * C * s, stride[1] = C * s, stride[2] = how == layout::reversed ? -s : s;
    }
    const std::int64_t start = how == layout::reversed ? (C - 1) * s : 0;
    for (std::int64_t i = 0; i < A; ++i)
      for (std::int64_t j = 0; j < B; ++j)
        for (std::int64_t k = 0; k < C; ++k) {
          const T v = static_cast<T>(shape_value(i, j, k, halves));
          unsigned char raw[sizeof(T)];
          std::memcpy(raw, &v, sizeof(T));
          if (swapped) std::reverse(raw, raw + sizeof(T));
          std::memcpy(bytes.data() + start + i * stride[0] + j * stride[1] + k * stride[2], raw, sizeof(T));
        }
    view.data = bytes.data() + start;
    view.type = type;
    view.swapped = swapped;
    view.shape[0] = A, view.shape[1] = B, view.shape[2] = C;
    for (int d = 0; d < 3; ++d) view.strides[d] = stride[d];
  }
};

// float16 bits of whole numbers and halves up to 2048 (exact there).
std::uint16_t to_half(double v) {
  if (v == 0.0) return 0;
  int e;
  const double m = std::frexp(v, &e);  // v = m 2^e, m in [0.5, 1)
  return std::uint16_t((e + 14) << 10 | (std::uint16_t(std::ldexp(m, 11)) & 0x3FFu));
}

struct half_volume {
  std::vector<std::uint16_t> halves;
  volume_view view;
  explicit half_volume(bool halves_too) {
    for (std::int64_t i = 0; i < A; ++i)
      for (std::int64_t j = 0; j < B; ++j)
        for (std::int64_t k = 0; k < C; ++k) halves.push_back(to_half(shape_value(i, j, k, halves_too)));
    view = c_order_view(halves.data(), sample_type::float16, A, B, C);
  }
};

// The reference: the same values as float32 in C order.
indexed_mesh reference_mesh(bool halves, const mesh_options& o) {
  std::vector<float> f;
  for (std::int64_t i = 0; i < A; ++i)
    for (std::int64_t j = 0; j < B; ++j)
      for (std::int64_t k = 0; k < C; ++k) f.push_back(float(shape_value(i, j, k, halves)));
  indexed_mesh m;
  EXPECT_EQ(mesh_volume_host(c_order_view(f.data(), sample_type::float32, A, B, C), volume_lattice{}, m, o), mesh_ok);
  EXPECT_GT(m.triangle_count(), 200);
  return m;
}

template <class T>
void expect_same_for_every_layout(sample_type type, const char* name, bool halves, const indexed_mesh& reference,
                                  const mesh_options& o) {
  for (layout how : {layout::c_order, layout::fortran_order, layout::sliced, layout::reversed})
    for (bool swapped : {false, true}) {
      if (swapped && sizeof(T) == 1) continue;
      const typed_volume<T> v(type, how, swapped, halves);
      indexed_mesh host, kernels;
      ASSERT_EQ(mesh_volume_host(v.view, volume_lattice{}, host, o), mesh_ok) << name;
      ASSERT_EQ(mesh_volume(v.view, volume_lattice{}, kernels, o), mesh_ok) << name;
      const std::string what = std::string(name) + " layout " + std::to_string(int(how)) + (swapped ? " swapped" : "");
      EXPECT_TRUE(same_mesh(host, reference)) << what;
      EXPECT_TRUE(same_mesh(kernels, reference)) << what;
    }
}

// Every type in every layout, at a whole-number level (samples exactly at it) and between.
TEST(SampleTypes, EveryTypeAndLayoutMeshesAsFloat32InCOrder) {
  for (float level : {50.0f, 37.5f}) {
    mesh_options o;
    o.iso = level;
    o.inside = mesh_inside::above;
    const indexed_mesh whole = reference_mesh(false, o), halves = reference_mesh(true, o);
    expect_same_for_every_layout<std::int8_t>(sample_type::int8, "int8", false, whole, o);
    expect_same_for_every_layout<std::uint8_t>(sample_type::uint8, "uint8", false, whole, o);
    expect_same_for_every_layout<std::int16_t>(sample_type::int16, "int16", false, whole, o);
    expect_same_for_every_layout<std::uint16_t>(sample_type::uint16, "uint16", false, whole, o);
    expect_same_for_every_layout<std::int32_t>(sample_type::int32, "int32", false, whole, o);
    expect_same_for_every_layout<std::uint32_t>(sample_type::uint32, "uint32", false, whole, o);
    expect_same_for_every_layout<std::int64_t>(sample_type::int64, "int64", false, whole, o);
    expect_same_for_every_layout<std::uint64_t>(sample_type::uint64, "uint64", false, whole, o);
    expect_same_for_every_layout<float>(sample_type::float32, "float32", true, halves, o);
    expect_same_for_every_layout<double>(sample_type::float64, "float64", true, halves, o);
    const half_volume h(true);
    indexed_mesh from_half;
    ASSERT_EQ(mesh_volume(h.view, volume_lattice{}, from_half, o), mesh_ok);
    EXPECT_TRUE(same_mesh(from_half, halves)) << "float16";
  }
}

// A boolean mask is its 0 and 1 values; float64 values are rounded to float first.
TEST(SampleTypes, BooleansAndRoundedDoubles) {
  std::vector<unsigned char> mask;
  std::vector<float> as_float, rounded;
  std::vector<double> doubles;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::int64_t i = 0; i < A; ++i)
    for (std::int64_t j = 0; j < B; ++j)
      for (std::int64_t k = 0; k < C; ++k) {
        const bool in = shape_value(i, j, k, false) > 40.0;
        mask.push_back(in ? 1 : 0);
        as_float.push_back(in ? 1.0f : 0.0f);
        doubles.push_back(shape_value(i, j, k, false) / 100.0 + 1e-9 * u(rng));
        rounded.push_back(float(doubles.back()));
      }
  mesh_options o;
  o.iso = 0.5f;
  o.inside = mesh_inside::above;
  indexed_mesh a, b;
  ASSERT_EQ(mesh_volume(c_order_view(mask.data(), sample_type::boolean, A, B, C), volume_lattice{}, a, o), mesh_ok);
  ASSERT_EQ(mesh_volume(c_order_view(as_float.data(), sample_type::float32, A, B, C), volume_lattice{}, b, o), mesh_ok);
  EXPECT_GT(a.triangle_count(), 100);
  EXPECT_TRUE(same_mesh(a, b));
  o.iso = 0.37f;
  ASSERT_EQ(mesh_volume(c_order_view(doubles.data(), sample_type::float64, A, B, C), volume_lattice{}, a, o), mesh_ok);
  ASSERT_EQ(mesh_volume(c_order_view(rounded.data(), sample_type::float32, A, B, C), volume_lattice{}, b, o), mesh_ok);
  EXPECT_GT(a.triangle_count(), 100);
  EXPECT_TRUE(same_mesh(a, b));
}

}  // namespace
