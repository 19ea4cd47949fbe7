#include "zemcufracls_host_isa.hpp"

#include <cstdlib>
#include <cstring>

namespace zemcuda::fractallevelset {

bool host_cpu_runs(host_isa isa) {
  if (isa == host_isa::baseline) return true;
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();  // in case this runs before the constructor that does it
  return __builtin_cpu_supports("x86-64-v3");
#else
  return false;
#endif
}

bool host_isa_forced_baseline() {
  static const bool forced = [] {
    const char* value = std::getenv("ZEMCUDA_HOST_ISA");
    return value != nullptr && std::strcmp(value, "baseline") == 0;
  }();
  return forced;
}

}  // namespace zemcuda::fractallevelset
