#ifndef ZEMCUFRACLS_FUNCTION_CUH
#define ZEMCUFRACLS_FUNCTION_CUH

#include "../linalg/cuvec3f.cuh"

namespace zemcuda::fractallevelset {

// Parameters of the level-set function; the current function reads none.
struct main_functionpars {};

// The mesher's level-set function: 0 at every point.
float main_function(cuvec3f p, main_functionpars& pars);

}  // namespace zemcuda::fractallevelset

#endif
