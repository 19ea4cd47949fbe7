/*
 * Turns the program's arguments into a mesh_command, or returns false with a one-line error text.
 * parse_mesh_command walks the arguments, looks each option up in a table to learn whether it
 * takes a value, and passes name and value to apply_option. That picks a strict text parser, which
 * must consume its whole text, and stores the result in the command once it has passed the checks.
 * Checks that need the complete command line, such as a missing FIELD, come after the walk.
 * Nothing here opens a file or prints; the usage text is returned as a string.
 */
#include "zemcuda_mesh_args.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zemcuda_mesh {

namespace {

// A whole decimal number in [low, high], the whole text and nothing else.
bool parse_int(const char* text, long low, long high, int& value) {
  // strtol skips leading white space and reads an empty text as 0, so both are refused before it
  // runs. A sign is still accepted, and the range check decides about negative numbers.
  if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale value from an
  // earlier call would otherwise refuse a good number.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // The stop position catches trailing text: "12x" stops at 'x', and "1e3" stops at 'e' instead of
  // reading as 1000. The range is checked on the long, before the cast, so callers must pass
  // limits that fit an int.
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = int(v);
  return true;
}

// A finite float, the whole text and nothing else. A value too large for float is not
// finite and so refused; one too small (below 1.2e-38) is the nearest float, subnormal or
// zero.
bool parse_float(const char* text, const char* text_end, float& value) {
  if (text == text_end || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  // The item may end at a comma inside a longer list. The copy gives it its own terminator, so
  // that the *end test below means the whole item was read.
  const std::string copy(text, text_end);
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(copy.c_str(), &end);
  // strtof also reads "nan" and "inf", which isfinite refuses. ERANGE alone is let through because
  // it also reports underflow; an overflow comes back infinite and is already caught.
  if (end == copy.c_str() || *end != '\0' || !std::isfinite(v) || (errno != 0 && errno != ERANGE)) return false;
  value = v;
  return true;
}

bool parse_float(const char* text, float& value) { return parse_float(text, text + std::strlen(text), value); }

// A whole number in [0, high], the whole text and nothing else.
bool parse_index(const char* text, const char* text_end, long long high, std::int64_t& value) {
  // Requiring a digit first rules out white space and both signs, so v cannot be negative and the
  // check below needs no lower limit.
  if (text == text_end || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  const std::string copy(text, text_end);
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(copy.c_str(), &end, 10);
  // With high at LLONG_MAX the comparison never fails; a longer number is then caught by errno
  // alone.
  if (errno != 0 || *end != '\0' || v > high) return false;
  value = v;
  return true;
}

// N comma-separated items of the option's value, each read by parse(begin, end, item).
template <std::size_t N, class T, class Parse>
bool parse_list(const char* text, std::array<T, N>& items, Parse parse) {
  const char* p = text;
  for (std::size_t i = 0; i < N; ++i) {
    // For N = 3, "1,2,3" gives the items "1", "2" and "3". With "1,2" the second item finds no
    // comma and fails. With "1,2,3,4" the last item runs to the end of the text as "3,4", which
    // the item parser refuses at the comma. Items read before a failure stay written, so callers
    // parse into a local array.
    const char* comma = std::strchr(p, ',');
    const char* end = (i + 1 < N) ? comma : p + std::strlen(p);
    if (end == nullptr || !parse(p, end, items[i])) return false;
    p = end + 1;
  }
  return true;
}

bool parse_floats(const char* text, std::array<float, 3>& v) {
  return parse_list(text, v, [](const char* b, const char* e, float& x) { return parse_float(b, e, x); });
}

// "x0,y0,z0,x1,y1,z1": six finite numbers; the box must not be empty or inverted.
bool parse_bounds(const char* text, std::array<float, 6>& box, std::string& error) {
  if (!parse_list(text, box, [](const char* b, const char* e, float& x) { return parse_float(b, e, x); })) {
    error = std::string("--bounds needs six numbers x0,y0,z0,x1,y1,z1, not '") + text + "'";
    return false;
  }
  // The comparison is on the rounded floats: x0 = 1 and x1 = 1.00000001 both become 1 and are
  // refused as an empty box.
  if (!(box[0] < box[3] && box[1] < box[4] && box[2] < box[5])) {
    error = std::string("--bounds must have x0 < x1, y0 < y1 and z0 < z1, not '") + text + "'";
    return false;
  }
  return true;
}

// "i0,j0,k0,i1,j1,k1": six whole numbers from 0 with i0 < i1, j0 < j1, k0 < k1.
bool parse_cells(const char* text, std::array<std::int64_t, 6>& cells, std::string& error) {
  const auto index = [](const char* b, const char* e, std::int64_t& x) { return parse_index(b, e, LLONG_MAX, x); };
  if (!parse_list(text, cells, index)) {
    error = std::string("--cells needs six whole numbers i0,j0,k0,i1,j1,k1, not '") + text + "'";
    return false;
  }
  // The upper corner is exclusive, so 0,0,0,1,1,1 is the smallest box at the origin, a single
  // cell. Whether the box fits the lattice is not checked here.
  if (!(cells[0] < cells[3] && cells[1] < cells[4] && cells[2] < cells[5])) {
    error = std::string("--cells must have i0 < i1, j0 < j1 and k0 < k1, not '") + text + "'";
    return false;
  }
  return true;
}

// The limits must be the ones given to parse_int, so that the message states the range that was
// applied.
std::string range_error(const char* option, long low, long high, const char* text) {
  return std::string(option) + " must be a whole number from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not '" + text + "'";
}

// Applies one option and its value (null for a flag) to the command.
bool apply_option(const std::string& name, const char* value, mesh_command& command, std::string& error) {
  // The caller has already matched the name against the options table and made sure that an option
  // taking a value has one; the branches below use value without a null test. An option given
  // twice keeps its last value.
  int n = 0;
  float v = 0.0f;
  if (name == "--resolution") {
    if (!parse_int(value, 1, max_resolution, n)) {
      error = range_error("--resolution", 1, max_resolution, value);
      return false;
    }
    command.resolution = n;
  } else if (name == "--bounds") {
    std::array<float, 6> box{};
    if (!parse_bounds(value, box, error)) return false;
    command.bounds = box;
  } else if (name == "--spacing") {
    std::array<float, 3> d{};
    // The sign test also catches underflow: "1e-50" parses successfully as 0 and is refused here.
    if (!parse_floats(value, d) || !(d[0] > 0.0f && d[1] > 0.0f && d[2] > 0.0f)) {
      error = std::string("--spacing needs three numbers above 0 sx,sy,sz, not '") + value + "'";
      return false;
    }
    command.spacing = d;
  } else if (name == "--origin") {
    std::array<float, 3> p{};
    if (!parse_floats(value, p)) {
      error = std::string("--origin needs three numbers x,y,z, not '") + value + "'";
      return false;
    }
    command.origin = p;
  } else if (name == "--cells") {
    std::array<std::int64_t, 6> cells{};
    if (!parse_cells(value, cells, error)) return false;
    command.cells = cells;
  } else if (name == "--inside") {
    if (std::strcmp(value, "below") != 0 && std::strcmp(value, "above") != 0) {
      error = std::string("--inside must be below or above, not '") + value + "'";
      return false;
    }
    // Assigned for both words, so a later "--inside below" undoes an earlier "--inside above".
    command.inside_above = std::strcmp(value, "above") == 0;
  } else if (name == "--iso") {
    if (!parse_float(value, v)) {
      error = std::string("--iso must be a finite number, not '") + value + "'";
      return false;
    }
    command.iso = v;
  } else if (name == "--power") {
    if (!parse_int(value, min_power, max_power, n)) {
      error = range_error("--power", min_power, max_power, value);
      return false;
    }
    command.power = n;
  } else if (name == "--iterations") {
    if (!parse_int(value, 1, INT_MAX, n)) {
      error = range_error("--iterations", 1, INT_MAX, value);
      return false;
    }
    command.iterations = n;
  } else if (name == "--threads") {
    if (!parse_int(value, 1, max_threads, n)) {
      error = range_error("--threads", 1, max_threads, value);
      return false;
    }
    command.threads = n;
  } else if (name == "--format") {
    // Stored as typed; an unknown format name is not refused at this point.
    command.format = value;
  } else if (name == "-o" || name == "--output") {
    if (value[0] == '\0') {
      error = "-o needs a file name";
      return false;
    }
    command.output = value;
  } else if (name == "--quiet") {
    command.quiet = true;
  }
  // A name without a branch above also ends here and would be accepted without effect, so a new
  // entry in the options table needs its branch.
  return true;
}

// One accepted spelling of an option. takes_value decides whether the walk consumes the next
// argument, so a wrong flag would shift the reading of everything after it.
struct option_entry {
  const char* name;
  bool takes_value;
};

constexpr option_entry options[] = {
    {"--resolution", true}, {"--bounds", true},  {"--spacing", true}, {"--origin", true},
    {"--cells", true},      {"--inside", true},  {"--iso", true},     {"--power", true},
    {"--iterations", true}, {"--threads", true}, {"--format", true},  {"-o", true},
    {"--output", true},     {"--quiet", false},
};

// Matches the full name, so abbreviations such as "--res" are unknown. The result points into the
// constant table and stays valid.
const option_entry* find_option(const std::string& name) {
  for (const option_entry& o : options)
    if (name == o.name) return &o;
  return nullptr;
}

// An argument that names an option rather than FIELD: "-" alone is a path.
bool is_option(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

}  // namespace

// The command is reset first, so nothing survives from an earlier parse. When false is returned,
// it may hold the options read before the error.
bool parse_mesh_command(int argc, const char* const* argv, mesh_command& command, std::string& error) {
  command = mesh_command{};
  if (argc <= 1) {
    command.field = "mandelbulb";
    command.output = "mandelbulb.stl";
    return true;
  }
  // Help is looked for before anything is parsed, so it wins over errors elsewhere on the line,
  // and even over its use as a value, as in "-o --help". FIELD and output are then still empty, so
  // the caller must test help first.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      command.help = true;
      return true;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!is_option(arg)) {
      if (!command.field.empty()) {
        error = std::string("unexpected argument '") + arg + "' after FIELD '" + command.field + "'";
        return false;
      }
      command.field = arg;
      continue;
    }
    // "--name=value" carries its value; "-o" never does, so "-o=x" is unknown.
    std::string name = arg;
    const char* value = nullptr;
    const char* equals = std::strchr(arg, '=');
    // The split is at the first '=', so "--output=a=b" names the file "a=b". "--iso=" yields an
    // empty value rather than a null one, which parse_float then refuses.
    if (equals != nullptr && arg[1] == '-') {
      name.assign(arg, equals);
      value = equals + 1;
    }
    const option_entry* option = find_option(name);
    if (option == nullptr) {
      error = std::string("unknown option '") + arg + "' (see --help)";
      return false;
    }
    if (!option->takes_value && value != nullptr) {
      error = name + " takes no value";
      return false;
    }
    if (option->takes_value && value == nullptr) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, which lets "--iso -0.5" and "-o -"
      // work. Advancing i keeps it from being read again as an option or as FIELD.
      value = argv[++i];
    }
    if (!apply_option(name, value, command, error)) return false;
  }
  // Tested after the walk because FIELD may stand before, between or after the options. An empty
  // argument given as FIELD also ends up here.
  if (command.field.empty()) {
    error = "missing FIELD (sphere, torus, gyroid, mandelbulb or a volume file; see --help)";
    return false;
  }
  // apply_option refuses an empty file name, so an empty output means that the option was not
  // given.
  if (command.output.empty()) {
    error = "missing -o OUT";
    return false;
  }
  return true;
}

// The ranges and defaults in this text are typed out, not built from max_resolution, min_power and
// the other limits, so a change to a limit or to the options table must be repeated here.
const char* mesh_usage() {
  return "usage: zemcuda-mesh FIELD [options] -o OUT\n"
         "       zemcuda-mesh            (the Mandelbulb at resolution 128 into mandelbulb.stl)\n"
         "\n"
         "Meshes the level set FIELD = iso into a welded, closed triangle mesh and writes it to OUT.\n"
         "\n"
         "FIELD   sphere, torus, gyroid, mandelbulb, or a .npy / ndarray file of shape (A, B, C)\n"
         "        holding the value at sample (i, j, k) in a[i, j, k] (axis 0 is x), placed at\n"
         "        origin + spacing * (i, j, k): A-1, B-1, C-1 cells\n"
         "\n"
         "  -o, --output OUT        the mesh file; \"-\" is standard output (then --format is needed)\n"
         "  --resolution N          cells per axis of a built-in field, 1 to 4096 (default 128);\n"
         "                          not for a volume, whose shape sets its cells\n"
         "  --bounds x0,y0,z0,x1,y1,z1\n"
         "                          a built-in field's box (default: the field's own box)\n"
         "  --origin x,y,z          a volume's sample (0,0,0) (default 0,0,0)\n"
         "  --spacing sx,sy,sz      a volume's distance between samples (default 1,1,1)\n"
         "  --cells i0,j0,k0,i1,j1,k1\n"
         "                          mesh only the cells i0 <= i < i1, ... of the lattice\n"
         "  --iso V                 the level to mesh (default 0)\n"
         "  --inside below|above    which side of the level is inside (default below;\n"
         "                          above for CT and MRI data); normals point outward\n"
         "  --power P               the Mandelbulb's power, a whole number from 2 to 64 (default 8)\n"
         "  --iterations K          the Mandelbulb's iterations (default 64)\n"
         "  --threads T             CPU threads of the host backend, 1 to 1024 (default: all);\n"
         "                          the mesh does not depend on it\n"
         "  --format F              stl (binary), ascii-stl, ply (binary) or obj\n"
         "                          (default: from the extension of OUT)\n"
         "  --quiet                 no progress line on a terminal\n"
         "  -h, --help              this text\n"
         "\n"
         "Prints one summary line on standard output (standard error when OUT is standard output):\n"
         "  OUT: V vertices, T triangles, area A, volume W, closed|open, S s\n"
         "Exit status 0 on success, 2 on any error (one line on standard error; OUT is not written).\n";
}

}  // namespace zemcuda_mesh
