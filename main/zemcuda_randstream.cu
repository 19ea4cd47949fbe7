// zemcuda-randstream SEED [COUNT]: writes the randui32 sequence of xs64ss_state(SEED) to
// standard output as raw 32-bit words in the machine's byte order, COUNT words or
// without end, for external test batteries such as dieharder (its raw input, -g 200).
// Exits 0 when the words are written or the reader closes the pipe, 1 on another
// write error, 2 on a bad command line.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "random/zemcurandom1.cuh"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zemcuda-randstream SEED [COUNT]\n"
                       "  writes COUNT (default: endless) raw 32-bit randui32 words from seed SEED\n");
  return 2;
}

// Parses a whole unsigned decimal or 0x-prefixed number no larger than limit.
bool parse(const char* text, unsigned long long limit, unsigned long long* value) {
  if (text[0] == '\0' || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text, &end, 0);
  return errno == 0 && *end == '\0' && *value <= limit;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long seed = 0;
  unsigned long long count = 0;
  const bool endless = argc == 2;
  if (argc < 2 || argc > 3 || !parse(argv[1], UINT32_MAX, &seed) || (!endless && !parse(argv[2], ~0ull, &count)))
    return usage();

  // A reader that stops early is the normal end of an endless stream: see EPIPE, not
  // the signal.
  std::signal(SIGPIPE, SIG_IGN);
  zemcuda::random::xs64ss_state state{std::uint32_t(seed)};
  static std::uint32_t block[16384];
  while (endless || count > 0) {
    std::size_t n = sizeof block / sizeof block[0];
    if (!endless && count < n) n = std::size_t(count);
    for (std::size_t i = 0; i < n; ++i) block[i] = zemcuda::random::randui32(&state);
    if (std::fwrite(block, sizeof block[0], n, stdout) != n) return errno == EPIPE ? 0 : 1;
    count -= endless ? 0 : n;
  }
  return std::fflush(stdout) == 0 || errno == EPIPE ? 0 : 1;
}
