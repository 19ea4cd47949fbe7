#include "zemcufracls_mesher_variants.hpp"

#include <iterator>

namespace zemcuda::fractallevelset {

namespace {

// The variant's table where the build has it.
const mesher_entries* built_entries(host_isa isa) {
  switch (isa) {
    case host_isa::baseline:
      return &mesher_variants::baseline::entries;
    case host_isa::x86_64_v3:
#if defined(ZEMCU_MESHER_X86_64_V3)
      return &mesher_variants::x86_64_v3::entries;
#else
      return nullptr;
#endif
    case host_isa::x86_64_v4:
#if defined(ZEMCU_MESHER_X86_64_V4)
      return &mesher_variants::x86_64_v4::entries;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

}  // namespace

const mesher_entries* mesher_entries_for(host_isa isa) {
  const mesher_entries* entries = built_entries(isa);
  return entries != nullptr && host_cpu_runs(isa) ? entries : nullptr;
}

const mesher_entries& chosen_mesher_entries() {
  static const mesher_entries* const chosen = [] {
    const host_isa allowed = host_isa_allowed();
    for (auto isa = std::rbegin(host_isas); isa != std::rend(host_isas); ++isa)
      if (*isa <= allowed)
        if (const mesher_entries* entries = mesher_entries_for(*isa)) return entries;
    return &mesher_variants::baseline::entries;
  }();
  return *chosen;
}

}  // namespace zemcuda::fractallevelset
