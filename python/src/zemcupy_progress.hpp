#ifndef ZEMCUPY_PROGRESS_HPP
#define ZEMCUPY_PROGRESS_HPP

// The mesher's progress callback for a caller that released the GIL: between slabs, on
// the meshing thread, it takes the GIL back to run Python's signal handlers (so Ctrl-C
// stops the mesh) and the caller's progress(done, total). An exception from either stops
// the mesher and is raised again once the mesher has returned.

#include <chrono>
#include <cstdint>
#include <exception>

#include <nanobind/nanobind.h>

#include "fracls/zemcufracls_mesher_options.cuh"

namespace zemcuda::python {

class progress_bridge {
 public:
  // callback: None or a callable of (done, total); check_signals: run the signal handlers
  // (only the main thread has any to run). Built with the GIL held.
  progress_bridge(nanobind::object callback, bool check_signals)
      : callback_(std::move(callback)), check_signals_(check_signals) {}

  // Points options' progress at this bridge, or leaves it null when there is nothing
  // to do between slabs.
  void attach(fractallevelset::mesh_options& options);

  // With the GIL held, after the mesher returned: raises what a callback raised, if any.
  void rethrow_caught() const {
    if (caught_) std::rethrow_exception(caught_);
  }

 private:
  static bool report(std::int64_t done, std::int64_t total, void* user);

  nanobind::object callback_;
  bool check_signals_;
  std::exception_ptr caught_;
  std::chrono::steady_clock::time_point last_check_{};
};

}  // namespace zemcuda::python

#endif
