#ifndef ZEMCUFRACLS_HOST_SHARES_CUH
#define ZEMCUFRACLS_HOST_SHARES_CUH

// Host work cut into equal shares, each on a thread of its own: the serial stages
// around the mesher (welding, measuring). Host code.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zemcuda::fractallevelset {

// Items below which a share is not worth a thread's start.
constexpr std::size_t min_share = std::size_t(1) << 16;

// threads when positive, else the hardware's threads (1 when it cannot tell).
inline int thread_budget(int threads) {
  if (threads > 0) return threads;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? int(hardware) : 1;
}

// Shares for `work` items on at most `threads` threads: one per whole `least` items (by
// default min_share), at least 1.
inline int share_count(std::size_t work, int threads, std::size_t least = min_share) {
  return int(std::clamp<std::size_t>(work / least, 1, std::size_t(threads)));
}

// The first index of share s when n items are cut into `shares` equal shares.
inline std::size_t share_start(std::size_t n, int s, int shares) { return n * std::size_t(s) / std::size_t(shares); }

// Runs work(s) for every share s in [0, shares), each on a thread of its own but share 0,
// which runs on the caller, as do those whose thread cannot start. work must not throw.
template <class Work>
void run_shares(int shares, const Work& work) {
  std::vector<std::thread> started;
  std::vector<int> here{0};
  started.reserve(std::size_t(shares));
  here.reserve(std::size_t(shares));
  for (int s = 1; s < shares; ++s) {
    try {
      started.emplace_back(work, s);
    } catch (const std::system_error&) {
      here.push_back(s);
    } catch (const std::bad_alloc&) {
      here.push_back(s);
    }
  }
  for (int s : here) work(s);
  for (std::thread& t : started) t.join();
}

// Threads kept for many runs of shares, for work that comes in many short steps (a
// thread's start costs about as much as one of them): run(shares, work) does what
// run_shares does. One run at a time; the threads start with the first run that needs
// them and stop with the pool. A thread done with a run watches for the next one for a
// while before it sleeps, and the caller for the threads' last shares: runs that follow
// each other within microseconds (the steps of one piece's measures) then pay no
// wake-up, which costs hundreds of microseconds for a dozen threads on a virtual machine.
class share_pool {
 public:
  share_pool() = default;
  share_pool(const share_pool&) = delete;
  share_pool& operator=(const share_pool&) = delete;
  ~share_pool() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_.store(true);
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs work(s) for every share s in [0, shares), on the caller and the pool's threads
  // (as many as shares - 1 where they can start). work must not throw.
  template <class Work>
  void run(int shares, const Work& work) {
    if (shares <= 1) {
      if (shares == 1) work(0);
      return;
    }
    start(shares - 1);
    run_state r;
    r.call = [](const void* w, int s) { (*static_cast<const Work*>(w))(s); };
    r.work = &work;
    r.count = shares;
    {
      std::lock_guard<std::mutex> guard(lock_);
      run_ = &r;
      generation_.fetch_add(1);
    }
    changed_.notify_all();
    take(r);
    // Every share is taken; those the threads took are done once each thread that joined
    // the run has left it, and no thread joins it after run_ is cleared.
    watch([&r] { return r.left.load() == r.joined.load(); });
    std::unique_lock<std::mutex> guard(lock_);
    finished_.wait(guard, [&r] { return r.left.load() == r.joined.load(); });
    run_ = nullptr;
  }

 private:
  // How long a thread watches for what it waits for before it sleeps.
  static constexpr std::chrono::microseconds watch_time{1000};

  struct run_state {
    void (*call)(const void*, int) = nullptr;
    const void* work = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> joined{0}, left{0};  // threads in the run, changed under lock_
  };

  static void take(run_state& r) {
    for (int s = r.next.fetch_add(1); s < r.count; s = r.next.fetch_add(1)) r.call(r.work, s);
  }

  // Returns once done() holds or watch_time has passed, yielding now and then so that
  // on a machine with more runnable threads than CPUs the watcher gives way.
  template <class Done>
  static void watch(const Done& done) {
    const auto give_up = std::chrono::steady_clock::now() + watch_time;
    for (unsigned spin = 1; !done(); ++spin)
      if (spin % 64 == 0) {
        if (std::chrono::steady_clock::now() > give_up) return;
        std::this_thread::yield();
      }
  }

  // Starts threads until there are n, or one cannot start.
  void start(int n) {
    while (int(threads_.size()) < n) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        return;
      } catch (const std::bad_alloc&) {
        return;
      }
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    for (;;) {
      watch([&] { return generation_.load() != seen || stopping_.load(); });
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return stopping_.load() || (run_ != nullptr && generation_.load() != seen); });
      if (stopping_.load()) return;
      seen = generation_.load();
      run_state& r = *run_;
      r.joined.fetch_add(1);
      guard.unlock();
      take(r);
      guard.lock();
      if (r.left.fetch_add(1) + 1 == r.joined.load()) finished_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_, finished_;
  std::vector<std::thread> threads_;
  run_state* run_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};  // bumped by every run, under lock_
  std::atomic<bool> stopping_{false};
};

}  // namespace zemcuda::fractallevelset

#endif
