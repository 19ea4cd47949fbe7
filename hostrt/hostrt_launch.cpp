#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "hostrt_control.hpp"
#include "hostrt_launch.hpp"

ZEMCU_HOSTRT_THREAD_STATE uint3 threadIdx{0, 0, 0};
ZEMCU_HOSTRT_THREAD_STATE uint3 blockIdx{0, 0, 0};
ZEMCU_HOSTRT_THREAD_STATE dim3 blockDim{1, 1, 1};
ZEMCU_HOSTRT_THREAD_STATE dim3 gridDim{1, 1, 1};

namespace zemcuda::hostrt::detail {
ZEMCU_HOSTRT_THREAD_STATE std::uint64_t lockstep_offer = 1;
ZEMCU_HOSTRT_THREAD_STATE std::uint64_t lockstep_taken = 1;
}  // namespace zemcuda::hostrt::detail

namespace {

thread_local bool running_grid = false;

std::atomic<bool> lockstep_on{true};
std::atomic<int> worker_limit{0};
// Set when the pool has been destroyed at exit; constant-initialised and trivially
// destructible, so it can still be read by static destructors that run later.
std::atomic<bool> pool_gone{false};

// CPUs this process may run on: its affinity mask (taskset, cgroup CPU sets), or the
// hardware thread count where the mask cannot be read.
int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? int(hw) : 1;
}

// The pool's size, fixed when first asked for.
int pool_size() {
  static const int size = usable_cpus();
  return size;
}

// Threads that take part in a launch: the pool, or fewer under set_worker_limit.
int active_workers() {
  const int cap = worker_limit.load(std::memory_order_relaxed);
  return cap > 0 && cap < pool_size() ? cap : pool_size();
}

// How long an idle worker watches for the next launch before it sleeps: longer than
// the gaps of a program that launches grid after grid, among them the time a worker that
// ended its share early waits for the others. Waking a sleeping worker takes a hundred
// µs and more, sometimes milliseconds on a virtual machine, and its share waits for it.
constexpr std::chrono::microseconds idle_spin{1000};

// Launches with at most this many threads run on the calling thread alone: waking the
// pool costs more than such grids take.
constexpr std::uint64_t inline_launch_threads = 32;

// A grid is cut into this many parts per worker at most: threads of uneven cost then
// end close together instead of waiting for the worker whose share held the expensive
// ones ...
constexpr int parts_per_worker = 16;
// ... but no part shorter than this many threads: each part of a grid-stride kernel
// walks all rows of the buffer, and a narrow one reads only a few lines of each.
constexpr std::uint64_t min_part_threads = 256;
// Parts begin at multiples of this many threads, so that the rows of a grid-stride
// kernel over 4- or 8-byte elements are cut at cache lines: no two parts share a line.
constexpr std::uint64_t part_granule = 64;

// Parts of a grid of `total` threads on `workers` workers: the same number for each
// worker where the grid allows, so that parts of even cost end together.
std::uint64_t part_count(std::uint64_t total, int workers) {
  const std::uint64_t w = std::uint64_t(workers);
  const std::uint64_t each = std::clamp<std::uint64_t>(total / (min_part_threads * w), 1, parts_per_worker);
  return std::min((total + part_granule - 1) / part_granule, each * w);
}

// The parts a worker takes before it helps others, one cache line each: a cursor that
// others hit only when they come to help.
struct alignas(64) part_queue {
  std::atomic<int> next{0};
  int end = 0;
};

// One launch as the pool sees it. It lives on the launching thread's stack; workers
// reach it through thread_pool::current_ only while the launch runs.
struct grid_job {
  std::uint64_t total;
  zemcuda::hostrt::detail::range_body body;
  void* ctx;
  int parts;
  int workers;         // workers 0 .. workers - 1 take part
  part_queue* queues;  // one per worker
  std::atomic<int> pending_parts{parts};
  std::atomic<bool> failed{false};

  // Worker w owns the parts [parts w / workers, parts (w + 1) / workers): the same
  // threads, so the same memory, in every launch of a grid's shape, which keeps a
  // worker's share of a buffer in its caches from one launch to the next.
  void deal() {
    for (int w = 0; w < workers; ++w) {
      queues[w].next.store(int(std::int64_t(parts) * w / workers), std::memory_order_relaxed);
      queues[w].end = int(std::int64_t(parts) * (w + 1) / workers);
    }
  }
};

// Runs part p of job: granules [G p / parts, G (p + 1) / parts) of the G granules that
// cover the grid, the last one cut at the grid's end.
void run_part(grid_job& job, int p) {
  const std::uint64_t granules = (job.total + part_granule - 1) / part_granule;
  const auto first_thread = [&](int q) {
    return std::min(job.total, granules * std::uint64_t(q) / std::uint64_t(job.parts) * part_granule);
  };
  const std::uint64_t begin = first_thread(p), end = first_thread(p + 1);
  try {
    job.body(job.ctx, begin, end);
  } catch (...) {
    job.failed.store(true, std::memory_order_relaxed);
  }
  job.pending_parts.fetch_sub(1, std::memory_order_release);
}

// Worker `self` runs its own parts, then those that others have not begun, going round
// from its neighbour: a worker that comes late, or whose parts cost more, is helped
// only by workers that are done, so parts of even cost stay with their owners.
void take_parts(grid_job& job, int self) {
  const bool outer = running_grid;
  running_grid = true;
  for (int k = 0; k < job.workers; ++k) {
    part_queue& q = job.queues[(self + k) % job.workers];
    // Looking before taking: a queue that is done costs its readers no write to its line.
    while (q.next.load(std::memory_order_relaxed) < q.end) {
      const int p = q.next.fetch_add(1, std::memory_order_relaxed);
      if (p >= q.end) break;
      run_part(job, p);
    }
  }
  running_grid = outer;
}

// Sleeps while word holds expected (or until woken; callers check again), and wakes
// every thread that sleeps on word: Linux futexes on the atomic's own 32 bits.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);
void wait_while(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void wake_all(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// A persistent pool: one CPU thread per usable CPU, the launching thread being one of
// them. A launch publishes its job under a new epoch; idle workers watch for it for a
// short while before they sleep, so that launches in quick succession do not pay for a
// wake-up each, yielding as they watch so that on a machine with more runnable threads
// than CPUs they give way.
class thread_pool {
 public:
  // A worker that cannot start (no address space for its stack, no more threads for the
  // process) leaves the pool smaller, not broken: the threads that run take its parts of
  // every grid, the launching thread among them, so each grid still runs whole.
  thread_pool() {
    try {
      workers_.reserve(std::size_t(pool_size()));
      for (int i = 1; i < pool_size(); ++i) workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }

  ~thread_pool() {
    pool_gone.store(true);
    stopping_.store(true);
    epoch_.fetch_add(1);
    wake_all(epoch_);
    for (auto& w : workers_) w.join();
  }

  bool run(std::uint64_t total, zemcuda::hostrt::detail::range_body body, void* ctx) {
    std::lock_guard<std::mutex> one_launch_at_a_time(launch_lock_);
    const int workers = active_workers();
    grid_job job{total, body, ctx, int(part_count(total, workers)), workers, queues_.data()};
    job.deal();
    current_.store(&job);
    epoch_.fetch_add(1);
    // A worker counts itself asleep before it checks the epoch one last time, so one
    // that is not counted here sees the new epoch (both sides sequentially consistent).
    if (sleepers_.load() != 0) wake_all(epoch_);
    take_parts(job, 0);
    while (job.pending_parts.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    // The job dies with this frame: retract it, then wait out any worker that may still
    // hold the pointer. A worker counts itself busy before it reads current_, so one that
    // is not counted here reads null.
    current_.store(nullptr);
    while (busy_.load() != 0) std::this_thread::yield();
    return !job.failed.load(std::memory_order_relaxed);
  }

 private:
  // Worker `index` (the launching thread is number 0) takes part in launches while
  // set_worker_limit leaves it among the active workers; beyond the limit it sleeps
  // through launches rather than watching for them, leaving its CPU to those that work.
  void work(int index) {
    std::uint32_t seen = 0;
    for (;;) {
      std::uint32_t now = epoch_.load();
      if (index < active_workers()) {
        const auto give_up = std::chrono::steady_clock::now() + idle_spin;
        for (unsigned spin = 1; now == seen; ++spin) {
          if (spin % 64 == 0) {
            if (std::chrono::steady_clock::now() > give_up) break;
            std::this_thread::yield();
          }
          now = epoch_.load(std::memory_order_relaxed);
        }
      }
      while (now == seen) {
        sleepers_.fetch_add(1);
        wait_while(epoch_, seen);
        sleepers_.fetch_sub(1);
        now = epoch_.load();
      }
      seen = now;
      if (stopping_.load()) return;
      busy_.fetch_add(1);
      if (grid_job* job = current_.load(); job != nullptr && index < job->workers) take_parts(*job, index);
      busy_.fetch_sub(1);
    }
  }

  std::vector<std::thread> workers_;
  std::vector<part_queue> queues_ = std::vector<part_queue>(std::size_t(pool_size()));
  std::mutex launch_lock_;
  // Bumped by every launch; sleeping workers wait on it with the kernel's futex, which
  // wakes them all in one call and lets each go on without any lock.
  std::atomic<std::uint32_t> epoch_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<grid_job*> current_{nullptr};
  std::atomic<int> busy_{0};
};

thread_pool& pool() {
  static thread_pool p;
  return p;
}

}  // namespace

namespace zemcuda::hostrt {

bool in_kernel() { return running_grid; }

int worker_count() { return active_workers(); }

void set_worker_limit(int n) { worker_limit.store(n > 0 ? n : 0, std::memory_order_relaxed); }

void set_lockstep(bool enabled) { lockstep_on.store(enabled, std::memory_order_relaxed); }

namespace detail {

bool lockstep_enabled() { return lockstep_on.load(std::memory_order_relaxed); }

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

cudaError_t run_ranges(std::uint64_t total, range_body body, void* ctx) {
  // Past the pool's end the program is exiting: no grid runs any more.
  if (pool_gone.load()) return cudaErrorCudartUnloading;
  // Made by the first launch even where it runs inline, so that its end at exit is the
  // same moment on every machine.
  thread_pool& workers = pool();
  bool ran = false;
  // A grid launched from inside a grid runs on its own thread: the pool is busy.
  if (total <= inline_launch_threads || running_grid || active_workers() == 1) {
    part_queue only;
    grid_job job{total, body, ctx, 1, 1, &only};
    job.deal();
    take_parts(job, 0);
    ran = !job.failed.load(std::memory_order_relaxed);
  } else {
    ran = workers.run(total, body, ctx);
  }
  return ran ? cudaSuccess : cudaErrorLaunchFailure;
}

}  // namespace detail
}  // namespace zemcuda::hostrt
