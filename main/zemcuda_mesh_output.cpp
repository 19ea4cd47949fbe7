#include "zemcuda_mesh_output.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zemcuda_mesh {

namespace {

// The folder part of a path: "." for a bare name, "/" for a file in the root.
std::string folder_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

std::atomic<void (*)()> signal_cleanup{nullptr};

extern "C" void end_by_signal(int signal) {
  if (void (*cleanup)() = signal_cleanup.load()) cleanup();
  // SA_RESETHAND gave the signal its default action back; held back while the handler
  // runs, it ends the program as soon as the handler returns.
  std::raise(signal);
}

}  // namespace

std::string output_error(const std::string& path, const std::string& target, int error) {
  const std::string link = target == path ? "" : " ('" + path + "' leads to '" + target + "')";
  switch (error) {
    case EISDIR:
      return "output '" + path + "' is a folder" + link;
    case ENOENT:
      return "output folder '" + folder_of(target) + "' does not exist" + link;
    case ENOTDIR:
      return "output folder '" + folder_of(target) + "' is not a folder" + link;
    default:
      return "cannot write '" + path + "': " + std::strerror(error) + link;
  }
}

void on_fatal_signals(void (*cleanup)()) {
  signal_cleanup = cleanup;
  for (int signal : fatal_signals) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

bool is_standard_output(const std::string& path) {
  if (path == "-") return true;
  struct stat out {};
  struct stat named {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 && out.st_dev == named.st_dev &&
         out.st_ino == named.st_ino;
}

}  // namespace zemcuda_mesh
