#ifndef ZEMCU_GRIDSTRIDE_WALK_CUH
#define ZEMCU_GRIDSTRIDE_WALK_CUH

// A grid-stride loop stated as its parts, so that the CPU stand-in may run many of a
// grid's threads at once while every thread still does exactly its own work.
//
// A walk W is a plain function object with
//
//   using state = ...;                                        // default-constructible
//   state start(std::int64_t g) const;                        // thread g's initial state
//   void  step(state& s, std::int64_t i) const;               // element i of the thread
//   void  finish(const state& s, std::int64_t g) const;       // thread g's last word
//
// grid_stride_walk(w, n) called in a kernel means, for the calling thread g of a launch
// of S threads:
//
//   state s = w.start(g);
//   for (i = g; i < n; i += S) w.step(s, i);
//   w.finish(s, g);
//
// On a GPU that is literally what runs. On the stand-in a CPU worker that owns a run of
// consecutive threads g0 .. g0 + L - 1 keeps their states in a small array and does
// row k (the elements g0 + kS .. g0 + kS + L - 1, contiguous in memory) for all of them
// before row k + 1. Each thread's steps still come in its own ascending order and touch
// only its own state, so every state and every partial result is bit for bit what the
// one-thread-at-a-time order gives; only the interleaving of different threads changes.
// start is called for every thread, also for one without elements (g >= n), and must
// not read element g then. The call must be the kernel's whole body: on the stand-in the
// kernel is entered once for a run of threads, so code around the call would run for
// the run's first thread only.
//
// A state of type lane_values<T, K> (K values of one type) is kept value by value on
// the stand-in: value k of all the run's threads side by side, so that the steps of a
// row become vector operations without shuffling; any other state is kept whole.
//
// A walk may also have
//
//   void prefetch(std::int64_t first, std::int64_t last) const;   // no visible effect
//
// which the stand-in calls with the elements [first, last) of a row a few rows ahead of
// the one it steps, so that their memory is on its way (prefetch_elements below does it
// for one buffer). A worker's share of a row is only a few KiB, 20 KiB and more from its
// share of the next row, a pattern that the processor's own prefetchers do not follow.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "zemcu_gridstride.cuh"
#include "zemcu_runtime.cuh"

namespace zemcuda {

// Asks for the memory of elements [first, last) of p to be brought towards the cache
// (for writing when T is not const), one request per 64-byte line; changes nothing that
// a program can see. Nothing on a GPU.
template <class T>
ZEMCU_HOSTDEVICE void prefetch_elements(T* p, std::int64_t first, std::int64_t last) {
#if !defined(__CUDA_ARCH__)
  constexpr int for_write = std::is_const_v<T> ? 0 : 1;
  const char* const end = reinterpret_cast<const char*>(p + last);
  for (const char* a = reinterpret_cast<const char*>(p + first); a < end; a += 64) __builtin_prefetch(a, for_write);
#else
  (void)p, (void)first, (void)last;
#endif
}

// A walk's state of K values of one type T: see above.
template <class T, int K>
struct lane_values {
  T v[K];
};

namespace detail {

template <class Walk, class = void>
struct has_prefetch : std::false_type {};
template <class Walk>
struct has_prefetch<Walk, std::void_t<decltype(std::declval<const Walk&>().prefetch(std::int64_t(), std::int64_t()))>>
    : std::true_type {};

// How far ahead of its stepping a lockstep run asks for memory, in elements: enough rows
// that the memory of several of them is on its way at once.
constexpr std::int64_t lockstep_prefetch_elements = 4096;

#if defined(ZEMCU_BACKEND_HOST)
// First element of thread t's block when n elements are cut into `threads` contiguous
// blocks: trunc(n t / threads), for 0 <= t <= threads (the product in 128 bits).
inline std::int64_t block_start(std::int64_t n, std::int64_t t, std::int64_t threads) {
  __extension__ using wide = unsigned __int128;
  return n <= 0 ? 0 : std::int64_t(wide(std::uint64_t(n)) * std::uint64_t(t) / std::uint64_t(threads));
}
#endif

// Threads run side by side on a CPU worker: enough that each row is a few KiB of
// contiguous memory, few enough that their states stay in the first-level cache.
template <class State>
constexpr std::int64_t lockstep_lanes() {
  constexpr std::size_t budget = 8192;
  constexpr std::size_t lanes = budget / sizeof(State);
  return lanes < 64 ? 64 : lanes > 4096 ? 4096 : std::int64_t(lanes);
}

// The states of a lockstep run of up to L threads: whole states, lane after lane ...
template <class State, std::int64_t L>
struct lane_states {
  State lanes[L];
  State get(std::int64_t j) const { return lanes[j]; }
  void put(std::int64_t j, const State& s) { lanes[j] = s; }
};

// ... or value by value.
template <class T, int K, std::int64_t L>
struct lane_states<lane_values<T, K>, L> {
  T values[K][L];
  lane_values<T, K> get(std::int64_t j) const {
    lane_values<T, K> s;
    for (int k = 0; k < K; ++k) s.v[k] = values[k][j];
    return s;
  }
  void put(std::int64_t j, const lane_values<T, K>& s) {
    for (int k = 0; k < K; ++k) values[k][j] = s.v[k];
  }
};

// Threads first .. first + lanes - 1 of the walk, in lockstep.
template <class Walk>
void walk_in_lockstep(const Walk& walk, std::int64_t n, std::int64_t first, std::int64_t lanes,
                      std::int64_t stride) {
  using state = typename Walk::state;
  lane_states<state, lockstep_lanes<state>()> states;
  for (std::int64_t j = 0; j < lanes; ++j) states.put(j, walk.start(first + j));
  const std::int64_t rows_ahead = (lockstep_prefetch_elements + lanes - 1) / lanes;
  for (std::int64_t row = first; row < n; row += stride) {
    // The last rows may end inside the run: its later threads are done by then.
    const std::int64_t live = n - row < lanes ? n - row : lanes;
    if constexpr (has_prefetch<Walk>::value) {
      if (const std::int64_t ahead = row + rows_ahead * stride; ahead < n)
        walk.prefetch(ahead, n - ahead < lanes ? n : ahead + lanes);
    }
    for (std::int64_t j = 0; j < live; ++j) {
      state s = states.get(j);
      walk.step(s, row + j);
      states.put(j, s);
    }
  }
  for (std::int64_t j = 0; j < lanes; ++j) walk.finish(states.get(j), first + j);
}

}  // namespace detail

// Runs the calling thread's grid-stride loop over [0, n) as described above; on the
// stand-in also those of the following threads that the launch hands to this call.
template <class Walk>
ZEMCU_HOSTDEVICE void grid_stride_walk(const Walk& walk, std::int64_t n) {
  const std::int64_t g = grid_thread_index();
  const std::int64_t stride = grid_thread_count();
#if defined(ZEMCU_BACKEND_HOST) && !defined(__CUDA_ARCH__)
  const auto offered = std::int64_t(hostrt::detail::lockstep_offer);
  constexpr std::int64_t lanes = detail::lockstep_lanes<typename Walk::state>();
  for (std::int64_t done = 0; done < offered; done += lanes) {
    const std::int64_t run = offered - done < lanes ? offered - done : lanes;
    detail::walk_in_lockstep(walk, n, g + done, run, stride);
  }
  hostrt::detail::lockstep_taken = std::uint64_t(offered);
#else
  typename Walk::state state = walk.start(g);
  for (std::int64_t i = g; i < n; i += stride) walk.step(state, i);
  walk.finish(state, g);
#endif
}

namespace detail {

// The walk of a loop whose threads keep no state: step(i) for each element.
template <class Step>
struct stateless_walk {
  struct state {};
  Step body;
  ZEMCU_HOSTDEVICE state start(std::int64_t) const { return {}; }
  ZEMCU_HOSTDEVICE void step(state&, std::int64_t i) const { body(i); }
  ZEMCU_HOSTDEVICE void finish(const state&, std::int64_t) const {}
};

}  // namespace detail

// grid_stride_walk for a loop body without per-thread state: body(i) for each element i
// of the calling thread, i = g, g + S, ... below n.
template <class Step>
ZEMCU_HOSTDEVICE void grid_stride_for_each(std::int64_t n, const Step& body) {
  grid_stride_walk(detail::stateless_walk<Step>{body}, n);
}

// body(i) once for each i in [0, n) over the threads of a one-dimensional launch, for
// a body whose elements are independent: body(i) reads nothing that body(j), j != i,
// writes. Which thread takes which element, and in which order, is not part of the
// contract. On a GPU thread g takes g, g + S, ... as in grid_stride_for_each; on the
// stand-in thread g takes the contiguous block [n g / S, n (g + 1) / S), and a run of
// threads handed to one call the union of their blocks, one stretch of memory, so that
// a worker writes or reads its own part of the buffer from one launch to the next. Like
// grid_stride_walk, the call must be the kernel's whole body.
template <class Step>
ZEMCU_HOSTDEVICE void grid_stride_for_each_unordered(std::int64_t n, const Step& body) {
  const std::int64_t g = grid_thread_index();
  const std::int64_t stride = grid_thread_count();
#if defined(ZEMCU_BACKEND_HOST) && !defined(__CUDA_ARCH__)
  const auto offered = std::int64_t(hostrt::detail::lockstep_offer);
  const std::int64_t last = detail::block_start(n, g + offered, stride);
  for (std::int64_t i = detail::block_start(n, g, stride); i < last; ++i) body(i);
  hostrt::detail::lockstep_taken = std::uint64_t(offered);
#else
  for (std::int64_t i = g; i < n; i += stride) body(i);
#endif
}

}  // namespace zemcuda

#endif
