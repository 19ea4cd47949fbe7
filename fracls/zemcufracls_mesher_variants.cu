#include "zemcufracls_mesher_variants.hpp"

namespace zemcuda::fractallevelset {

const mesher_entries* mesher_entries_for(host_isa isa) {
  switch (isa) {
    case host_isa::baseline:
      return &mesher_variants::baseline::entries;
    case host_isa::x86_64_v3:
#if defined(ZEMCU_MESHER_X86_64_V3)
      if (host_cpu_runs(isa)) return &mesher_variants::x86_64_v3::entries;
#endif
      return nullptr;
  }
  return nullptr;
}

const mesher_entries& chosen_mesher_entries() {
  static const mesher_entries* const chosen = [] {
    const mesher_entries* widest = host_isa_forced_baseline() ? nullptr : mesher_entries_for(host_isa::x86_64_v3);
    return widest ? widest : mesher_entries_for(host_isa::baseline);
  }();
  return *chosen;
}

}  // namespace zemcuda::fractallevelset
