#include "zemcufracls_host_isa.hpp"

#include <cstdlib>
#include <cstring>

namespace zemcuda::fractallevelset {

bool host_cpu_runs(host_isa isa) {
  if (isa == host_isa::baseline) return true;
  // GCC's names of the x86-64 levels (Clang's __builtin_cpu_supports knows them only
  // lately). A static initializer may ask before libgcc's constructor has read the CPU's
  // features, hence the explicit init.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  __builtin_cpu_init();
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
