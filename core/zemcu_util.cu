#include <ctime>

#include "zemcu_util.cuh"

namespace zemcuda::util {

double time_msec() { return double(std::clock()) / 1000000.0 * 1000.0; }

}  // namespace zemcuda::util
