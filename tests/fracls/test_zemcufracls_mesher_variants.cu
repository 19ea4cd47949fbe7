// The mesher's instruction-set variants (zemcufracls_mesher_variants.hpp): each one that
// this build has and this processor runs gives the baseline's meshes bit for bit, on both
// paths, into a mesh and into a sink, for volumes of several sample types with NaN
// samples and samples exactly at the level, and for the built-in fields.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_mesher_variants.hpp"
#include "mesher_test_support.cuh"
#include "recording_sink.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::fractallevelset::testing::recording_sink;
using zemcuda::testing::same_mesh;

// The variants other than the baseline that this build and processor run.
std::vector<host_isa> other_variants() {
  std::vector<host_isa> out;
  for (host_isa isa : host_isas)
    if (isa != host_isa::baseline && mesher_entries_for(isa) != nullptr) out.push_back(isa);
  return out;
}

// The public functions use the widest variant, or at most the one that ZEMCUDA_HOST_ISA
// names (ctest runs this test with "baseline", and with "x86-64-v3" where the build has
// x86-64-v4).
TEST(MesherVariants, ChoiceFollowsTheProcessorAndTheEnvironment) {
  const char* value = std::getenv("ZEMCUDA_HOST_ISA");
  const std::string forced = value != nullptr ? value : "";
  const host_isa allowed = forced == "baseline"    ? host_isa::baseline
                           : forced == "x86-64-v3" ? host_isa::x86_64_v3
                                                   : host_isa::x86_64_v4;
  host_isa expected = host_isa::baseline;
  for (host_isa isa : other_variants())
    if (isa <= allowed) expected = isa;
  EXPECT_EQ(&chosen_mesher_entries(), mesher_entries_for(expected)) << "expected variant " << int(expected);
}

// An A x B x C volume, x fastest, its samples stored as `type`.
struct volume_case {
  std::string name;
  sample_type type;
  std::int64_t A, B, C;
  std::vector<unsigned char> bytes;
  mesh_options options;

  volume_view view() const { return fortran_order_view(bytes.data(), type, A, B, C); }
};

template <class T, class Value>
volume_case volume_of(std::string name, sample_type type, std::int64_t A, std::int64_t B, std::int64_t C,
                      Value value, mesh_options options) {
  volume_case v{std::move(name), type, A, B, C, std::vector<unsigned char>(std::size_t(A * B * C) * sizeof(T)), options};
  std::size_t q = 0;
  for (std::int64_t k = 0; k < C; ++k)
    for (std::int64_t j = 0; j < B; ++j)
      for (std::int64_t i = 0; i < A; ++i, ++q) {
        const T t = T(value(float(i), float(j), float(k), q));
        std::memcpy(v.bytes.data() + q * sizeof(T), &t, sizeof(T));
      }
  return v;
}

float waves(float i, float j, float k) {
  return std::sin(0.7f * i + 0.3f) * std::cos(0.45f * j) + 0.4f * std::sin(0.9f * k);
}

std::vector<volume_case> volume_cases() {
  mesh_options plain, above;
  plain.iso = 0.1f;
  above.inside = mesh_inside::above;
  above.iso = 2.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return {
      volume_of<float>("float32 waves, every 7th sample NaN", sample_type::float32, 29, 23, 19,
                       [=](float i, float j, float k, std::size_t q) { return q % 7 == 3 ? nan : waves(i, j, k); },
                       plain),
      // Whole runs of samples at the level, which is outside, and integer samples that the
      // gather converts.
      volume_of<std::int16_t>("int16 steps at the level", sample_type::int16, 31, 17, 21,
                              [](float i, float j, float k, std::size_t) { return std::round(3.0f * waves(i, j, k)); },
                              above),
      volume_of<double>("float64 ball, inside above", sample_type::float64, 24, 26, 22,
                        [](float i, float j, float k, std::size_t) {
                          return 9.0 - std::sqrt(double((i - 11.5f) * (i - 11.5f) + (j - 12.0f) * (j - 12.0f) +
                                                        (k - 10.0f) * (k - 10.0f)));
                        },
                        above),
      volume_of<std::uint8_t>("uint8 plateaus", sample_type::uint8, 20, 33, 18,
                              [](float i, float j, float k, std::size_t) {
                                return waves(i, j, k) > 0.2f ? 2.0f : waves(i, j, k) > -0.2f ? 1.0f : 0.0f;
                              },
                              [] {
                                mesh_options o;
                                o.iso = 1.0f;
                                o.keys = true;
                                return o;
                              }()),
  };
}

// The options of a case as they are, and with slabs of one layer of cells.
std::vector<mesh_options> slab_sizes(const mesh_options& o, std::int64_t layer_columns) {
  mesh_options thin = o;
  thin.slab_columns = layer_columns;
  return {o, thin};
}

// Both paths into a mesh and into a sink; the sink's pieces concatenated.
std::vector<indexed_mesh> volume_meshes(const mesher_entries& e, const volume_case& v, const mesh_options& o) {
  volume_lattice placement;
  placement.origin = cuvec3f(-1.3f, 0.2f, 5.1f);
  placement.spacing = cuvec3f(0.37f, 0.41f, 0.29f);
  std::vector<indexed_mesh> out(4);
  recording_sink kernels_sink, host_sink;
  EXPECT_EQ(e.volume_kernels(v.view(), placement, out[0], o), mesh_ok);
  EXPECT_EQ(e.volume_host(v.view(), placement, out[1], o), mesh_ok);
  EXPECT_EQ(e.volume_kernels_sink(v.view(), placement, kernels_sink, o), mesh_ok);
  EXPECT_EQ(e.volume_host_sink(v.view(), placement, host_sink, o), mesh_ok);
  out[2] = kernels_sink.mesh, out[3] = host_sink.mesh;
  return out;
}

TEST(MesherVariants, VolumesGiveTheBaselinesBits) {
  const std::vector<host_isa> others = other_variants();
  if (others.empty()) GTEST_SKIP() << "no variant beyond the baseline in this build or on this processor";
  const mesher_entries& baseline = *mesher_entries_for(host_isa::baseline);
  for (const volume_case& v : volume_cases())
    for (const mesh_options& o : slab_sizes(v.options, v.A * v.B)) {
      const std::vector<indexed_mesh> expected = volume_meshes(baseline, v, o);
      ASSERT_GT(expected[0].triangle_count(), 500) << v.name;
      for (host_isa isa : others) {
        const std::vector<indexed_mesh> got = volume_meshes(*mesher_entries_for(isa), v, o);
        for (std::size_t m = 0; m < got.size(); ++m)
          EXPECT_TRUE(same_mesh(got[m], expected[m]))
              << v.name << ", slab columns " << o.slab_columns << ", variant " << int(isa) << ", run " << m;
      }
    }
}

template <class F>
void expect_field_bits(const F& f, const mesh_grid& g, mesher_entries::function_entries<F> mesher_entries::*which,
                       const std::vector<host_isa>& others, const char* name) {
  const mesher_entries& baseline = *mesher_entries_for(host_isa::baseline);
  for (const mesh_options& o : slab_sizes(mesh_options{}, std::int64_t(g.nx + 1) * (g.ny + 1))) {
    indexed_mesh expected;
    recording_sink expected_sink;
    ASSERT_EQ((baseline.*which).mesh(f, g, expected, o), mesh_ok);
    ASSERT_EQ((baseline.*which).sink(f, g, expected_sink, o), mesh_ok);
    ASSERT_GT(expected.triangle_count(), 500) << name;
    for (host_isa isa : others) {
      indexed_mesh got;
      recording_sink got_sink;
      ASSERT_EQ((mesher_entries_for(isa)->*which).mesh(f, g, got, o), mesh_ok);
      ASSERT_EQ((mesher_entries_for(isa)->*which).sink(f, g, got_sink, o), mesh_ok);
      EXPECT_TRUE(same_mesh(got, expected)) << name << ", variant " << int(isa);
      EXPECT_TRUE(same_mesh(got_sink.mesh, expected_sink.mesh)) << name << ", variant " << int(isa) << ", sink";
    }
  }
}

TEST(MesherVariants, BuiltInFieldsGiveTheBaselinesBits) {
  const std::vector<host_isa> others = other_variants();
  if (others.empty()) GTEST_SKIP() << "no variant beyond the baseline in this build or on this processor";
  expect_field_bits(sphere_field{}, default_grid(sphere_field{}, 21), &mesher_entries::sphere, others, "sphere");
  expect_field_bits(torus_field{0.6f, 0.25f}, default_grid(torus_field{}, 26), &mesher_entries::torus, others, "torus");
  expect_field_bits(gyroid_field{}, default_grid(gyroid_field{}, 23), &mesher_entries::gyroid, others, "gyroid");
  const mandelbulb_field bulb;
  const mesh_grid bulb_grid = default_grid(bulb, 24);
  expect_field_bits(bulb.offset_for(bulb_grid), bulb_grid, &mesher_entries::mandelbulb, others, "mandelbulb");
}

}  // namespace
