#ifndef ZEMCUFRACLS_HOST_ISA_HPP
#define ZEMCUFRACLS_HOST_ISA_HPP

// The instruction sets that the mesher's host code is built for, and the one a process
// uses: the highest that the build has, the processor runs and the environment variable
// ZEMCUDA_HOST_ISA allows, chosen once. ZEMCUDA_HOST_ISA, read before the first mesh:
// "baseline" forces the baseline, "x86-64-v3" allows at most x86-64-v3; any other value,
// or none, leaves the choice to the processor. Every set gives the same meshes bit for bit.

#include <cstdint>

namespace zemcuda::fractallevelset {

// From the narrowest to the widest; each one's processors run the ones before it.
enum class host_isa : std::uint8_t {
  baseline,   // what the build's flags give: any x86-64 by default, or ZEMCU_HOST_ARCH
  x86_64_v3,  // AVX2, BMI1/2, POPCNT, LZCNT, MOVBE (and FMA, which nothing contracts into)
  x86_64_v4,  // x86-64-v3 and AVX-512 F, BW, CD, DQ, VL
};

inline constexpr host_isa host_isas[] = {host_isa::baseline, host_isa::x86_64_v3, host_isa::x86_64_v4};

// Whether this processor runs code built for isa (the baseline always).
bool host_cpu_runs(host_isa isa);

// The widest set that ZEMCUDA_HOST_ISA allows; read on the first call.
host_isa host_isa_allowed();

}  // namespace zemcuda::fractallevelset

#endif
