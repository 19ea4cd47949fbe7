// Small-matrix determinants and inverses and complex exp and division in host loops,
// beside Eigen's fixed-size matrices (when built with Eigen) and std::complex on the
// same inputs. Items are matrices or numbers processed.

#include <benchmark/benchmark.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "complex/zemcu_comp128.cuh"
#include "complex/zemcu_comp64.cuh"
#include "linalg/cuvec3.cuh"
#include "linalg/cuvec3f.cuh"
#include "linalg/cuvec4.cuh"
#include "linalg/cuvec4f.cuh"

#if defined(ZEMCU_BENCH_EIGEN)
#include <Eigen/Dense>
#endif

namespace {

using zemcuda::basic_cumat;
using zemcuda::cumat3;
using zemcuda::cumat3f;
using zemcuda::cumat4;
using zemcuda::cumat4f;
namespace cmp = zemcuda::cmp;

// Enough matrices to leave the cache hierarchy out of the picture, few enough to stay in L2.
constexpr int count = 4096;

// Random matrices with a dominant diagonal (well conditioned), elements in storage order.
template <int N>
std::vector<std::vector<double>> matrix_elements() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<std::vector<double>> out(count, std::vector<double>(N * N));
  for (auto& e : out)
    for (int k = 0; k < N * N; ++k) e[k] = u(rng) + (k % (N + 1) == 0 ? 2 * N : 0);
  return out;
}

template <class T, int N>
basic_cumat<T, N> to_matrix(const std::vector<double>& e, const basic_cumat<T, N>*) {
  basic_cumat<T, N> A;
  for (int k = 0; k < N * N; ++k) A.m[k] = T(e[k]);
  return A;
}

#if defined(ZEMCU_BENCH_EIGEN)
template <class T, int N>
Eigen::Matrix<T, N, N> to_matrix(const std::vector<double>& e, const Eigen::Matrix<T, N, N>*) {
  return Eigen::Map<const Eigen::Matrix<double, N, N>>(e.data()).template cast<T>();
}
#endif

template <class M, int N>
std::vector<M> matrices() {
  std::vector<M> out;
  for (const auto& e : matrix_elements<N>()) out.push_back(to_matrix(e, static_cast<const M*>(nullptr)));
  return out;
}

template <class M, int N, class Out, Out (*f)(const M&)>
void BM_Matrix(benchmark::State& state) {
  const std::vector<M> in = matrices<M, N>();
  std::vector<Out> out(in.size());
  for (auto _ : state) {
    for (std::size_t k = 0; k < in.size(); ++k) out[k] = f(in[k]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.size()));
}

template <class M>
typename M::value_type zem_det(const M& A) {
  return zemcuda::cumat_det(A);
}
template <class M>
M zem_inverse(const M& A) {
  return zemcuda::cumat_inverse(A);
}

#define ZEMCU_BENCH_MATRIX(name, M, N)                                                                       \
  BENCHMARK(BM_Matrix<M, N, M::value_type, zem_det<M>>)->Name("BM_" name "Det");                             \
  BENCHMARK(BM_Matrix<M, N, M, zem_inverse<M>>)->Name("BM_" name "Inverse")
ZEMCU_BENCH_MATRIX("Cumat3", cumat3, 3);
ZEMCU_BENCH_MATRIX("Cumat3f", cumat3f, 3);
ZEMCU_BENCH_MATRIX("Cumat4", cumat4, 4);
ZEMCU_BENCH_MATRIX("Cumat4f", cumat4f, 4);
#undef ZEMCU_BENCH_MATRIX

#if defined(ZEMCU_BENCH_EIGEN)
template <class M>
typename M::Scalar eigen_det(const M& A) {
  return A.determinant();
}
template <class M>
M eigen_inverse(const M& A) {
  return A.inverse();
}

#define ZEMCU_BENCH_EIGEN_MATRIX(name, M, N)                                                                 \
  BENCHMARK(BM_Matrix<M, N, M::Scalar, eigen_det<M>>)->Name("BM_" name "Det");                               \
  BENCHMARK(BM_Matrix<M, N, M, eigen_inverse<M>>)->Name("BM_" name "Inverse")
ZEMCU_BENCH_EIGEN_MATRIX("Eigen3d", Eigen::Matrix3d, 3);
ZEMCU_BENCH_EIGEN_MATRIX("Eigen3f", Eigen::Matrix3f, 3);
ZEMCU_BENCH_EIGEN_MATRIX("Eigen4d", Eigen::Matrix4d, 4);
ZEMCU_BENCH_EIGEN_MATRIX("Eigen4f", Eigen::Matrix4f, 4);
#undef ZEMCU_BENCH_EIGEN_MATRIX
#endif

// Pairs of complex numbers with parts in [-3, 3], as (a, b) for a / b and exp(a).
template <class C>
struct comp_pair {
  C a, b;
};

template <class C, class T>
std::vector<comp_pair<C>> comp_pairs() {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-3, 3);
  std::vector<comp_pair<C>> out(count);
  for (auto& p : out) {
    const T ar = T(u(rng)), ai = T(u(rng)), br = T(u(rng)), bi = T(u(rng));
    p = {C(ar, ai), C(br, bi)};
  }
  return out;
}

template <class C, class T, C (*f)(const comp_pair<C>&)>
void BM_Complex(benchmark::State& state) {
  const std::vector<comp_pair<C>> in = comp_pairs<C, T>();
  std::vector<C> out(in.size());
  for (auto _ : state) {
    for (std::size_t k = 0; k < in.size(); ++k) out[k] = f(in[k]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.size()));
}

template <class C>
C comp_div(const comp_pair<C>& p) {
  return p.a / p.b;
}
template <class C>
C zem_exp(const comp_pair<C>& p) {
  return cmp::exp(p.a);
}
template <class C>
C std_exp(const comp_pair<C>& p) {
  return std::exp(p.a);
}

#define ZEMCU_BENCH_COMPLEX(name, C, T, exp_f)                                                               \
  BENCHMARK(BM_Complex<C, T, comp_div<C>>)->Name("BM_" name "Div");                                          \
  BENCHMARK(BM_Complex<C, T, exp_f<C>>)->Name("BM_" name "Exp")
ZEMCU_BENCH_COMPLEX("Cucomp128", cmp::cucomp128, double, zem_exp);
ZEMCU_BENCH_COMPLEX("StdComplexDouble", std::complex<double>, double, std_exp);
ZEMCU_BENCH_COMPLEX("Cucomp64", cmp::cucomp64, float, zem_exp);
ZEMCU_BENCH_COMPLEX("StdComplexFloat", std::complex<float>, float, std_exp);
#undef ZEMCU_BENCH_COMPLEX

}  // namespace
