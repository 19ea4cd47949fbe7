#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "random/zemcurandom1.cuh"

namespace {

struct run_result {
  std::vector<std::uint32_t> words;
  std::size_t trailing_bytes;
  int exit_code;
};

// Runs the program (exec'd, so that the exit status is its own) and reads at most
// max_words words of its output before closing the pipe.
run_result run_randstream(const std::string& args, std::size_t max_words = ~std::size_t(0)) {
  const std::string command = "exec " + std::string(ZEMCU_RANDSTREAM) + " " + args + " 2>/dev/null";
  run_result r{{}, 0, -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::uint32_t word = 0;
  std::size_t got = 0;
  while (r.words.size() < max_words && (got = std::fread(&word, 1, sizeof word, pipe)) == sizeof word)
    r.words.push_back(word);
  r.trailing_bytes = got;
  const int status = pclose(pipe);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(RandStream, WritesTheRandui32SequenceOfTheSeed) {
  for (const char* seed : {"0", "1", "4294967295", "0x10"}) {
    const run_result r = run_randstream(std::string(seed) + " 40000");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.trailing_bytes, 0u);
    ASSERT_EQ(r.words.size(), 40000u) << seed;
    zemcuda::random::xs64ss_state st{std::uint32_t(std::stoul(seed, nullptr, 0))};
    for (std::size_t i = 0; i < r.words.size(); ++i) ASSERT_EQ(r.words[i], zemcuda::random::randui32(&st)) << i;
  }
}

TEST(RandStream, EndlessStreamEndsCleanlyWhenTheReaderStops) {
  const run_result r = run_randstream("5", 25000);
  EXPECT_EQ(r.words.size(), 25000u);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(RandStream, RejectsABadCommandLine) {
  for (const char* args : {"", "-1", "4294967296", "12x", "1 -5", "1 2 3"}) {
    const run_result r = run_randstream(args);
    EXPECT_EQ(r.exit_code, 2) << "'" << args << "'";
    EXPECT_TRUE(r.words.empty());
  }
}

}  // namespace
