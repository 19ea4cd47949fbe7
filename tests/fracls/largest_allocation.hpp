#ifndef ZEMCU_TESTS_FRACLS_LARGEST_ALLOCATION_HPP
#define ZEMCU_TESTS_FRACLS_LARGEST_ALLOCATION_HPP

// The size of the largest single allocation through the scalar operator new, which the
// test program replaces (in a host-only source: nvcc would also compile a replacement in
// a .cu file for the device).

#include <cstddef>

namespace zemcuda::testing {

// The largest size asked of operator new since the last reset.
std::size_t largest_allocation();
void reset_largest_allocation();

}  // namespace zemcuda::testing

#endif
