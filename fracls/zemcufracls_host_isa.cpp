#include "zemcufracls_host_isa.hpp"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zemcuda::fractallevelset {

bool host_cpu_runs(host_isa isa) {
  if (isa == host_isa::baseline) return true;
  // GCC's names of the x86-64 levels (Clang's __builtin_cpu_supports knows them only
  // lately). A static initializer may ask before libgcc's constructor has read the CPU's
  // features, hence the explicit init.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  __builtin_cpu_init();
  switch (isa) {
    case host_isa::x86_64_v3:
      return __builtin_cpu_supports("x86-64-v3");
    case host_isa::x86_64_v4:
      return __builtin_cpu_supports("x86-64-v4");
    case host_isa::baseline:
      break;
  }
#endif
  return false;
}

host_isa host_isa_allowed() {
  static const host_isa allowed = [] {
    const char* value = std::getenv("ZEMCUDA_HOST_ISA");
    if (value != nullptr && std::strcmp(value, "baseline") == 0) return host_isa::baseline;
    if (value != nullptr && std::strcmp(value, "x86-64-v3") == 0) return host_isa::x86_64_v3;
    return std::end(host_isas)[-1];
  }();
  return allowed;
}

}  // namespace zemcuda::fractallevelset
