// mandelbulb_field::sample: the Mandelbulb at many points at once on the host, with the
// bits of mandelbulb_field::operator() at every point.
//
// Each of a fixed number of lanes follows one point's orbit; a step advances every lane
// whose orbit goes on, and a lane whose orbit ended takes the next point, so that lanes
// stay busy whatever the points' iteration counts. Each lane does the scalar code's IEEE
// operations in its order (+ - * / and sqrt are correctly rounded in vector units too;
// nothing is contracted), with two differences that give the same bits:
// - Branches become selects: both sides are computed and one kept; a discarded side's
//   NaN or infinity goes nowhere.
// - r^(n-1) is a real power. In the scalar code it is the complex power of (r, +0), with
//   0 <= r <= bailout; while every power of r that it uses is finite, the imaginary parts
//   stay +0 (2 r (+0) = +0, r (+0) + (+0) r = +0) and the real parts are the real products
//   in the same order (x - (+0) (+0) = x). The lanes serve only bailouts where that holds.
// The lanes are vectors of GCC's vector extension (GCC and Clang), which the compiler maps
// onto the processor's vector registers; other compilers get the scalar loop.

#include <cmath>
#include <limits>
#include <type_traits>

#include "zemcufracls_mandelbulb_lanes.hpp"

namespace zemcuda::fractallevelset {

namespace {

// Whether every power of r that the orbit's r^(n-1) uses is finite for r <= bailout
// (far below the float range, so that the rounding of the products cannot matter).
bool real_powers_finite(float bailout, std::int32_t power) {
  return std::isfinite(bailout) && (bailout <= 1.0f || std::pow(double(bailout), power - 1) <= 1e30);
}

#if defined(__GNUC__)

#define ZEMCU_LANES_INLINE inline __attribute__((always_inline))

// The vector registers of one width: Bytes / 4 float or int32 lanes.
template <int Bytes>
struct lane_vectors {
  static constexpr int width = Bytes / 4;
  typedef float floats __attribute__((vector_size(Bytes)));
  typedef std::int32_t ints __attribute__((vector_size(Bytes)));
};

template <class V>
ZEMCU_LANES_INLINE V lane_sqrt(V v) {
  for (int e = 0; e < int(sizeof(V) / sizeof(float)); ++e) v[e] = sqrtf(v[e]);
  return v;
}

// The real part of complex_power(a, +0, n) for 0 <= a whose powers up to a^n are finite.
template <class V>
ZEMCU_LANES_INLINE V real_power(V a, std::int32_t n) {
  V rr = V{} + 1.0f;
  for (; n > 0; n >>= 1) {
    if (n & 1) rr = rr * a;
    if (n == 1) break;
    a = a * a;
  }
  return rr;
}

// The orbits in the lanes, Groups vectors of them: their points c, their states, the
// state z at the last step that is a multiple of 4 (s), the steps taken and the index of
// each lane's point (-1: none, its r NaN so that its orbit never goes on).
template <class Vectors, int Groups>
struct orbit_lanes {
  typedef typename Vectors::floats floats;
  typedef typename Vectors::ints ints;
  static constexpr int width = Vectors::width, lanes = Groups * width;
  floats cx[Groups], cy[Groups], cz[Groups], x[Groups], y[Groups], z[Groups], dr[Groups], r[Groups];
  floats sx[Groups], sy[Groups], sz[Groups];
  ints steps[Groups];
  std::int64_t point[lanes];
};

// One step of operator()'s loop in every lane of group g whose orbit goes on; how many
// lanes' orbits go on after it.
template <class Lanes, class Power>
ZEMCU_LANES_INLINE int step_group(Lanes& o, int g, Power power, std::int32_t iterations, float bailout) {
  typedef typename Lanes::floats floats;
  typedef typename Lanes::ints ints;
  const ints on = (o.steps[g] < iterations) & (o.r[g] <= bailout);
  const floats rho = lane_sqrt(o.x[g] * o.x[g] + o.y[g] * o.y[g]);
  floats theta_re, theta_im, phi_re, phi_im;
  complex_power(o.z[g], rho, power, theta_re, theta_im);
  complex_power(o.x[g] / rho, o.y[g] / rho, power, phi_re, phi_im);
  const ints off_axis = rho > 0.0f;
  phi_re = off_axis ? phi_re : floats{} + 1.0f;
  phi_im = off_axis ? phi_im : floats{};
  const floats rn1 = real_power(o.r[g], std::int32_t(power) - 1);
  const floats dr = float(power) * rn1 * o.dr[g] + 1.0f;
  const floats x = theta_im * phi_re + o.cx[g];
  const floats y = theta_im * phi_im + o.cy[g];
  const floats z = theta_re + o.cz[g];
  o.r[g] = on ? lane_sqrt(x * x + y * y + z * z) : o.r[g];
  o.x[g] = on ? x : o.x[g], o.y[g] = on ? y : o.y[g], o.z[g] = on ? z : o.z[g];
  o.dr[g] = on ? dr : o.dr[g];
  o.steps[g] -= on;  // on is -1 where true
  // z back to the same bits as at an earlier step: z depends on nothing but z and c, so
  // the orbit repeats that stretch, whose r never passed the bailout, for ever; it ends
  // as if run to the last iteration, DE 0 (dr no longer matters).
  const ints cycles = on & ((ints)x == (ints)o.sx[g]) & ((ints)y == (ints)o.sy[g]) & ((ints)z == (ints)o.sz[g]);
  o.steps[g] = cycles ? iterations : o.steps[g];
  const ints save = on & ((o.steps[g] & 3) == 0);
  o.sx[g] = save ? x : o.sx[g], o.sy[g] = save ? y : o.sy[g], o.sz[g] = save ? z : o.sz[g];
  const ints going = (o.steps[g] < iterations) & (o.r[g] <= bailout);
  int n = 0;
  for (int e = 0; e < Lanes::width; ++e) n -= going[e];
  return n;
}

// Writes the value of every lane whose orbit ended and gives it the next point while
// there is one (a point whose orbit ends at once is finished here); returns how many
// lanes' orbits go on.
template <class Lanes>
ZEMCU_LANES_INLINE int refill_lanes(Lanes& o, const mandelbulb_field& f, const cuvec3f* points, float* values,
                                    std::int64_t n, std::int64_t& next) {
  int going = 0;
  for (int l = 0; l < Lanes::lanes; ++l) {
    const int g = l / Lanes::width, e = l % Lanes::width;
    for (;;) {
      if (o.steps[g][e] < f.iterations && o.r[g][e] <= f.bailout) {
        ++going;
        break;
      }
      if (o.point[l] >= 0) values[o.point[l]] = f.value_of_orbit(o.r[g][e], o.dr[g][e]);
      if (next == n) {
        o.point[l] = -1;
        o.r[g][e] = std::numeric_limits<float>::quiet_NaN();
        break;
      }
      const cuvec3f c = points[next];
      o.point[l] = next++;
      o.cx[g][e] = o.x[g][e] = o.sx[g][e] = c.x;
      o.cy[g][e] = o.y[g][e] = o.sy[g][e] = c.y;
      o.cz[g][e] = o.z[g][e] = o.sz[g][e] = c.z;
      o.dr[g][e] = 1.0f;
      o.r[g][e] = sqrtf(c.x * c.x + c.y * c.y + c.z * c.z);
      o.steps[g][e] = 0;
    }
  }
  return going;
}

template <class Vectors, int Groups, class Power>
ZEMCU_LANES_INLINE void sample_lanes(const mandelbulb_field& f, Power power, const cuvec3f* points, float* values,
                                     std::int64_t n) {
  typedef orbit_lanes<Vectors, Groups> lanes;
  lanes o{};
  for (int g = 0; g < Groups; ++g) o.r[g] = typename lanes::floats{} + std::numeric_limits<float>::quiet_NaN();
  for (int l = 0; l < lanes::lanes; ++l) o.point[l] = -1;
  std::int64_t next = 0;
  int going = refill_lanes(o, f, points, values, n, next);
  while (going > 0) {
    going = 0;
    for (int g = 0; g < Groups; ++g) going += step_group(o, g, power, f.iterations, f.bailout);
    // Refilling lanes one at a time costs more than the steps that half of them idle.
    if (going <= lanes::lanes / 2 && (next < n || going == 0)) going = refill_lanes(o, f, points, values, n, next);
  }
}

template <class Vectors, int Groups>
ZEMCU_LANES_INLINE void sample_with(const mandelbulb_field& f, const cuvec3f* points, float* values, std::int64_t n) {
  if (f.power == 8)
    sample_lanes<Vectors, Groups>(f, std::integral_constant<std::int32_t, 8>{}, points, values, n);
  else
    sample_lanes<Vectors, Groups>(f, f.power, points, values, n);
}

void sample_16_bytes(const mandelbulb_field& f, const cuvec3f* points, float* values, std::int64_t n) {
  sample_with<lane_vectors<16>, 4>(f, points, values, n);
}

#if defined(__x86_64__)
#define ZEMCU_LANES_AVX2 1
// The same lanes in AVX2's registers, twice as wide as SSE2's (which every x86-64 has).
// (AVX-512's, as GCC compiles these vectors, were slower.)
__attribute__((target("avx2"))) void sample_32_bytes(const mandelbulb_field& f, const cuvec3f* points,
                                                      float* values, std::int64_t n) {
  sample_with<lane_vectors<32>, 2>(f, points, values, n);
}
#endif

#endif

}  // namespace

namespace mandelbulb_lanes {

bool available(width w) {
#if defined(__GNUC__)
  if (w == width::bytes16) return true;
#if defined(ZEMCU_LANES_AVX2)
  __builtin_cpu_init();  // in case this runs before the constructor that does it
  if (w == width::bytes32) return __builtin_cpu_supports("avx2");
#endif
#endif
  (void)w;
  return false;
}

void sample(const mandelbulb_field& f, width w, const cuvec3f* points, float* values, std::int64_t n) {
  if (!available(w) || !real_powers_finite(f.bailout, f.power)) {
    for (std::int64_t m = 0; m < n; ++m) values[m] = f(points[m]);
    return;
  }
#if defined(__GNUC__)
#if defined(ZEMCU_LANES_AVX2)
  if (w == width::bytes32) return sample_32_bytes(f, points, values, n);
#endif
  sample_16_bytes(f, points, values, n);
#endif
}

}  // namespace mandelbulb_lanes

void mandelbulb_field::sample(const cuvec3f* points, float* values, std::int64_t n) const {
  static const mandelbulb_lanes::width widest =
      mandelbulb_lanes::available(mandelbulb_lanes::width::bytes32) ? mandelbulb_lanes::width::bytes32
                                                                     : mandelbulb_lanes::width::bytes16;
  mandelbulb_lanes::sample(*this, widest, points, values, n);
}

}  // namespace zemcuda::fractallevelset
