#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "hostrt_control.hpp"
#include "hostrt_launch.hpp"

__thread uint3 threadIdx{0, 0, 0};
__thread uint3 blockIdx{0, 0, 0};
__thread dim3 blockDim{1, 1, 1};
__thread dim3 gridDim{1, 1, 1};

namespace {

thread_local bool running_grid = false;

// Launches with at most this many threads run on the calling thread alone: waking the
// pool costs more than such grids take.
constexpr std::uint64_t inline_launch_threads = 32;

// One launch as the pool sees it. It lives on the launching thread's stack; workers
// reach it through thread_pool::current_ only while the launch runs.
struct grid_job {
  std::uint64_t total;
  zemcuda::hostrt::detail::range_body body;
  void* ctx;
  int parts;
  std::atomic<int> next_part{0};
  std::atomic<int> pending_parts;
  std::atomic<bool> failed{false};
};

// Runs the parts of job that nobody has taken yet: part p covers the threads
// [total p / parts, total (p + 1) / parts).
void take_parts(grid_job& job) {
  const bool outer = running_grid;
  running_grid = true;
  for (int p; (p = job.next_part.fetch_add(1, std::memory_order_relaxed)) < job.parts;) {
    const std::uint64_t begin = job.total * std::uint64_t(p) / std::uint64_t(job.parts);
    const std::uint64_t end = job.total * std::uint64_t(p + 1) / std::uint64_t(job.parts);
    try {
      job.body(job.ctx, begin, end);
    } catch (...) {
      job.failed.store(true, std::memory_order_relaxed);
    }
    job.pending_parts.fetch_sub(1, std::memory_order_release);
  }
  running_grid = outer;
}

// A persistent pool: one CPU thread per hardware thread, the launching thread being one
// of them. A launch publishes its job under a new epoch; idle workers spin briefly before
// they sleep, so that launches in quick succession do not pay for a wake-up each.
class thread_pool {
 public:
  thread_pool() {
    const unsigned hw = std::thread::hardware_concurrency();
    const int helpers = hw > 1 ? int(hw) - 1 : 0;
    for (int i = 0; i < helpers; ++i) workers_.emplace_back([this] { work(); });
  }

  ~thread_pool() {
    {
      std::lock_guard<std::mutex> guard(wake_lock_);
      stopping_ = true;
      epoch_.fetch_add(1);
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
  }

  int size() const { return int(workers_.size()) + 1; }

  // Threads that take part in a launch: the pool, or fewer under set_worker_limit.
  int active() const {
    const int cap = limit_.load(std::memory_order_relaxed);
    return cap > 0 && cap < size() ? cap : size();
  }
  void limit(int n) { limit_.store(n > 0 ? n : 0, std::memory_order_relaxed); }

  bool run(std::uint64_t total, zemcuda::hostrt::detail::range_body body, void* ctx) {
    std::lock_guard<std::mutex> one_launch_at_a_time(launch_lock_);
    const int parts = int(std::min<std::uint64_t>(total, std::uint64_t(active())));
    grid_job job{total, body, ctx, parts};
    job.pending_parts.store(parts);
    current_.store(&job);
    {
      std::lock_guard<std::mutex> guard(wake_lock_);
      epoch_.fetch_add(1);
    }
    wake_.notify_all();
    take_parts(job);
    while (job.pending_parts.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    // The job dies with this frame: retract it, then wait out any worker that may still
    // hold the pointer. A worker counts itself busy before it reads current_, so one that
    // is not counted here reads null (both sides are sequentially consistent).
    current_.store(nullptr);
    while (busy_.load() != 0) std::this_thread::yield();
    return !job.failed.load(std::memory_order_relaxed);
  }

 private:
  void work() {
    std::uint64_t seen = 0;
    for (;;) {
      std::uint64_t now = epoch_.load();
      for (int spin = 0; now == seen && spin < 20000; ++spin) now = epoch_.load(std::memory_order_relaxed);
      if (now == seen) {
        std::unique_lock<std::mutex> guard(wake_lock_);
        wake_.wait(guard, [&] { return epoch_.load() != seen; });
        now = epoch_.load();
      }
      seen = now;
      {
        std::lock_guard<std::mutex> guard(wake_lock_);
        if (stopping_) return;
      }
      busy_.fetch_add(1);
      if (grid_job* job = current_.load()) take_parts(*job);
      busy_.fetch_sub(1);
    }
  }

  std::vector<std::thread> workers_;
  std::mutex launch_lock_;
  std::mutex wake_lock_;
  std::condition_variable wake_;
  std::atomic<std::uint64_t> epoch_{0};
  bool stopping_ = false;
  std::atomic<grid_job*> current_{nullptr};
  std::atomic<int> busy_{0};
  std::atomic<int> limit_{0};
};

thread_pool& pool() {
  static thread_pool p;
  return p;
}

}  // namespace

namespace zemcuda::hostrt {

bool in_kernel() { return running_grid; }

int worker_count() { return pool().active(); }

void set_worker_limit(int n) { pool().limit(n); }

namespace detail {

std::uint64_t grid_threads(dim3 grid, dim3 block) {
  const std::uint64_t per_block = std::uint64_t(block.x) * block.y * block.z;
  const bool block_ok = block.x >= 1 && block.y >= 1 && block.z >= 1 && block.x <= 1024 && block.y <= 1024 &&
                        block.z <= 64 && per_block <= 1024;
  const bool grid_ok = grid.x >= 1 && grid.y >= 1 && grid.z >= 1 && grid.x <= 0x7FFFFFFFu && grid.y <= 65535 &&
                       grid.z <= 65535;
  if (!block_ok || !grid_ok) return 0;
  const std::uint64_t blocks = std::uint64_t(grid.x) * grid.y * grid.z;
  // Beyond 2^64 threads no CPU gets anywhere; such grids are refused like invalid ones.
  if (blocks > UINT64_MAX / per_block) return 0;
  return blocks * per_block;
}

bool run_ranges(std::uint64_t total, range_body body, void* ctx) {
  // A grid launched from inside a grid runs on its own thread: the pool is busy.
  if (total <= inline_launch_threads || running_grid || pool().active() == 1) {
    grid_job job{total, body, ctx, 1};
    job.pending_parts.store(1);
    take_parts(job);
    return !job.failed.load(std::memory_order_relaxed);
  }
  return pool().run(total, body, ctx);
}

}  // namespace detail
}  // namespace zemcuda::hostrt
