#ifndef ZEMCUDA_MESH_OUTPUT_HPP
#define ZEMCUDA_MESH_OUTPUT_HPP

// Checks on zemcuda-mesh's output path, made before any meshing so that a long run does
// not end in an error the program could have seen at the start.

#include <string>

namespace zemcuda_mesh {

// True when path can plausibly be written: "-", a writable device or pipe, or a file
// (new or existing, not a folder) in an existing folder the program may write in (the
// writer makes a temporary file there and renames it). Otherwise false with a one-line
// reason in error.
bool check_output_path(const std::string& path, std::string& error);

// True when path names the program's standard output: "-", or the same file as
// descriptor 1 (for example /dev/stdout).
bool is_standard_output(const std::string& path);

}  // namespace zemcuda_mesh

#endif
