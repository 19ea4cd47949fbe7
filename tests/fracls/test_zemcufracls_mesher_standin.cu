// The whole-grid mesher on the stand-in: the same bits for every number of workers, and
// every injected device fault leaving an empty mesh and no device memory behind.

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "hostrt/hostrt_control.hpp"
#include "mesher_test_support.cuh"
#include "recording_sink.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::testing::same_mesh;
using zemcuda::testing::stale_mesh;

// One result bit for bit: host path, kernel path, and kernels on 1, 2 and 3 workers;
// functions and volumes; odd box shapes so that rows and slabs split unevenly.
TEST(Mesher, SameBitsOnEveryPathAndThreadCount) {
  const zemcuda::testing::uneven_torus c;
  for (int workers : {0, 1, 2, 3}) {
    zemcuda::hostrt::set_worker_limit(workers);
    EXPECT_TRUE(c.kernels_agree_with_host()) << workers << " workers";
  }
  zemcuda::hostrt::set_worker_limit(0);
}

// Every device allocation and every copy of a run failing in turn: a negative status,
// an empty mesh and no device memory left, then a clean run again. Into a mesh or a
// sink; the runs allocate only their per-chunk counts on the device, their rows and
// output being host memory.
TEST(Mesher, EveryFaultLeavesNothingBehind) {
  namespace rt = zemcuda::hostrt;
  const sphere_field f;
  const mesh_grid g = default_grid(f, 6);
  std::vector<float> corners(7 * 7 * 7);
  for (std::size_t q = 0; q < corners.size(); ++q)
    corners[q] = f(cuvec3f(-1.0f + float(q % 7) / 3.0f, -1.0f + float(q / 7 % 7) / 3.0f, -1.0f + float(q / 49) / 3.0f));
  indexed_mesh reference;
  ASSERT_EQ(mesh_function(f, g, reference), mesh_ok);
  struct fault {
    const char* name;
    void (*inject)(int);
    int status;
    int least_into_mesh, least_into_sink;  // the positions a run has at least
  };
  const fault faults[] = {{"malloc", rt::fail_nth_malloc, mesh_out_of_memory, 2, 2},
                          {"memcpy", rt::fail_nth_memcpy, mesh_device_error, 4, 4}};
  // The public entry points (one slab), and slabs of one layer each, whose output
  // buffers grow from slab to slab.
  const zemcuda::testing::sampled_grid samples = zemcuda::testing::samples_of(corners, g);
  mesh_options one_layer;
  one_layer.slab_columns = 49;
  for (int run = 0; run < 8; ++run)
    for (const fault& x : faults) {
      const bool volume = run % 2 == 1, into_sink = run >= 4;
      const mesh_options o = run % 4 < 2 ? mesh_options{} : one_layer;
      int positions = 0;
      for (int k = 1; k < 10000; ++k) {
        const std::size_t live = rt::device_memory().live_allocations;
        x.inject(k);
        indexed_mesh m = stale_mesh();
        zemcuda::fractallevelset::testing::recording_sink sink;
        const int status = into_sink ? (volume ? mesh_volume(samples.view, samples.placement, sink, o)
                                               : mesh_function(f, g, sink, o))
                                     : (volume ? mesh_volume(samples.view, samples.placement, m, o)
                                               : mesh_function(f, g, m, o));
        rt::clear_faults();
        EXPECT_EQ(rt::device_memory().live_allocations, live) << x.name << " " << run << " " << k;
        if (status == mesh_ok) break;  // k is beyond the run's last call
        ++positions;
        EXPECT_EQ(status, x.status) << x.name << " " << run << " " << k;
        if (!into_sink) EXPECT_TRUE(m.vertices.empty() && m.triangles.empty()) << x.name << " " << run << " " << k;
      }
      EXPECT_GE(positions, into_sink ? x.least_into_sink : x.least_into_mesh) << x.name << " " << run;
      indexed_mesh after;
      ASSERT_EQ(mesh_function(f, g, after), mesh_ok);
      EXPECT_TRUE(same_mesh(after, reference));
    }
}

}  // namespace

namespace {

// Refuses the piece after `accepted` of them, or throws std::bad_alloc there.
struct failing_sink final : zemcuda::fractallevelset::mesh_sink {
  int accepted = 0, taken = 0;
  bool throws = false;
  bool take(const zemcuda::fractallevelset::mesh_piece&) override {
    if (taken++ < accepted) return true;
    if (throws) throw std::bad_alloc();
    return false;
  }
};

// A sink that refuses, or runs out of memory, at any piece of a run in many slabs ends it
// with mesh_output_failed, or mesh_out_of_memory, and no device memory left behind,
// whichever thread took the piece.
TEST(Mesher, AFailingSinkLeavesNothingAllocated) {
  namespace rt = zemcuda::hostrt;
  const zemcuda::fractallevelset::sphere_field f;
  const zemcuda::fractallevelset::mesh_grid g = zemcuda::fractallevelset::default_grid(f, 8);
  zemcuda::fractallevelset::mesh_options o;
  o.slab_columns = 81;
  for (bool throws : {false, true})
    for (int accepted = 0; accepted < 9; ++accepted) {
      const std::size_t live = rt::device_memory().live_allocations;
      failing_sink sink;
      sink.accepted = accepted, sink.throws = throws;
      EXPECT_EQ(zemcuda::fractallevelset::mesh_function(f, g, sink, o),
                throws ? zemcuda::fractallevelset::mesh_out_of_memory : zemcuda::fractallevelset::mesh_output_failed)
          << throws << " " << accepted;
      EXPECT_EQ(sink.taken, accepted + 1);
      EXPECT_EQ(rt::device_memory().live_allocations, live) << throws << " " << accepted;
    }
}

}  // namespace
