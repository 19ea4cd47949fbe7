#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "support/kernel_harness.cuh"
#include "random/zemxoroshiro.cuh"

namespace {

using namespace zemcuda::random::xoroshiro;

// Read during the dynamic initialisation of this file, before main: the global states
// must already hold their values then, whatever order the files are initialised in.
const xs64ss_state xs64ss_global_before_main = xs64ss_globalstate;
const xs128pp_state xs128pp_global_before_main = xs128pp_globalstate;

// xoroshiro64** as its authors publish it, written against a plain array.
struct reference_xoroshiro64ss {
  std::uint32_t s[2];
  static std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
  std::uint32_t next() {
    const std::uint32_t s0 = s[0];
    std::uint32_t s1 = s[1];
    const std::uint32_t result = rotl(s0 * 0x9E3779BB, 5) * 5;
    s1 ^= s0;
    s[0] = rotl(s0, 26) ^ s1 ^ (s1 << 9);
    s[1] = rotl(s1, 13);
    return result;
  }
};

TEST(Xoroshiro64ss, MatchesTheReferenceAlgorithm) {
  const std::uint32_t starts[][2] = {{1, 0}, {0, 1}, {0x12345678, 0x9ABCDEF0}, {~0u, ~0u}};
  for (const auto& start : starts) {
    reference_xoroshiro64ss ref{{start[0], start[1]}};
    xs64ss_state st(start[0], start[1]);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(xs64ss_next(&st), ref.next()) << "step " << i;
    EXPECT_EQ(st.s[0], ref.s[0]);
    EXPECT_EQ(st.s[1], ref.s[1]);
  }
}

TEST(Xoroshiro64ss, SeedingTakesTheSecondAndThirdSplitMixOutputs) {
  for (std::uint32_t seed : {0u, 1u, 42u, ~0u}) {
    std::uint32_t v = seed;
    splitmix32_next(&v);
    const std::uint32_t w0 = splitmix32_next(&v);
    const std::uint32_t w1 = splitmix32_next(&v);
    const xs64ss_state st(seed);
    EXPECT_EQ(st.s[0], w0);
    EXPECT_EQ(st.s[1], w1);
  }
  const xs64ss_state words(0xDEADBEEF, 7);
  EXPECT_EQ(words.s[0], 0xDEADBEEFu);
  EXPECT_EQ(words.s[1], 7u);
}

TEST(Xoroshiro128, SeedingTakesTheSecondAndThirdSplitMixOutputs) {
  for (std::uint64_t seed : {0ull, 1ull, ~0ull}) {
    std::uint64_t v = seed;
    splitmix64_nextint(&v);
    const std::uint64_t w0 = splitmix64_nextint(&v);
    const std::uint64_t w1 = splitmix64_nextint(&v);
    xs128pp_state st(seed);
    EXPECT_EQ(st.s[0], w0);
    EXPECT_EQ(st.s[1], w1);
    EXPECT_EQ(xs128pp_next(&st), w0 + w1);
  }
}

TEST(Xoroshiro128, RotlRotatesAndKeepsTheWordForZero) {
  EXPECT_EQ(xs128pp_rotl(0x8000000000000001ull, 1), 3ull);
  EXPECT_EQ(xs128pp_rotl(0x0123456789ABCDEFull, 24), 0x6789ABCDEF012345ull);
  EXPECT_EQ(xs128pp_rotl(0x0123456789ABCDEFull, 0), 0x0123456789ABCDEFull);
}

TEST(Xoroshiro, ZeroStateIsAFixedPoint) {
  xs64ss_state a;
  xs128pp_state b;
  const xs64ss_state c(0u, 0u);
  EXPECT_EQ(c.s[0] | c.s[1], 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(xs64ss_next(&a), 0u);
    EXPECT_EQ(xs128pp_next(&b), 0u);
  }
  xs128pp_jump(&b);
  EXPECT_EQ(a.s[0] | a.s[1], 0u);
  EXPECT_EQ(b.s[0] | b.s[1], 0u);
}

TEST(Xoroshiro, GlobalStatesAreZeroBeforeMainAndSetBySeeding) {
  EXPECT_EQ(xs64ss_global_before_main.s[0] | xs64ss_global_before_main.s[1], 0u);
  EXPECT_EQ(xs128pp_global_before_main.s[0] | xs128pp_global_before_main.s[1], 0u);
  xs64ss_seed(5);
  xs128pp_seed(6);
  const xs64ss_state a(5u);
  const xs128pp_state b(6ull);
  EXPECT_EQ(xs64ss_globalstate.s[0], a.s[0]);
  EXPECT_EQ(xs64ss_globalstate.s[1], a.s[1]);
  EXPECT_EQ(xs128pp_globalstate.s[0], b.s[0]);
  EXPECT_EQ(xs128pp_globalstate.s[1], b.s[1]);
}

// The 128-bit engine's step is linear over GF(2): a 128 x 128 bit matrix acting on the
// state (bits 0-63 s[0], bits 64-127 s[1]). Stored as its 128 columns.
struct gf2_vector {
  std::uint64_t w[2];
};
using gf2_matrix = std::array<gf2_vector, 128>;

gf2_vector gf2_apply(const gf2_matrix& m, gf2_vector v) {
  gf2_vector r{{0, 0}};
  for (int j = 0; j < 128; ++j) {
    if ((v.w[j / 64] >> (j % 64)) & 1u) {
      r.w[0] ^= m[std::size_t(j)].w[0];
      r.w[1] ^= m[std::size_t(j)].w[1];
    }
  }
  return r;
}

gf2_matrix step_matrix() {
  gf2_matrix m{};
  for (int j = 0; j < 128; ++j) {
    xs128pp_state st(j < 64 ? 1ull << j : 0ull, j < 64 ? 0ull : 1ull << (j - 64));
    xs128pp_next(&st);
    m[std::size_t(j)] = gf2_vector{{st.s[0], st.s[1]}};
  }
  return m;
}

TEST(Xoroshiro128, JumpEquals2To64StepsOfTheStepMatrix) {
  gf2_matrix m = step_matrix();
  for (int i = 0; i < 64; ++i) {
    gf2_matrix squared{};
    for (std::size_t j = 0; j < 128; ++j) squared[j] = gf2_apply(m, m[j]);
    m = squared;
  }
  xs128pp_state st(99ull);
  for (int trial = 0; trial < 8; ++trial) {
    const gf2_vector expected = gf2_apply(m, gf2_vector{{st.s[0], st.s[1]}});
    xs128pp_jump(&st);
    EXPECT_EQ(st.s[0], expected.w[0]);
    EXPECT_EQ(st.s[1], expected.w[1]);
  }
}

TEST(Xoroshiro128, JumpIsLinear) {
  xs128pp_state a(1ull), b(2ull);
  xs128pp_state both(a.s[0] ^ b.s[0], a.s[1] ^ b.s[1]);
  xs128pp_jump(&a);
  xs128pp_jump(&b);
  xs128pp_jump(&both);
  EXPECT_EQ(both.s[0], a.s[0] ^ b.s[0]);
  EXPECT_EQ(both.s[1], a.s[1] ^ b.s[1]);
}

// Four outputs of each generator and the state after a jump, from one seed.
struct generator_trace {
  std::uint64_t out[9];
};
struct trace_of {
  ZEMCU_HOSTDEVICE generator_trace operator()(std::uint32_t seed) const {
    generator_trace t{};
    xs64ss_state a(seed);
    xs128pp_state b(seed);
    for (int i = 0; i < 4; ++i) t.out[i] = xs64ss_next(&a);
    for (int i = 4; i < 7; ++i) t.out[i] = xs128pp_next(&b);
    xs128pp_jump(&b);
    t.out[7] = b.s[0];
    t.out[8] = b.s[1];
    return t;
  }
};

TEST(Xoroshiro, HostAndDeviceGiveTheSameBits) {
  std::vector<std::uint32_t> seeds;
  for (std::uint32_t i = 0; i < 100; ++i) seeds.push_back(i * 2654435761u);
  EXPECT_TRUE(zemcuda::testing::host_device_agree(trace_of{}, seeds));
}

}  // namespace
