#ifndef ZEMCU_TESTS_HOST_ALLOC_FAULTS_HPP
#define ZEMCU_TESTS_HOST_ALLOC_FAULTS_HPP

// Fault injection for host array allocations of the non-throwing form
// (new (std::nothrow) T[n]), which the library's ragged array uses for all its host
// memory. The test program replaces the array forms of operator new and delete.

namespace zemcuda::testing {

// Makes the k-th next non-throwing array allocation (k >= 1) return null; k <= 0
// cancels a pending injection.
void fail_nth_nothrow_array_new(int k);

// Cancels the injection when the scope ends, so no test leaves it armed.
struct nothrow_array_new_fault {
  explicit nothrow_array_new_fault(int k) { fail_nth_nothrow_array_new(k); }
  ~nothrow_array_new_fault() { fail_nth_nothrow_array_new(0); }
};

}  // namespace zemcuda::testing

#endif
