#include <mutex>
#include <unordered_map>

#include "zemcu_header_ledger.cuh"

namespace zemcuda::detail {

namespace {

struct ledger {
  std::mutex lock;
  std::unordered_map<const void*, header_allocations> entries;
};

ledger& the_ledger() {
  static ledger l;
  return l;
}

}  // namespace

void remember_header_allocations(const void* header, header_allocations named) {
  ledger& l = the_ledger();
  const std::lock_guard<std::mutex> guard(l.lock);
  l.entries[header] = named;
}

header_allocations forget_header_allocations(const void* header) {
  ledger& l = the_ledger();
  const std::lock_guard<std::mutex> guard(l.lock);
  const auto it = l.entries.find(header);
  if (it == l.entries.end()) return {};
  const header_allocations named = it->second;
  l.entries.erase(it);
  return named;
}

}  // namespace zemcuda::detail
