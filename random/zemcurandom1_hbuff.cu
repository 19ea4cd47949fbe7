#include <array>
#include <atomic>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "../core/zemcu_constants.cuh"
#include "../core/zemcu_cputhreading.cuh"
#include "zemcurandom1_hbuff.cuh"
#include "zemcurandom1_hbuff_control.cuh"

namespace zemcuda::random {

namespace {

std::atomic<int> planned_hardware_threads{0};
std::atomic<int> refused_thread_starts{0};

struct share_range {
  std::int64_t start, end;
};

share_range worker_share(int k, int P, std::int64_t N) {
  std::int64_t chunk = N / P;
  if (chunk < 1) chunk = 1;
  const std::int64_t start = k * chunk;
  const std::int64_t end = k == P - 1 ? N : (start + chunk < N ? start + chunk : N);
  return {start, end};
}

int plan_workers(std::int64_t N) {
  const auto n = std::int32_t(N < std::numeric_limits<std::int32_t>::max() ? N
                                                                           : std::numeric_limits<std::int32_t>::max());
  const int h = planned_hardware_threads.load();
  const int P = h > 0 ? util::zemcpu_cputhreading_threadplan(n, h) : util::zemcpu_cputhreading_threadplan(n);
  return P < zemcu_defcputhreads ? P : zemcu_defcputhreads;
}

// A refusal asked for by hbuff_refuse_thread_starts fails as the platform's own do, so
// that tests go through the same handling.
template <class Work>
std::thread start_worker(const Work& work) {
  for (int left = refused_thread_starts.load(); left > 0;)
    if (refused_thread_starts.compare_exchange_weak(left, left - 1))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::thread(work);
}

// The dispatch common to both dispatchers; share(k, P, state) draws worker k's share.
template <class Share>
int run_shares(std::int64_t N, xs64ss_state* state, const Share& share) {
  if (N < 0) return zemcu_failure;
  state = rand_state_or_global(state);
  const int P = plan_workers(N);
  if (P <= 1) {
    share(0, 1, state);
    return zemcu_success;
  }
  std::array<xs64ss_state, zemcu_defcputhreads> states;
  for (int k = 0; k < P; ++k) {
    states[k] = *state;
    rand_state_increment(k, &states[k]);
  }
  rand_state_increment(P, state);

  std::array<std::thread, zemcu_defcputhreads> workers;
  std::array<bool, zemcu_defcputhreads> refused{};
  for (int k = 0; k < P; ++k) {
    try {
      workers[k] = start_worker([&share, &states, k, P] { share(k, P, &states[k]); });
    } catch (const std::system_error&) {
      refused[k] = true;
    } catch (const std::bad_alloc&) {
      refused[k] = true;
    }
  }
  // A refused share is drawn here, after the other workers are running; its own state
  // entry keeps the content what the worker would have written.
  for (int k = 0; k < P; ++k)
    if (refused[k]) share(k, P, &states[k]);
  for (int k = 0; k < P; ++k)
    if (workers[k].joinable()) workers[k].join();
  return zemcu_success;
}

}  // namespace

template <class T, class F>
void rand_threadfunc1(int k, int P, F draw, T* buffer, std::int64_t N, xs64ss_state* state) {
  const share_range r = worker_share(k, P, N);
  // A local copy: stores into the buffer cannot alias it, so it stays in registers.
  xs64ss_state st = *state;
  for (std::int64_t i = r.start; i < r.end; ++i) buffer[i] = draw(&st);
  *state = st;
}

template <class T, class B, class F>
void rand_threadfunc2(int k, int P, F draw, T* buffer, std::int64_t N, B lo, B hi, xs64ss_state* state) {
  const share_range r = worker_share(k, P, N);
  xs64ss_state st = *state;
  for (std::int64_t i = r.start; i < r.end; ++i) buffer[i] = draw(lo, hi, &st);
  *state = st;
}

template <class TF, class F, class T>
int hbuff_rand_threadedexec(TF threadfunc, F draw, T* buffer, std::int64_t N, xs64ss_state* state) {
  return run_shares(N, state, [=](int k, int P, xs64ss_state* st) { threadfunc(k, P, draw, buffer, N, st); });
}

template <class TF, class F, class B>
int hbuff_rand_threadedexec2(TF threadfunc, F draw, std::int32_t* buffer, std::int64_t N, B lo, B hi,
                             xs64ss_state* state) {
  return run_shares(N, state,
                    [=](int k, int P, xs64ss_state* st) { threadfunc(k, P, draw, buffer, N, lo, hi, st); });
}

using draw_randf = rand_variate<randf>;
using draw_rand = rand_variate<rand>;
using draw_randnf = rand_variate<randnf>;
using draw_randn = rand_variate<randn>;
using draw_randint = rand_variate<randint>;
template <class T, class F>
using threadfunc1 = void (*)(int, int, F, T*, std::int64_t, xs64ss_state*);
using threadfunc2 = void (*)(int, int, draw_randint, std::int32_t*, std::int64_t, std::int32_t, std::int32_t,
                             xs64ss_state*);

template void rand_threadfunc1(int, int, draw_randf, float*, std::int64_t, xs64ss_state*);
template void rand_threadfunc1(int, int, draw_rand, double*, std::int64_t, xs64ss_state*);
template void rand_threadfunc1(int, int, draw_randnf, float*, std::int64_t, xs64ss_state*);
template void rand_threadfunc1(int, int, draw_randn, double*, std::int64_t, xs64ss_state*);
template void rand_threadfunc2(int, int, draw_randint, std::int32_t*, std::int64_t, std::int32_t, std::int32_t,
                               xs64ss_state*);
template int hbuff_rand_threadedexec(threadfunc1<float, draw_randf>, draw_randf, float*, std::int64_t,
                                     xs64ss_state*);
template int hbuff_rand_threadedexec(threadfunc1<double, draw_rand>, draw_rand, double*, std::int64_t,
                                     xs64ss_state*);
template int hbuff_rand_threadedexec(threadfunc1<float, draw_randnf>, draw_randnf, float*, std::int64_t,
                                     xs64ss_state*);
template int hbuff_rand_threadedexec(threadfunc1<double, draw_randn>, draw_randn, double*, std::int64_t,
                                     xs64ss_state*);
template int hbuff_rand_threadedexec2(threadfunc2, draw_randint, std::int32_t*, std::int64_t, std::int32_t,
                                      std::int32_t, xs64ss_state*);

int hbuff_randf(float* buffer, std::int32_t N, xs64ss_state* state) {
  return hbuff_rand_threadedexec(rand_threadfunc1<float, draw_randf>, draw_randf{}, buffer, N, state);
}

int hbuff_rand(double* buffer, std::int32_t N, xs64ss_state* state) {
  return hbuff_rand_threadedexec(rand_threadfunc1<double, draw_rand>, draw_rand{}, buffer, N, state);
}

int hbuff_randnf(float* buffer, std::int32_t N, xs64ss_state* state) {
  return hbuff_rand_threadedexec(rand_threadfunc1<float, draw_randnf>, draw_randnf{}, buffer, N, state);
}

int hbuff_randn(double* buffer, std::int32_t N, xs64ss_state* state) {
  return hbuff_rand_threadedexec(rand_threadfunc1<double, draw_randn>, draw_randn{}, buffer, N, state);
}

int hbuff_randint(std::int32_t* buffer, std::int32_t N, std::int32_t lo, std::int32_t hi, xs64ss_state* state) {
  return hbuff_rand_threadedexec2(rand_threadfunc2<std::int32_t, std::int32_t, draw_randint>, draw_randint{}, buffer,
                                  N, lo, hi, state);
}

void hbuff_plan_for_hardware_threads(int h) { planned_hardware_threads.store(h > 0 ? h : 0); }

void hbuff_refuse_thread_starts(int n) { refused_thread_starts.store(n > 0 ? n : 0); }

}  // namespace zemcuda::random
