#ifndef ZEMCUFRACLS_HOST_ISA_HPP
#define ZEMCUFRACLS_HOST_ISA_HPP

// The instruction sets that the mesher's host code is built for, and the one a process
// uses: the highest that the build has and the processor runs, chosen once. Setting the
// environment variable ZEMCUDA_HOST_ISA to "baseline" before the first mesh forces the
// baseline (any other value, or none, leaves the choice to the processor). Every set
// gives the same meshes bit for bit.

#include <cstdint>

namespace zemcuda::fractallevelset {

enum class host_isa : std::uint8_t {
  baseline,   // what the build's flags give: any x86-64 by default, or ZEMCU_HOST_ARCH
  x86_64_v3,  // AVX2, BMI1/2, POPCNT, LZCNT, MOVBE (and FMA, which nothing contracts into)
};

inline constexpr host_isa host_isas[] = {host_isa::baseline, host_isa::x86_64_v3};

// Whether this processor runs code built for isa (the baseline always).
bool host_cpu_runs(host_isa isa);

// Whether ZEMCUDA_HOST_ISA says "baseline"; read on the first call.
bool host_isa_forced_baseline();

}  // namespace zemcuda::fractallevelset

#endif
