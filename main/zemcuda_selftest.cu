// zemcuda-selftest NAME...: runs the library's self-tests by name, in the order given,
// each printing exactly what it prints. --list prints the names.

#include <cstdio>
#include <cstring>

#include "zemcuda.cuh"

namespace {

struct selftest {
  const char* name;
  void (*run)();
};

// One line per self-test, in the order --list shows them.
constexpr selftest selftests[] = {
    {"test_cuarray", zemcuda::test_cuarray},
    {"test_cuvec2_1", zemcuda::test_cuvec2_1},
    {"test_cuvec2f_1", zemcuda::test_cuvec2f_1},
    {"test_cudavect_logic1", zemcuda::test_cudavect_logic1},
    {"test_cudavectf_logic1", zemcuda::test_cudavectf_logic1},
    {"test_zemcumath1", zemcuda::test_zemcumath1},
    {"test_cucomp128_1", zemcuda::cmp::test_cucomp128_1},
    {"test_cucomp64_1", zemcuda::cmp::test_cucomp64_1},
    {"test_tetorientation", zemcuda::fractallevelset::test_tetorientation},
    {"test_mtcube_triangulation", zemcuda::fractallevelset::test_mtcube_triangulation},
    {"test_zemcurarray1", zemcuda::test_zemcurarray1},
    {"zemcurand_tests1", zemcuda::random::zemcurand_tests1},
    {"zemcurand_tests2", zemcuda::random::zemcurand_tests2},
    {"test_dprg32", zemcuda::random::lcg::test_dprg32},
    {"test_dprg64", zemcuda::random::lcg::test_dprg64},
    {"test_dbuff_rand_dpr32", zemcuda::test_dbuff_rand_dpr32},
};

const selftest* find(const char* name) {
  for (const selftest& t : selftests)
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

int usage() {
  std::fprintf(stderr, "usage: zemcuda-selftest --list | NAME...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const selftest& t : selftests) std::printf("%s\n", t.name);
    return 0;
  }
  // Every name is checked before anything runs, so a typo costs no half-finished run.
  for (int i = 1; i < argc; ++i) {
    if (find(argv[i]) == nullptr) {
      std::fprintf(stderr, "zemcuda-selftest: unknown self-test '%s' (see --list)\n", argv[i]);
      return 2;
    }
  }
  for (int i = 1; i < argc; ++i) {
    find(argv[i])->run();
    std::fflush(stdout);
  }
  return 0;
}
