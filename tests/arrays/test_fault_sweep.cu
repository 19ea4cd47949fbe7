// Every allocating device operation under every single runtime fault it can meet: the
// k-th cudaMalloc, or the k-th cudaMemcpy, of the operation fails, for k = 1 up to the
// first k that the operation no longer reaches (then it must succeed). Whatever failed:
// - the status is 1 or negative (operations without a status report a failure by what
//   they print, so for them any printed text other than a clean run's counts as -1);
// - a status of 1 is true: the caller sees what a run without faults gives;
// - the device copy left behind is consistent: no length without its buffer, no address
//   of released memory, host and device address tables equal;
// - a clean send or push afterwards mirrors the host again;
// - once everything is released no device memory is live.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "arrays/zemcurarray.cuh"
#include "arrays/zemcurarray_selftest.cuh"
#include "core/zemcu_device_buffer.cuh"
#include "core/zemcuarray.cuh"
#include "core/zemcuarray_selftest.cuh"
#include "curarray_test_support.cuh"
#include "random/zemcurandom1_dbuff.cuh"

namespace {

using zemcuda::cuarray;
using zemcuda::curarray;
using zemcuda::device_buffer;
using zemcuda::testing::assign;
using zemcuda::testing::device_view;
using zemcuda::testing::host_contents;
using zemcuda::testing::read_device;
using zemcuda::testing::table;
namespace hostrt = zemcuda::hostrt;
namespace random = zemcuda::random;

// One operation on objects made fresh for one run, with what the checks need.
struct scenario {
  std::function<int()> run;              // the operation; its status
  std::function<std::string()> outcome;  // what the caller sees afterwards, as bytes
  std::function<void()> check;           // consistency of the device state left
  std::function<void()> release;         // frees everything the scenario holds
  std::function<void()> repair = {};     // a clean send or push must then mirror the host again
};

struct row {
  const char* name;
  bool status_printed;  // no status: a failure shows only in what the operation prints
  std::function<scenario()> prepare;
};

template <class T>
std::string host_bytes(const T* p, std::size_t n) {
  return n == 0 ? std::string() : std::string(reinterpret_cast<const char*>(p), n * sizeof(T));
}

// n elements of device memory at p as bytes; a failure if p does not hold them.
template <class T>
std::string device_bytes(const T* p, std::size_t n) {
  std::vector<T> values(n);
  if (n != 0) EXPECT_EQ(cudaMemcpy(values.data(), p, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
  return host_bytes(values.data(), n);
}

// True when p starts live device memory of at least n elements (one for n <= 0).
template <class T>
bool holds(const T* p, std::int32_t n) {
  std::vector<T> values(std::size_t(n > 0 ? n : 1));
  return p != nullptr && cudaMemcpy(values.data(), p, values.size() * sizeof(T), cudaMemcpyDeviceToHost) == cudaSuccess;
}

// ---- cuarray: the device copy

// The device header's fields, as the host reads them.
template <class T>
struct cuarray_header {
  std::int32_t length;
  T* data;
};

template <class T>
std::string cuarray_outcome(cuarray<T>* const* d) {
  if (*d == nullptr) return "no copy";
  cuarray_header<T> h{};
  EXPECT_EQ(cudaMemcpy(&h, *d, sizeof h, cudaMemcpyDeviceToHost), cudaSuccess);
  return host_bytes(&h.length, 1) + device_bytes(h.data, std::size_t(h.length > 0 ? h.length : 0));
}

template <class T>
void check_cuarray_copy(cuarray<T>* const* d) {
  if (*d == nullptr) return;
  cuarray_header<T> h{};
  ASSERT_EQ(cudaMemcpy(&h, *d, sizeof h, cudaMemcpyDeviceToHost), cudaSuccess) << "the header is not live";
  EXPECT_GE(h.length, 0);
  if (h.length > 0) EXPECT_TRUE(holds(h.data, h.length)) << "a length without its buffer";
}

struct cuarray_state {
  cuarray<int> a;
  cuarray<int>* d = nullptr;
};

// A cuarray of `values`, sent first when `sent`; then `change` runs on the host array.
scenario cuarray_scenario(std::vector<int> values, bool sent, std::function<void(cuarray<int>&)> change,
                          std::function<int(cuarray_state&)> operation) {
  auto s = std::make_shared<cuarray_state>();
  if (!values.empty()) {
    s->a.resize(std::int32_t(values.size()));
    std::copy(values.begin(), values.end(), s->a.data);
  }
  if (sent) EXPECT_EQ(s->a.device_send(&s->d), 1);
  if (change) change(s->a);
  return {[s, operation] { return operation(*s); }, [s] { return cuarray_outcome(&s->d); },
          [s] { check_cuarray_copy(&s->d); }, [s] { s->a.device_free(&s->d); },
          [s] {
            EXPECT_EQ(s->a.device_send(&s->d), 1) << "a clean send after the fault";
            EXPECT_EQ(cuarray_outcome(&s->d), host_bytes(&s->a.length, 1) + host_bytes(s->a.data, s->a.length));
          }};
}

int overwrite(cuarray_state& s) { return s.a._device_send_overwrite(&s.d); }
int send(cuarray_state& s) { return s.a.device_send(&s.d); }
void grow(cuarray<int>& a) { a.resize(5); }
void touch(cuarray<int>& a) { a.data[1] = -8; }

// ---- curarray

// The lengths and elements of a ragged array's side, as bytes.
template <class T>
std::string table_bytes(const table<T>& t) {
  std::string bytes;
  for (const std::vector<T>& row : t) {
    const std::size_t length = row.size();
    bytes += host_bytes(&length, 1) + host_bytes(row.data(), row.size());
  }
  return bytes;
}

// Both sides' lengths and contents, without addresses.
template <class T>
std::string curarray_outcome(const curarray<T>& a) {
  const std::string host = table_bytes(host_contents(a));
  return a.devptr == nullptr ? host + "no copy" : host + table_bytes(read_device(a).contents);
}

template <class T>
void check_curarray_copy(const curarray<T>& a) {
  if (a.devptr == nullptr) {
    EXPECT_EQ(a.device, -1);
    for (std::int32_t j = 0; j < a.N; ++j) EXPECT_EQ(a.devarrays[j], nullptr) << "subarray " << j;
    return;
  }
  const device_view<T> v = read_device(a);
  ASSERT_EQ(v.N, a.N);
  for (std::int32_t j = 0; j < a.N; ++j) {
    EXPECT_EQ(a.devarrays[j], v.addresses[j]) << "host and device address tables differ at " << j;
    EXPECT_GE(v.lengths[j], 0) << "subarray " << j;
    if (v.lengths[j] > 0 || v.addresses[j] != nullptr)
      EXPECT_TRUE(holds(v.addresses[j], v.lengths[j])) << "subarray " << j << ": length " << v.lengths[j]
                                                       << " without a live buffer";
  }
}

// A curarray with the lengths `before`, sent when `sent`, then given the lengths `after`.
scenario curarray_scenario(std::vector<int> before, bool sent, std::vector<int> after,
                           std::function<int(curarray<int>&)> operation) {
  auto a = std::make_shared<curarray<int>>();
  a->init(0, std::int32_t(before.size()));
  assign(*a, before, 0);
  if (sent) EXPECT_EQ(a->device_send(), 1);
  assign(*a, after, 7);
  return {[a, operation] { return operation(*a); }, [a] { return curarray_outcome(*a); },
          [a] { check_curarray_copy(*a); }, [a] { a->release(); },
          [a] {
            if (a->Narr == nullptr) return;  // released
            EXPECT_EQ(a->devptr != nullptr ? zemcuda::curarray_push(a.get()) : a->device_send(), 1)
                << "a clean push after the fault";
            check_curarray_copy(*a);
            EXPECT_EQ(read_device(*a).contents, host_contents(*a));
          }};
}

int device_send(curarray<int>& a) { return a.device_send(); }
int push(curarray<int>& a) { return zemcuda::curarray_push(&a); }
int pull(curarray<int>& a) { return zemcuda::curarray_pull(&a); }
int device_delete(curarray<int>& a) { return zemcuda::curarray_device_delete(&a); }
int release(curarray<int>& a) {
  a.release();
  return 1;
}

// ---- operations on a caller's device buffer

// n elements of device memory holding values from -50 to 50 in a scattered order (so
// that a lost partial result changes a sum, a minimum or a maximum), freed by release().
template <class T>
struct scratch_buffer {
  explicit scratch_buffer(std::size_t n) {
    buffer.emplace(n);
    std::vector<T> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = T(int(i * 37 % 101) - 50);
    EXPECT_EQ(cudaMemcpy(buffer->get(), values.data(), buffer->bytes(), cudaMemcpyHostToDevice), cudaSuccess);
  }
  T* get() const { return buffer->get(); }
  std::string contents() const { return device_bytes(buffer->get(), buffer->size()); }
  void release() { buffer.reset(); }
  std::optional<device_buffer<T>> buffer;
};

// A device buffer of n elements of T; `operation` gets its address and returns what
// else the caller sees.
template <class T>
scenario buffer_scenario(std::size_t n, std::function<std::string(T*)> operation) {
  auto buffer = std::make_shared<scratch_buffer<T>>(n);
  auto result = std::make_shared<std::string>();
  return {[buffer, result, operation] {
            *result = operation(buffer->get());
            return 1;
          },
          [buffer, result] { return *result + buffer->contents(); }, [] {}, [buffer] { buffer->release(); }};
}

// A random fill of 1000 elements from a fresh state: its status, and the state it leaves.
template <class T>
scenario random_fill(std::function<int(T*, std::int32_t, random::xs64ss_state*)> fill) {
  constexpr std::int32_t n = 1000;
  auto buffer = std::make_shared<scratch_buffer<T>>(std::size_t(n));
  auto state = std::make_shared<random::xs64ss_state>(12345u);
  return {[buffer, state, fill] { return fill(buffer->get(), n, state.get()); },
          [buffer, state] { return host_bytes(state.get(), 1) + buffer->contents(); }, [] {},
          [buffer] { buffer->release(); }};
}

template <class F>
std::function<std::string(float*)> lcg_fill(F fill) {
  return [fill](float* p) {
    std::int32_t seed = 15;
    fill(p, 1000, &seed, 4, 32);
    return host_bytes(&seed, 1);
  };
}

std::function<std::string(float*)> sum_of(int n) {
  return [n](float* p) {
    const float s = zemcuda::dbuff_sum(p, n);
    return host_bytes(&s, 1);
  };
}

std::function<std::string(float*)> minmax_of(int n) {
  return [n](float* p) {
    float lo = -1, hi = -1;
    zemcuda::dbuff_minmax(p, n, &lo, &hi);
    return host_bytes(&lo, 1) + host_bytes(&hi, 1);
  };
}

const std::vector<row>& rows() {
  static const std::vector<row> table = {
      {"cuarray _device_send_overwrite, new copy", false,
       [] { return cuarray_scenario({7, 8, 9}, false, nullptr, overwrite); }},
      {"cuarray _device_send_overwrite, empty array", false,
       [] { return cuarray_scenario({}, false, nullptr, overwrite); }},
      {"cuarray _device_send_overwrite, replacing a copy", false,
       [] { return cuarray_scenario({7, 8, 9}, true, grow, overwrite); }},
      {"cuarray device_send, new copy", false, [] { return cuarray_scenario({7, 8, 9}, false, nullptr, send); }},
      {"cuarray device_send, in place", false, [] { return cuarray_scenario({7, 8, 9}, true, touch, send); }},
      {"cuarray device_send, resized", false, [] { return cuarray_scenario({7, 8, 9}, true, grow, send); }},
      {"cuarray device_free", true,
       [] {
         return cuarray_scenario({7, 8, 9}, true, nullptr, [](cuarray_state& s) {
           s.a.device_free(&s.d);
           return 1;
         });
       }},
      // A self-test: it returns 0 when its result slot cannot be allocated, so only its
      // printed status and what it leaves live are checked.
      {"test_cuarray_sum", true,
       [] {
         auto q = std::make_shared<cuarray<float>>();
         q->resize(3);
         for (int i = 0; i < 3; ++i) q->data[i] = float(i + 1);
         return scenario{[q] {
                           zemcuda::test_cuarray_sum(q.get());
                           return 1;
                         },
                         [] { return std::string(); }, [] {}, [] {}};
       }},
      {"curarray device_send", false, [] { return curarray_scenario({2, 0, 3, 1}, false, {}, device_send); }},
      {"curarray device_send over a copy", false,
       [] { return curarray_scenario({2, 0, 3, 1}, true, {0, 4, 3, 2}, device_send); }},
      {"curarray_push, lengths changed", false,
       [] { return curarray_scenario({2, 0, 3, 1}, true, {0, 4, 3, 2}, push); }},
      {"curarray_push, one subarray from 0 to 3", false, [] { return curarray_scenario({0}, true, {3}, push); }},
      {"curarray_push, contents changed", false,
       [] { return curarray_scenario({2, 0, 3, 1}, true, {2, 0, 3, 1}, push); }},
      {"curarray_pull", false, [] { return curarray_scenario({2, 0, 3, 1}, true, {0, 4, 3, 2}, pull); }},
      {"curarray_device_delete", false,
       [] { return curarray_scenario({2, 0, 3, 1}, true, {0, 4, 3, 2}, device_delete); }},
      {"curarray release", true, [] { return curarray_scenario({2, 0, 3, 1}, true, {}, release); }},
      {"test_zemcurarray1", true,
       [] {
         return scenario{[] {
                           zemcuda::test_zemcurarray1();
                           return 1;
                         },
                         [] { return std::string(); }, [] {}, [] {}};
       }},
      {"dbuff_randf", false, [] { return random_fill<float>(random::dbuff_randf); }},
      {"dbuff_rand", false, [] { return random_fill<double>(random::dbuff_rand); }},
      {"dbuff_randnf", false, [] { return random_fill<float>(random::dbuff_randnf); }},
      {"dbuff_randn", false, [] { return random_fill<double>(random::dbuff_randn); }},
      {"dbuff_randint", false,
       [] {
         return random_fill<std::int32_t>([](std::int32_t* p, std::int32_t n, random::xs64ss_state* s) {
           return random::dbuff_randint(p, n, -5, 9, s);
         });
       }},
      {"dbuff_rand_dpr32", true, [] { return buffer_scenario<float>(1000, lcg_fill(zemcuda::dbuff_rand_dpr32)); }},
      {"dbuff_rand_dpr32n", true, [] { return buffer_scenario<float>(1000, lcg_fill(zemcuda::dbuff_rand_dpr32n)); }},
      {"dbuff_setall", true,
       [] {
         return buffer_scenario<float>(1000, [](float* p) {
           zemcuda::dbuff_setall(p, 1000, 2.5f);
           return std::string();
         });
       }},
      {"dbuff_sum, one thread", true, [] { return buffer_scenario<float>(100, sum_of(100)); }},
      {"dbuff_sum, 10 blocks", true, [] { return buffer_scenario<float>(1000, sum_of(1000)); }},
      {"dbuff_minmax, one thread", true, [] { return buffer_scenario<float>(25, minmax_of(25)); }},
      {"dbuff_minmax, 25 blocks", true, [] { return buffer_scenario<float>(1000, minmax_of(1000)); }},
  };
  return table;
}

enum class fault { malloc, memcpy };

const char* name_of(fault f) { return f == fault::malloc ? "cudaMalloc" : "cudaMemcpy"; }

void arm(fault f, int k) {
  if (f == fault::malloc)
    hostrt::fail_nth_malloc(k);
  else
    hostrt::fail_nth_memcpy(k);
}

// Makes one call of the faulted kind: true when the fault armed before the operation
// was still pending and fails this call, i.e. the operation made fewer calls.
bool fault_still_pending(fault f) {
  bool pending = false;
  if (f == fault::malloc) {
    void* p = nullptr;
    pending = cudaMalloc(&p, 1) != cudaSuccess;
    cudaFree(p);
  } else {
    char from = 0, to = 0;
    pending = cudaMemcpy(&to, &from, 1, cudaMemcpyHostToHost) != cudaSuccess;
  }
  hostrt::clear_faults();
  cudaGetLastError();
  return pending;
}

struct run_record {
  int status;
  std::string printed;
  std::string outcome;
  bool fault_reached;
};

// One run of the row's operation with fault f at position k (0: no fault), with every
// check that holds whatever failed.
run_record run_once(const row& r, fault f, int k, const run_record* clean) {
  // Relative to the start, so that one leak is reported at the position that made it.
  const std::size_t live_before = hostrt::device_memory().live_allocations;
  scenario s = r.prepare();
  arm(f, k);
  ::testing::internal::CaptureStdout();
  const int returned = s.run();
  run_record rec{returned, ::testing::internal::GetCapturedStdout(), std::string(), false};
  rec.fault_reached = k > 0 && !fault_still_pending(f);
  if (r.status_printed && clean != nullptr) rec.status = rec.printed == clean->printed ? 1 : -1;
  EXPECT_TRUE(rec.status == 1 || rec.status < 0) << "status " << rec.status;
  if (k > 0 && !rec.fault_reached) EXPECT_EQ(rec.status, 1) << "no fault reached the operation";
  s.check();
  rec.outcome = s.outcome();
  if (clean != nullptr && rec.status == 1) EXPECT_EQ(rec.outcome, clean->outcome) << "a success that is none";
  if (s.repair) s.repair();
  s.release();
  EXPECT_EQ(hostrt::device_memory().live_allocations, live_before) << "device memory left live";
  hostrt::clear_faults();
  cudaGetLastError();
  return rec;
}

void PrintTo(const row& r, std::ostream* os) { *os << r.name; }

class FaultSweep : public ::testing::TestWithParam<row> {};

TEST_P(FaultSweep, EveryFaultIsReportedAndLeavesNothingBehind) {
  const row& r = GetParam();
  const run_record clean = [&] {
    SCOPED_TRACE("without faults");
    return run_once(r, fault::malloc, 0, nullptr);
  }();
  ASSERT_EQ(clean.status, 1) << clean.printed;
  for (const fault f : {fault::malloc, fault::memcpy}) {
    constexpr int far_enough = 10000;
    const bool failed_before = ::testing::Test::HasFailure();
    int k = 1;
    for (; k < far_enough; ++k) {
      SCOPED_TRACE(std::string(name_of(f)) + " " + std::to_string(k) + " fails");
      if (!run_once(r, f, k, &clean).fault_reached) break;
      if (!failed_before && ::testing::Test::HasFailure()) break;  // the first failing position tells
    }
    EXPECT_LT(k, far_enough) << "the sweep of " << name_of(f) << " faults did not end";
  }
}

std::string test_name(const ::testing::TestParamInfo<row>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllocatingOperations, FaultSweep, ::testing::ValuesIn(rows()), test_name);

}  // namespace
