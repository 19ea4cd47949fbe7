#ifndef ZEMCU_CUCOMP_SELFTEST_CUH
#define ZEMCU_CUCOMP_SELFTEST_CUH

// The part of the complex self-tests that both precisions share (host only).

#include <cstdio>

#include "../core/zemcu_constants.cuh"
#include "basic_cucomp.cuh"

namespace zemcuda::cmp::cucomp_detail {

// Prints a = 1 + 1i and b = 1 - 1i, read through the const operator[], their sum,
// difference, product and quotient, abs(a) rounded to float and arg(a) rounded to float
// in units of pi:
//   a=1.0000 + 1.0000i  b=1.0000 + -1.0000i  c=a+b: c=2.0000 + 0.0000i
//   c=a-b: c=0.0000 + 2.0000i  c=a*b: c=2.0000 + 0.0000i  c=a/b: c=0.0000 + 1.0000i
//   abs(a)=1.4142  arg(a)=0.2500 pi
template <class T>
void print_selftest_arithmetic() {
  using C = basic_cucomp<T>;
  C a, b;
  a = C(1, 1);
  b = C(1, -1);
  const auto print = [](const char* format, const C& c) { std::printf(format, double(c[0]), double(c[1])); };
  print("a=%1.4f + %1.4fi\n", a);
  print("b=%1.4f + %1.4fi\n", b);
  print("c=a+b: c=%1.4f + %1.4fi\n", a + b);
  print("c=a-b: c=%1.4f + %1.4fi\n", a - b);
  print("c=a*b: c=%1.4f + %1.4fi\n", a * b);
  print("c=a/b: c=%1.4f + %1.4fi\n", a / b);
  std::printf("abs(a)=%1.4f\n", double(float(abs(a))));
  std::printf("arg(a)=%1.4f pi\n", float(arg(a)) / pi);
}

}  // namespace zemcuda::cmp::cucomp_detail

#endif
