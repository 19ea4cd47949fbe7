#ifndef ZEMCUDA_MESH_ARGS_HPP
#define ZEMCUDA_MESH_ARGS_HPP

// The command line of zemcuda-mesh:
//   zemcuda-mesh FIELD [--resolution N] [--bounds x0,y0,z0,x1,y1,z1] [--origin x,y,z]
//                [--spacing sx,sy,sz] [--cells i0,j0,k0,i1,j1,k1] [--iso V]
//                [--inside below|above] [--power P] [--iterations K] [--threads T]
//                [--format F] [--quiet] -o OUT
// Every option also takes its value as --option=value. No arguments at all mean
// "mandelbulb -o mandelbulb.stl".

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zemcuda_mesh {

// Largest --resolution: 4096^3 cells already take hours and tens of GiB of mesh.
constexpr int max_resolution = 4096;
constexpr int default_resolution = 128;
// Largest --threads; the stand-in never runs more threads than its pool has anyway.
constexpr int max_threads = 1024;
// The Mandelbulb's power: 2 and up give the fractal; beyond 64 r^power overflows float.
constexpr int min_power = 2;
constexpr int max_power = 64;

// What the command line asks for. Options not given stay empty, so the program can tell
// "not given" from a value equal to the default.
struct mesh_command {
  bool help = false;
  std::string field;                          // a built-in field's name or a volume's path
  std::optional<int> resolution;              // cells per axis, 1 to max_resolution
  std::optional<std::array<float, 6>> bounds; // x0, y0, z0, x1, y1, z1 with x0 < x1, ...
  std::optional<std::array<float, 3>> origin;  // a volume's sample (0, 0, 0)
  std::optional<std::array<float, 3>> spacing; // a volume's sample spacing, each above 0
  std::optional<std::array<std::int64_t, 6>> cells;  // i0, j0, k0, i1, j1, k1 with i0 < i1, ...
  float iso = 0.0f;
  bool inside_above = false;                  // --inside above
  std::optional<int> power;                   // min_power to max_power
  std::optional<int> iterations;              // 1 or more
  std::optional<int> threads;                 // 1 to max_threads
  std::optional<std::string> format;          // the name as given: checked by the program
  bool quiet = false;
  std::string output;
};

// Reads argv[1..argc-1] into command. Returns true, or false with a one-line reason in
// error (no "zemcuda-mesh:" prefix, no newline). --help or -h anywhere sets help and
// nothing else is checked. With arguments, FIELD and -o are required.
bool parse_mesh_command(int argc, const char* const* argv, mesh_command& command, std::string& error);

// The usage text --help prints, ending in a newline.
const char* mesh_usage();

}  // namespace zemcuda_mesh

#endif
