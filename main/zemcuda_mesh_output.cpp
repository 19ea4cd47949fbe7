#include "zemcuda_mesh_output.hpp"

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

}  // namespace

bool check_output_path(const std::string& path, std::string& error) {
  if (path == "-") return true;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = "output '" + path + "' is a folder";
      return false;
    }
    // Devices and pipes are written in place; only regular files go through a
    // temporary file beside them.
    if (!S_ISREG(info.st_mode)) {
      if (::access(path.c_str(), W_OK) != 0) {
        error = "cannot write to '" + path + "'";
        return false;
      }
      return true;
    }
  }
  const std::string folder = folder_of(path);
  if (::stat(folder.c_str(), &info) != 0) {
    error = "output folder '" + folder + "' does not exist";
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = "output folder '" + folder + "' is not a folder";
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write in output folder '" + folder + "'";
    return false;
  }
  return true;
}

bool is_standard_output(const std::string& path) {
  if (path == "-") return true;
  struct stat out {};
  struct stat named {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 && out.st_dev == named.st_dev &&
         out.st_ino == named.st_ino;
}

}  // namespace zemcuda_mesh
