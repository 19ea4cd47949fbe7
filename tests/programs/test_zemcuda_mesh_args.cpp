// zemcuda-mesh's command line: what valid argument lists mean. The program's errors are
// checked through the program itself (check_mesh_errors.py).

#include <gtest/gtest.h>

#include <vector>

#include "zemcuda_mesh_args.hpp"

namespace {

using zemcuda_mesh::mesh_command;

// A rejected command line fails the calling test but does not stop it; the command is returned
// either way.
mesh_command parse(std::vector<const char*> args) {
  // The parser takes a whole argv, so the program name must fill element 0: {"-h"} is passed as
  // two entries.
  args.insert(args.begin(), "zemcuda-mesh");
  mesh_command command;
  std::string error;
  EXPECT_TRUE(zemcuda_mesh::parse_mesh_command(int(args.size()), args.data(), command, error)) << error;
  return command;
}

TEST(MeshArgs, NoArgumentsMeanTheMandelbulbIntoMandelbulbStl) {
  const mesh_command c = parse({});
  EXPECT_EQ(c.field, "mandelbulb");
  EXPECT_EQ(c.output, "mandelbulb.stl");
  // An option that was not given stays an empty optional instead of holding a default value.
  EXPECT_FALSE(c.resolution || c.bounds || c.power || c.iterations || c.threads || c.format);
  EXPECT_FALSE(c.quiet || c.help);
  EXPECT_EQ(c.iso, 0.0f);
}

TEST(MeshArgs, EveryOptionInBothSpellings) {
  // The second list also reverses the order and puts the field last, so neither may depend on
  // position.
  const std::vector<std::vector<const char*>> spellings = {
      {"mandelbulb", "--resolution", "64", "--bounds", "-1.5,-1,-0.5,1.5,1,0.5", "--iso", "-0.25", "--power", "7",
       "--iterations", "12", "--threads", "3", "--format", "ply", "--quiet", "-o", "out.bin"},
      {"--output=out.bin", "--format=ply", "--threads=3", "--iterations=12", "--power=7", "--iso=-0.25",
       "--bounds=-1.5,-1,-0.5,1.5,1,0.5", "--resolution=64", "--quiet", "mandelbulb"},
  };
  for (const auto& args : spellings) {
    const mesh_command c = parse(args);
    EXPECT_EQ(c.field, "mandelbulb");
    // value_or turns a missing option into a failed comparison rather than a read of an empty
    // optional.
    EXPECT_EQ(c.resolution.value_or(0), 64);
    // ASSERT leaves the test here if bounds is empty, because the next line dereferences it.
    ASSERT_TRUE(c.bounds);
    EXPECT_EQ(*c.bounds, (std::array<float, 6>{-1.5f, -1.0f, -0.5f, 1.5f, 1.0f, 0.5f}));
    EXPECT_EQ(c.iso, -0.25f);
    EXPECT_EQ(c.power.value_or(0), 7);
    EXPECT_EQ(c.iterations.value_or(0), 12);
    EXPECT_EQ(c.threads.value_or(0), 3);
    EXPECT_EQ(c.format.value_or(""), "ply");
    EXPECT_TRUE(c.quiet);
    EXPECT_EQ(c.output, "out.bin");
  }
}

TEST(MeshArgs, LimitsAreAccepted) {
  const mesh_command low = parse({"sphere", "--resolution", "1", "--threads", "1", "-o", "a.stl"});
  EXPECT_EQ(low.resolution.value_or(0), 1);
  EXPECT_EQ(low.threads.value_or(0), 1);
  // The literals pin the limits: changing max_resolution from 4096 or max_threads from 1024 fails
  // this test.
  const mesh_command high = parse({"sphere", "--resolution", "4096", "--threads", "1024", "-o", "a.stl"});
  EXPECT_EQ(high.resolution.value_or(0), zemcuda_mesh::max_resolution);
  EXPECT_EQ(high.threads.value_or(0), zemcuda_mesh::max_threads);
}

TEST(MeshArgs, LaterOptionWinsAndDashIsAPath) {
  // A lone dash must be taken as the field and as the value of -o, not as an option.
  const mesh_command c = parse({"-", "--iso", "1", "--iso", "2", "-o", "a.stl", "-o", "-"});
  EXPECT_EQ(c.field, "-");
  EXPECT_EQ(c.iso, 2.0f);
  EXPECT_EQ(c.output, "-");
}

TEST(MeshArgs, HelpWinsOverEverythingElse) {
  // The unknown option and the zero resolution come before --help, so parsing must not end in an
  // error at the first bad argument.
  EXPECT_TRUE(parse({"--no-such", "--resolution", "0", "--help"}).help);
  EXPECT_TRUE(parse({"-h"}).help);
}

}  // namespace
