#ifndef ZEMCU_WRAPPING_ADD_CUH
#define ZEMCU_WRAPPING_ADD_CUH

// Addition as a GPU's adders do it: integers wrap modulo 2^bits (two's complement)
// instead of overflowing, floating-point types add as usual.

#include <type_traits>

#include "zemcu_hostdevice.cuh"

namespace zemcuda {

// a + b; for an integer type computed in its unsigned type, so a sum past the type's
// range wraps around (INT_MAX + 1 is INT_MIN) rather than being undefined.
template <class T>
ZEMCU_HOSTDEVICE constexpr T wrapping_add(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return T(U(a) + U(b));
  } else {
    return a + b;
  }
}

}  // namespace zemcuda

#endif
