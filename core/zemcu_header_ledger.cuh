#ifndef ZEMCU_HEADER_LEDGER_CUH
#define ZEMCU_HEADER_LEDGER_CUH

// The host's own record of the device allocations that a device header names.
//
// A device copy of a container is a header in device memory whose pointers name further
// device allocations. Reading the header back is the usual way to find them, but that
// read is a copy that can fail, and then nothing else on the host would know what to
// release. So the containers that make device copies (cuarray, curarray) record, for
// every header they write, the allocations it names, and take the record back when they
// release the copy: with it the copy can be released whole whether or not the header
// can be read. Entries are keyed by the header's device address; the ledger is shared
// by all host threads and guarded by a lock.

namespace zemcuda::detail {

// At most two allocations a header names; null where it names none.
struct header_allocations {
  void* first = nullptr;
  void* second = nullptr;
};

// Records what the header at device address header names, replacing an earlier record
// of the same address (an address freed by other means and handed out again).
void remember_header_allocations(const void* header, header_allocations named);

// Removes the record of header and returns it; all null when there is none.
header_allocations forget_header_allocations(const void* header);

}  // namespace zemcuda::detail

#endif
