#ifndef ZEMCUFRACLS_MANDELBULB_LANES_HPP
#define ZEMCUFRACLS_MANDELBULB_LANES_HPP

// The lanes behind mandelbulb_field::sample by register width, so that each width the
// processor has can be checked against the scalar field (mandelbulb_field::sample takes
// the widest).

#include <cstdint>

#include "zemcufracls_fields.cuh"

namespace zemcuda::fractallevelset::mandelbulb_lanes {

enum class width : std::uint8_t {
  bytes16,  // SSE2 on x86-64 (every such processor), the compiler's 16-byte vectors elsewhere
  bytes32,  // AVX2
};

inline constexpr width widths[] = {width::bytes16, width::bytes32};

// Whether this build and processor run lanes of width w.
bool available(width w);

// mandelbulb_field::sample with lanes of width w; the scalar field at each point where w
// is not available or lanes cannot give its bits (a bailout whose powers leave the float
// range).
void sample(const mandelbulb_field& f, width w, const cuvec3f* points, float* values, std::int64_t n);

}  // namespace zemcuda::fractallevelset::mandelbulb_lanes

#endif
