#include "zemcurandom1.cuh"

namespace zemcuda::random {

// Constant-initialised: the seeding constructor is constexpr.
xs64ss_state global_randstate = xs64ss_state(0u);

void rand_seed(std::uint32_t seed) { global_randstate = xs64ss_state(seed); }

}  // namespace zemcuda::random
