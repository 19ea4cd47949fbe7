#include "zemcufracls_function.cuh"

namespace zemcuda::fractallevelset {

float main_function(cuvec3f, main_functionpars&) { return 0.0f; }

}  // namespace zemcuda::fractallevelset
