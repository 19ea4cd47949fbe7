// read_volume on .npy files of the distance to a sphere of radius 0.8 in [-1, 1]^3,
// n^3 samples in C order (256^3 and 512^3, float32 and float64), written once in the
// setup into $TMPDIR (or /tmp): reading, validating and transposing to x fastest, with
// the file in the page cache. bench/read_volume_peer.py runs these rows beside numpy
// reading the same files; with ZEMCU_BENCH_KEEP_VOLUMES set the files stay for it,
// otherwise they are removed at the end of each row.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fracls/zemcufracls_volume.cuh"

namespace {

using namespace zemcuda::fractallevelset;

std::string volume_path(int n, int item_size) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zemcuda_bench_volume_" + std::to_string(n) +
         "_f" + std::to_string(item_size) + ".npy";
}

// Writes the .npy file (version 1.0, header padded to a multiple of 64 bytes as numpy
// does) unless it is already there; false when it cannot be written.
bool write_sphere_npy(const std::string& path, int n, int item_size) {
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  std::string header = std::string("{'descr': '<f") + char('0' + item_size) + "', 'fortran_order': False, 'shape': (" +
                       std::to_string(n) + ", " + std::to_string(n) + ", " + std::to_string(n) + "), }";
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const unsigned char preamble[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, (unsigned char)(header.size() & 0xff),
                                      (unsigned char)(header.size() >> 8)};
  bool ok = std::fwrite(preamble, 1, 10, f) == 10 && std::fwrite(header.data(), 1, header.size(), f) == header.size();
  std::vector<double> row64(static_cast<std::size_t>(n));
  std::vector<float> row32(static_cast<std::size_t>(n));
  const auto x = [n](int i) { return -1.0 + 2.0 * i / (n - 1); };
  for (int i = 0; i < n && ok; ++i)
    for (int j = 0; j < n && ok; ++j) {
      for (int k = 0; k < n; ++k) {
        row64[std::size_t(k)] = std::sqrt(x(i) * x(i) + x(j) * x(j) + x(k) * x(k)) - 0.8;
        row32[std::size_t(k)] = float(row64[std::size_t(k)]);
      }
      ok = item_size == 8 ? std::fwrite(row64.data(), 8, row64.size(), f) == row64.size()
                          : std::fwrite(row32.data(), 4, row32.size(), f) == row32.size();
    }
  if (std::fclose(f) != 0 || !ok) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// Arguments: samples per axis, bytes per sample (4 float32, 8 float64).
void BM_ReadVolume(benchmark::State& state) {
  const int n = int(state.range(0)), item_size = int(state.range(1));
  const std::string path = volume_path(n, item_size);
  if (!write_sphere_npy(path, n, item_size)) {
    state.SkipWithError("cannot write the volume");
    return;
  }
  state.SetLabel(path);
  volume_data v;
  std::string error;
  // One untimed read puts the file in the page cache.
  if (read_volume(path.c_str(), v, error) != 1) state.SkipWithError(error.c_str());
  for (auto _ : state)
    if (read_volume(path.c_str(), v, error) != 1) state.SkipWithError(error.c_str());
  const std::int64_t samples = std::int64_t(n) * n * n;
  state.SetItemsProcessed(state.iterations() * samples);
  state.SetBytesProcessed(state.iterations() * samples * item_size);
  if (std::getenv("ZEMCU_BENCH_KEEP_VOLUMES") == nullptr) std::remove(path.c_str());
}
BENCHMARK(BM_ReadVolume)
    ->Args({256, 4})
    ->Args({256, 8})
    ->Args({512, 4})
    ->Args({512, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
