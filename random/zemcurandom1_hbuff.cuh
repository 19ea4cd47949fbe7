#ifndef ZEMCURANDOM1_HBUFF_CUH
#define ZEMCURANDOM1_HBUFF_CUH

// Random fills of buffers in host memory, split over up to 8 CPU worker threads.
//
// The worker count is P = util::zemcpu_cputhreading_threadplan(N): 1 for N up to 1024,
// else one per whole 1024 elements, leaving two hardware threads free, at most 8.
// - P = 1: the calling thread draws the whole buffer in order from the caller's state,
//   which advances by all the draws (exactly a loop of the draw on that state).
// - P > 1: worker k draws its contiguous share [k chunk, (k + 1) chunk), chunk = N / P,
//   the last share running to N, in order from its own state: a copy of the caller's
//   state given rand_state_increment(k). The caller's state receives
//   rand_state_increment(P) and nothing else, whatever N is.
// The content therefore depends on P, and so on the machine's hardware thread count.
//
// A null state selects global_randstate. The buffer must hold N elements. A worker
// thread that the platform refuses to start (std::thread's start error, or no memory
// for it) has its share drawn on the calling thread from the same state entry, so the
// content is the same as with every worker started. Workers are started per call and
// joined before it returns.
//
// Result: 1 when all N elements are written; -1 for a negative N (nothing is written,
// the state is unchanged).

#include <cstdint>

#include "zemcurandom1.cuh"

namespace zemcuda::random {

// Uniform floats in [0, 1] (randf).
int hbuff_randf(float* buffer, std::int32_t N, xs64ss_state* state);
// Uniform doubles in [0, 1 - 2^-32] (rand).
int hbuff_rand(double* buffer, std::int32_t N, xs64ss_state* state);
// Standard normal floats (randnf).
int hbuff_randnf(float* buffer, std::int32_t N, xs64ss_state* state);
// Standard normal doubles (randn).
int hbuff_randn(double* buffer, std::int32_t N, xs64ss_state* state);
// Integers in [lo, hi - 1] (randint; hi <= lo fills lo).
int hbuff_randint(std::int32_t* buffer, std::int32_t N, std::int32_t lo, std::int32_t hi, xs64ss_state* state);

// The machinery behind the fills, instantiated for exactly their five uses: T float
// with F rand_variate<randf> or rand_variate<randnf>, T double with F
// rand_variate<rand> or rand_variate<randn>, and the randint case T = B = int32 with
// F rand_variate<randint>.

// A host variate of zemcurandom1.cuh as a function object type: the draw is part of
// the type, so the workers' loops call it inline rather than through a pointer.
template <auto Draw>
struct rand_variate {
  template <class... Args>
  auto operator()(Args... args) const {
    return Draw(args...);
  }
};

// Worker k of P: draws elements [k chunk, (k + 1) chunk) (up to N for k = P - 1) of
// buffer in order from *state, which it advances. chunk = N / P, at least 1.
template <class T, class F>
void rand_threadfunc1(int k, int P, F draw, T* buffer, std::int64_t N, xs64ss_state* state);
// The same with draw(lo, hi, state).
template <class T, class B, class F>
void rand_threadfunc2(int k, int P, F draw, T* buffer, std::int64_t N, B lo, B hi, xs64ss_state* state);

// Plans P workers, derives their states, runs threadfunc(k, P, draw, buffer, N,
// &state k) on each and joins them, as described at the top. Result as above.
template <class TF, class F, class T>
int hbuff_rand_threadedexec(TF threadfunc, F draw, T* buffer, std::int64_t N, xs64ss_state* state);
// The same for rand_threadfunc2, passing lo and hi on.
template <class TF, class F, class B>
int hbuff_rand_threadedexec2(TF threadfunc, F draw, std::int32_t* buffer, std::int64_t N, B lo, B hi,
                             xs64ss_state* state);

}  // namespace zemcuda::random

#endif
