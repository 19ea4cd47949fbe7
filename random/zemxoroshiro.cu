#include "zemxoroshiro.cuh"

namespace zemcuda::random::xoroshiro {

// Constant-initialised (the constructors are constexpr), so they hold their values
// before any other module's static initialisation can read them.
xs64ss_state xs64ss_globalstate;
xs128pp_state xs128pp_globalstate;

void xs64ss_seed(std::uint32_t seed) { xs64ss_globalstate = xs64ss_state(seed); }

void xs128pp_seed(std::uint64_t seed) { xs128pp_globalstate = xs128pp_state(seed); }

}  // namespace zemcuda::random::xoroshiro
