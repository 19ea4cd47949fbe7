// zemcuda-fracls: the level-set mesher's test program. Takes no arguments and reads no
// input: prints the banner, runs the mesher test and exits with status 0.

#include <cstdio>

#include "fracls/zemcufracls_marchingtets.cuh"

int main() {
  std::puts("ZEM Cuda Fractal Levelset Tests.");
  zemcuda::fractallevelset::test_marchingtets();
  return 0;
}
