#include "zemcupy_progress.hpp"

namespace zemcuda::python {

namespace {

// Without a progress callable the GIL is taken for the signal handlers at most this
// often: a thread that holds the GIL can keep the mesher waiting for up to the
// interpreter's switch interval each time.
constexpr std::chrono::milliseconds signal_check_interval{50};

}  // namespace

void progress_bridge::attach(fractallevelset::mesh_options& options) {
  if (callback_.is_none() && !check_signals_) return;
  options.progress = &progress_bridge::report;
  options.progress_user = this;
}

bool progress_bridge::report(std::int64_t done, std::int64_t total, void* user) {
  progress_bridge& self = *static_cast<progress_bridge*>(user);
  if (self.callback_.is_none()) {
    const auto now = std::chrono::steady_clock::now();
    if (now - self.last_check_ < signal_check_interval) return true;
    self.last_check_ = now;
  }
  nanobind::gil_scoped_acquire gil;
  try {
    if (self.check_signals_ && PyErr_CheckSignals() != 0) throw nanobind::python_error();
    if (!self.callback_.is_none()) self.callback_(done, total);
    return true;
  } catch (...) {
    // Nothing may unwind through the mesher: it stops, and the caller raises this.
    self.caught_ = std::current_exception();
    return false;
  }
}

}  // namespace zemcuda::python
