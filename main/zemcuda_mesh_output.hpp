#ifndef ZEMCUDA_MESH_OUTPUT_HPP
#define ZEMCUDA_MESH_OUTPUT_HPP

// zemcuda-mesh's output: the reasons it gives for a destination it cannot write, the
// removal of the output's temporary file when a signal ends the program, and where the
// summary line goes.

#include <string>

namespace zemcuda_mesh {

// The one-line reason why path cannot be written, from the errno of the failed open or
// write and target, the name that path's symbolic links lead to (path itself when it
// is none): "output 'X' is a folder", "output folder 'F' does not exist", "output
// folder 'F' is not a folder" (F the folder of target), otherwise "cannot write 'X':
// <the system's text for error>"; for a link followed by " ('X' leads to 'T')".
std::string output_error(const std::string& path, const std::string& target, int error);

// From now on SIGINT, SIGTERM, SIGHUP and SIGXFSZ first call cleanup, which must be
// async-signal-safe, and then end the program by the same signal with its default
// action, so that the exit status tells how it ended. A signal that was ignored when
// the program started (nohup) stays ignored.
void on_fatal_signals(void (*cleanup)());

// True when path names the program's standard output: "-", or the same file as
// descriptor 1 (for example /dev/stdout).
bool is_standard_output(const std::string& path);

}  // namespace zemcuda_mesh

#endif
