// Host memory of the mesher's output: the mappings that blocks give up, kept and taken
// back by the blocks that come after, and the arrays that grow and shrink in them.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "fracls/zemcufracls_host_array.cuh"
#include "fracls/zemcufracls_kept_mappings.cuh"

#if defined(__linux__)
#include <sys/mman.h>

namespace {

using namespace zemcuda::fractallevelset;

constexpr std::size_t mib = std::size_t(1) << 20;

// A mapping of `mapped` bytes that starts with its length, followed by as much address
// space again.
kept_mapping new_mapping(std::size_t mapped, const void* kind) {
  void* p = mmap(nullptr, 2 * mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(p, MAP_FAILED);
  std::memcpy(p, &mapped, sizeof mapped);
  return kept_mapping{static_cast<unsigned char*>(p), mapped, 2 * mapped, kind};
}

// Which kept mapping each taker gets: a growing block the largest of its own kind, else
// (and any other block) the smallest that holds it; none when none is long enough.
TEST(HostMemory, TakersGetTheMappingThatSuitsThem) {
  const void* const a = &block_kind<float>;
  const void* const b = &block_kind<std::int32_t>;
  const void* const c = &block_kind<double>;
  struct taker {
    std::size_t length;
    const void* kind;
    bool growing;
    std::size_t expected;  // the mapped length taken, 0 for none
  };
  const std::vector<taker> takers = {
      {1 * mib, a, true, 8 * mib},   // its kind's largest
      {1 * mib, c, true, 2 * mib},   // none of its kind: the smallest
      {1 * mib, a, false, 2 * mib},  // a block that keeps its length: the smallest
      {3 * mib, a, false, 4 * mib},
      {5 * mib, b, true, 6 * mib},   // its kind's too short
      {9 * mib, a, true, 0},         // longer than all
  };
  for (const taker& t : takers) {
    mapping_pool pool(64 * mib);
    for (const auto& [mapped, kind] : std::vector<std::pair<std::size_t, const void*>>{
             {4 * mib, a}, {2 * mib, b}, {8 * mib, a}, {6 * mib, a}})
      pool.give(new_mapping(mapped, kind));
    kept_mapping m;
    const bool taken = pool.take(t.length, t.kind, t.growing, m);
    ASSERT_EQ(taken, t.expected != 0) << t.length;
    if (!taken) continue;
    EXPECT_EQ(m.mapped, t.expected);
    // Its pages are the ones it was given with, or zeros if the system took them.
    std::size_t first = 0;
    std::memcpy(&first, m.data, sizeof first);
    EXPECT_TRUE(first == t.expected || first == 0);
    EXPECT_EQ(pool.size(), 3);
    EXPECT_EQ(pool.bytes(), 20 * mib - t.expected);
    munmap(m.data, m.reserved);
  }
}

// The pool's bounds: past its limit (or its count) the oldest mappings go first, and a
// mapping longer than the limit is not kept.
TEST(HostMemory, PoolKeepsWithinItsLimit) {
  const void* const a = &block_kind<float>;
  mapping_pool pool(10 * mib);
  pool.give(new_mapping(4 * mib, a));
  pool.give(new_mapping(3 * mib, a));
  pool.give(new_mapping(5 * mib, a));  // the 4 MiB one goes
  EXPECT_EQ(pool.size(), 2);
  EXPECT_EQ(pool.bytes(), 8 * mib);
  kept_mapping m;
  EXPECT_FALSE(pool.take(5 * mib + 1, a, true, m));
  pool.give(new_mapping(11 * mib, a));  // unmapped at once
  EXPECT_EQ(pool.bytes(), 8 * mib);
  for (int i = 0; i < mapping_pool::capacity + 3; ++i) pool.give(new_mapping(64 * 1024, a));
  EXPECT_EQ(pool.size(), mapping_pool::capacity);
  pool.release();
  EXPECT_EQ(pool.size(), 0);
  EXPECT_EQ(pool.bytes(), 0u);
}

// An array that follows one of its kind writes into the pages that one left, across
// growth past what it left too, and keeps every element it was given.
TEST(HostMemory, ArraysTakeBackTheirKindsPages) {
  mapping_pool::shared().release();
  const auto fill = [](host_array<std::int64_t>& array, std::int64_t n) {
    for (std::int64_t done = 0; done < n;) {
      const std::int64_t step = std::min<std::int64_t>(n - done, 100000);
      std::int64_t* p = array.add(std::size_t(step));
      if (p == nullptr) return false;
      for (std::int64_t e = 0; e < step; ++e) p[e] = done + e;
      done += step;
    }
    return true;
  };
  const auto in_order = [](const host_array<std::int64_t>& array, std::int64_t n) {
    if (std::int64_t(array.size()) != n) return false;
    for (std::int64_t e = 0; e < n; ++e)
      if (array[std::size_t(e)] != e) return false;
    return true;
  };
  const void* first = nullptr;
  {
    host_array<std::int64_t> array;
    ASSERT_TRUE(fill(array, 3000000));
    first = array.data();
    host_array<float> other;  // another kind, taking none of its pages
    ASSERT_NE(other.add(1000000), nullptr);
  }
  EXPECT_EQ(mapping_pool::shared().size(), 2);
  host_array<std::int64_t> next;
  ASSERT_TRUE(fill(next, 5000000));
  EXPECT_EQ(next.data(), first);
  EXPECT_TRUE(in_order(next, 5000000));
  EXPECT_EQ(mapping_pool::shared().size(), 1);
  // Shorter, then longer again in place: the first elements stay.
  ASSERT_TRUE(next.resize(4000000));
  EXPECT_TRUE(in_order(next, 4000000));
  ASSERT_TRUE(next.resize(6000000));
  EXPECT_EQ(next.data(), first);
  EXPECT_EQ(next.size(), 6000000u);
  bool kept = true;
  for (std::size_t e = 0; e < 4000000; ++e) kept = kept && next[e] == std::int64_t(e);
  EXPECT_TRUE(kept);
  mapping_pool::shared().release();
}

}  // namespace

#endif
