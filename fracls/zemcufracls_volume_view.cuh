#ifndef ZEMCUFRACLS_VOLUME_VIEW_CUH
#define ZEMCUFRACLS_VOLUME_VIEW_CUH

// A sampled volume where it lies: a typed, strided view of a 3-D array of samples, read
// by the mesher one value at a time, as float, without a copy of the whole array.

#include <cstdint>
#include <cstring>

#include "../core/zemcu_hostdevice.cuh"

namespace zemcuda::fractallevelset {

// The element types of a volume.
enum class sample_type : std::uint8_t {
  boolean,
  int8,
  uint8,
  int16,
  uint16,
  int32,
  uint32,
  int64,
  uint64,
  float16,
  float32,
  float64,
};

// Bytes per sample of type t.
ZEMCU_HOSTDEVICE constexpr int sample_size(sample_type t) {
  switch (t) {
    case sample_type::boolean:
    case sample_type::int8:
    case sample_type::uint8:
      return 1;
    case sample_type::int16:
    case sample_type::uint16:
    case sample_type::float16:
      return 2;
    case sample_type::int32:
    case sample_type::uint32:
    case sample_type::float32:
      return 4;
    default:
      return 8;
  }
}

// The samples of a box of a lattice: sample (i, j, k) of the view, 0 <= i < shape[0],
// 0 <= j < shape[1], 0 <= k < shape[2], lies at data + i strides[0] + j strides[1] +
// k strides[2] bytes and is the lattice's sample (offset[0] + i, offset[1] + j,
// offset[2] + k). Axis 0 is x, so a C-ordered array a of shape (A, B, C) holds sample
// (i, j, k) in a[i, j, k] (strides B C s, C s, s for samples of s bytes) and a
// Fortran-ordered one has strides s, A s, A B s. Strides may be any byte counts, negative
// or zero too, and a sample need not be aligned. With swapped set, each
// sample's bytes come in the opposite order to the host's (big-endian data on a
// little-endian host).
struct volume_view {
  const void* data = nullptr;
  sample_type type = sample_type::float32;
  bool swapped = false;
  std::int64_t shape[3] = {0, 0, 0};
  std::int64_t strides[3] = {0, 0, 0};
  std::int64_t offset[3] = {0, 0, 0};
};

// The value of sample (i, j, k) of v as float (see sample_as_float).
ZEMCU_HOSTDEVICE inline float sample_value(const volume_view& v, std::int64_t i, std::int64_t j, std::int64_t k);

// The view of a C-ordered array of shape (A, B, C) (last axis fastest) and of a
// Fortran-ordered one (first axis fastest), samples of type t in the host's byte order,
// at lattice offset 0.
inline volume_view c_order_view(const void* data, sample_type t, std::int64_t A, std::int64_t B, std::int64_t C) {
  volume_view v;
  const std::int64_t s = sample_size(t);
  v.data = data, v.type = t;
  v.shape[0] = A, v.shape[1] = B, v.shape[2] = C;
  v.strides[0] = B * C * s, v.strides[1] = C * s, v.strides[2] = s;
  return v;
}

inline volume_view fortran_order_view(const void* data, sample_type t, std::int64_t A, std::int64_t B,
                                      std::int64_t C) {
  volume_view v;
  const std::int64_t s = sample_size(t);
  v.data = data, v.type = t;
  v.shape[0] = A, v.shape[1] = B, v.shape[2] = C;
  v.strides[0] = s, v.strides[1] = A * s, v.strides[2] = A * B * s;
  return v;
}

namespace sample_detail {

template <int N>
struct bits_of;
template <>
struct bits_of<1> {
  using type = std::uint8_t;
};
template <>
struct bits_of<2> {
  using type = std::uint16_t;
};
template <>
struct bits_of<4> {
  using type = std::uint32_t;
};
template <>
struct bits_of<8> {
  using type = std::uint64_t;
};

// The N bytes at p as an unsigned integer, in the host's order or reversed.
template <int N>
ZEMCU_HOSTDEVICE inline typename bits_of<N>::type load_bits(const unsigned char* p, bool swapped) {
  using U = typename bits_of<N>::type;
  U u;
  std::memcpy(&u, p, N);
  if (!swapped || N == 1) return u;
#if defined(__CUDA_ARCH__)
  U r = 0;
  for (int b = 0; b < N; ++b) r = U(r << 8 | ((u >> (8 * b)) & 0xFFu));
  return r;
#else
  // One instruction on the host, where the loop above stays a loop of shifts.
  if constexpr (N == 2) return __builtin_bswap16(u);
  else if constexpr (N == 4) return __builtin_bswap32(u);
  else return U(__builtin_bswap64(u));
#endif
}

// IEEE binary16 to float, exactly (subnormals, infinities and NaN included).
ZEMCU_HOSTDEVICE inline float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
  std::uint32_t bits;
  if (exponent == 0x1Fu) {
    bits = sign | 0x7F800000u | mantissa << 13;
  } else if (exponent != 0) {
    bits = sign | (exponent + 112u) << 23 | mantissa << 13;
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal: shift the mantissa up to its leading one, lowering the exponent.
    exponent = 113;
    while (!(mantissa & 0x400u)) mantissa <<= 1, --exponent;
    bits = sign | exponent << 23 | (mantissa & 0x3FFu) << 13;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace sample_detail

// Stands for a float16 sample in the templates below (C++17 has no half type).
struct float16_sample {};

// The sample at p of type T as float: false and true as 0 and 1, integers and float64
// rounded to the nearest float (as a C cast, and numpy's astype(float32), round them),
// float16 exactly. T is the C++ type of the element (bool, std::int8_t ...
// std::uint64_t, float, double) or float16_sample.
template <class T>
ZEMCU_HOSTDEVICE inline float sample_as_float(const unsigned char* p, bool swapped) {
  const auto u = sample_detail::load_bits<sizeof(T)>(p, swapped);
  T v;
  std::memcpy(&v, &u, sizeof(T));
  return float(v);
}

template <>
ZEMCU_HOSTDEVICE inline float sample_as_float<bool>(const unsigned char* p, bool) {
  return *p != 0 ? 1.0f : 0.0f;
}

template <>
ZEMCU_HOSTDEVICE inline float sample_as_float<float16_sample>(const unsigned char* p, bool swapped) {
  return sample_detail::half_to_float(sample_detail::load_bits<2>(p, swapped));
}

// Calls f(T{}) with T the type that stands for samples of type t in sample_as_float, and
// returns its result: one switch, so that the caller's loop over samples is compiled per
// type.
ZEMCU_EXEC_CHECK_DISABLE
template <class F>
ZEMCU_HOSTDEVICE decltype(auto) visit_sample_type(sample_type t, F&& f) {
  switch (t) {
    case sample_type::boolean: return f(bool{});
    case sample_type::int8: return f(std::int8_t{});
    case sample_type::uint8: return f(std::uint8_t{});
    case sample_type::int16: return f(std::int16_t{});
    case sample_type::uint16: return f(std::uint16_t{});
    case sample_type::int32: return f(std::int32_t{});
    case sample_type::uint32: return f(std::uint32_t{});
    case sample_type::int64: return f(std::int64_t{});
    case sample_type::uint64: return f(std::uint64_t{});
    case sample_type::float16: return f(float16_sample{});
    case sample_type::float32: return f(float{});
    default: return f(double{});
  }
}

ZEMCU_HOSTDEVICE inline float sample_value(const volume_view& v, std::int64_t i, std::int64_t j, std::int64_t k) {
  const unsigned char* p =
      static_cast<const unsigned char*>(v.data) + i * v.strides[0] + j * v.strides[1] + k * v.strides[2];
  return visit_sample_type(v.type, [&](auto tag) { return sample_as_float<decltype(tag)>(p, v.swapped); });
}

}  // namespace zemcuda::fractallevelset

#endif
