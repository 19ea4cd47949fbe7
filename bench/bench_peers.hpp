#ifndef ZEMCU_BENCH_PEERS_HPP
#define ZEMCU_BENCH_PEERS_HPP

// The plain std::thread peers that the benchmarks measure the library against.

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/zemcu_runtime.cuh"

namespace zemcuda::bench {

// As many threads as the host backend's kernel pool has (one per CPU of the affinity
// mask); one per hardware thread with the CUDA backend.
inline int peer_threads() {
#if defined(ZEMCU_BACKEND_HOST)
  return hostrt::worker_count();
#else
  return int(std::max(1u, std::thread::hardware_concurrency()));
#endif
}

// Runs body(t, begin, end) on `threads` new threads, thread t taking the contiguous
// chunk [begin, end) of [0, n), and joins them.
template <class Body>
void on_threads(int threads, std::int64_t n, Body body) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(body, t, n * t / threads, n * (t + 1) / threads);
  for (std::thread& th : pool) th.join();
}

}  // namespace zemcuda::bench

#endif
