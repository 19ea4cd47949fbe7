#ifndef ZEMCUFRACLS_SINK_THREAD_CUH
#define ZEMCUFRACLS_SINK_THREAD_CUH

// One thread for a whole run that hands a mesh's pieces to a sink, one at a time, while
// the mesher works on the next slab.

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "zemcufracls_mesh_sink.cuh"

namespace zemcuda::fractallevelset {

// Gives pieces to a sink on a thread of its own, started with the first piece; where no
// thread can start, take runs at once on the giver's thread. The destructor waits for
// the piece in hand.
class sink_thread {
 public:
  explicit sink_thread(mesh_sink& sink) : sink_(sink) {}
  sink_thread(const sink_thread&) = delete;
  sink_thread& operator=(const sink_thread&) = delete;
  ~sink_thread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Starts the sink on piece once the piece before is taken (call wait first to learn
  // how that went). What piece points to must stay valid until the next wait returns.
  void give(const mesh_piece& piece) {
    if (!thread_.joinable() && !start()) {
      ok_ = sink_.take(piece) && ok_;
      return;
    }
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [this] { return !pending_; });
      piece_ = piece, pending_ = true;
    }
    changed_.notify_all();
  }

  // Waits until the sink has taken every piece given: false when it refused one since the
  // last wait; rethrows what take threw.
  bool wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return !pending_; });
    const bool ok = ok_;
    ok_ = true;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return ok;
  }

 private:
  bool start() {
    try {
      thread_ = std::thread([this] { serve(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [this] { return pending_ || stopping_; });
      if (!pending_) return;
      const mesh_piece piece = piece_;
      guard.unlock();
      bool ok = false;
      std::exception_ptr error;
      try {
        ok = sink_.take(piece);
      } catch (...) {
        error = std::current_exception();
      }
      guard.lock();
      error_ = error;
      ok_ = ok_ && ok;
      pending_ = false;
      changed_.notify_all();
    }
  }

  mesh_sink& sink_;
  std::mutex lock_;
  std::condition_variable changed_;
  mesh_piece piece_;
  bool pending_ = false, stopping_ = false, ok_ = true;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace zemcuda::fractallevelset

#endif
