// The volume readers on .npy files of the distance to a sphere of radius 0.8 in
// [-1, 1]^3, n^3 samples in C order (256^3 and 512^3; '<f4', '<f8' and '>f4'), written
// once in the setup into $TMPDIR (or /tmp), with the file in the page cache:
//  - BM_OpenVolume: open_volume alone (header, checks, the map), and the unmap;
//  - BM_OpenVolumeAndRead: open_volume, then every sample read through the view as
//    float (sample_as_float in the file's order, the type's switch outside the loop), a
//    row of the last axis at a time into a buffer, as a reader of the view copies what
//    it needs, and the unmap.
// bench/read_volume_peer.py runs these rows beside numpy reading the same files; with
// ZEMCU_BENCH_KEEP_VOLUMES set the files stay for it, otherwise they are removed at the
// end of each row.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fracls/zemcufracls_volume.cuh"

namespace {

using namespace zemcuda::fractallevelset;

// The files' dtypes, by the benchmarks' second argument.
constexpr const char* descrs[] = {"<f4", "<f8", ">f4"};

std::string volume_path(int n, const std::string& descr) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zemcuda_bench_volume_" + std::to_string(n) +
         "_" + (descr[0] == '<' ? "le" : "be") + descr.substr(1) + ".npy";
}

// The value's bytes in the file's order.
template <class T>
void put(unsigned char* at, T value, bool swapped) {
  std::memcpy(at, &value, sizeof(T));
  if (swapped) std::reverse(at, at + sizeof(T));
}

// Writes the .npy file (version 1.0, header padded to a multiple of 64 bytes as numpy
// does) unless it is already there; false when it cannot be written.
bool write_sphere_npy(const std::string& path, int n, const std::string& descr) {
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  const int item_size = descr[2] - '0';
  const bool swapped = descr[0] == '>';
  std::string header = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': (" + std::to_string(n) + ", " +
                       std::to_string(n) + ", " + std::to_string(n) + "), }";
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const unsigned char preamble[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, (unsigned char)(header.size() & 0xff),
                                      (unsigned char)(header.size() >> 8)};
  bool ok = std::fwrite(preamble, 1, 10, f) == 10 && std::fwrite(header.data(), 1, header.size(), f) == header.size();
  std::vector<unsigned char> row(std::size_t(n) * std::size_t(item_size));
  const auto x = [n](int i) { return -1.0 + 2.0 * i / (n - 1); };
  for (int i = 0; i < n && ok; ++i)
    for (int j = 0; j < n && ok; ++j) {
      for (int k = 0; k < n; ++k) {
        const double d = std::sqrt(x(i) * x(i) + x(j) * x(j) + x(k) * x(k)) - 0.8;
        unsigned char* at = row.data() + std::size_t(k) * std::size_t(item_size);
        if (item_size == 8)
          put(at, d, swapped);
        else
          put(at, float(d), swapped);
      }
      ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
  if (std::fclose(f) != 0 || !ok) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// The file of a row's arguments (samples per axis, index into descrs), written when
// missing and labelled; empty when it cannot be written.
std::string prepare_volume(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string descr = descrs[state.range(1)];
  const std::string path = volume_path(n, descr);
  if (!write_sphere_npy(path, n, descr)) {
    state.SkipWithError("cannot write the volume");
    return "";
  }
  state.SetLabel(path);
  return path;
}

// Samples and bytes processed, and the file removed unless it is to stay.
void finish_volume(benchmark::State& state, const std::string& path) {
  const std::int64_t n = state.range(0), samples = n * n * n;
  state.SetItemsProcessed(state.iterations() * samples);
  state.SetBytesProcessed(state.iterations() * samples * (descrs[state.range(1)][2] - '0'));
  if (std::getenv("ZEMCU_BENCH_KEEP_VOLUMES") == nullptr) std::remove(path.c_str());
}

// Opens the volume; false (and the row skipped) when it cannot.
bool open_for(benchmark::State& state, const std::string& path, volume_file& v) {
  std::string error;
  if (open_volume(path.c_str(), v, error) == 1) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// Every sample of v as float, a row of the last axis at a time into row: the type's
// switch taken once, outside the loop, as visit_sample_type is meant to be used.
void read_every_sample(const volume_view& v, std::vector<float>& row) {
  row.resize(std::size_t(v.shape[2]));
  visit_sample_type(v.type, [&](auto tag) {
    using T = decltype(tag);
    const auto* data = static_cast<const unsigned char*>(v.data);
    for (std::int64_t i = 0; i < v.shape[0]; ++i)
      for (std::int64_t j = 0; j < v.shape[1]; ++j) {
        const unsigned char* p = data + i * v.strides[0] + j * v.strides[1];
        for (std::int64_t k = 0; k < v.shape[2]; ++k, p += v.strides[2])
          row[std::size_t(k)] = sample_as_float<T>(p, v.swapped);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
      }
  });
}

void BM_OpenVolume(benchmark::State& state) {
  const std::string path = prepare_volume(state);
  if (path.empty()) return;
  for (auto _ : state) {
    volume_file v;
    if (!open_for(state, path, v)) break;
    benchmark::DoNotOptimize(v.view.data);
  }
  finish_volume(state, path);
}

void BM_OpenVolumeAndRead(benchmark::State& state) {
  const std::string path = prepare_volume(state);
  if (path.empty()) return;
  std::vector<float> row;
  // One untimed read puts the file in the page cache.
  {
    volume_file v;
    if (open_for(state, path, v)) read_every_sample(v.view, row);
  }
  for (auto _ : state) {
    volume_file v;
    if (!open_for(state, path, v)) break;
    read_every_sample(v.view, row);
  }
  finish_volume(state, path);
}

// Arguments: samples per axis, index into descrs.
void every_dtype(benchmark::internal::Benchmark* b) {
  for (const int n : {256, 512})
    for (int d = 0; d < int(std::size(descrs)); ++d) b->Args({n, d});
}
BENCHMARK(BM_OpenVolume)->Apply(every_dtype)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenVolumeAndRead)->Apply(every_dtype)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
