#ifndef ZEMCUFRACLS_MARCHINGTETS_CUH
#define ZEMCUFRACLS_MARCHINGTETS_CUH

// The mesher's outer layer: its parameter record, the whole-domain drivers and their
// workers and kernels (entry points with fixed signatures that do nothing yet; the work
// is done by the cell operations of mtcube), and the test that the program runs.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "../linalg/cuvec3f.cuh"
#include "zemcufracls_bagoftriangles.cuh"

namespace zemcuda::fractallevelset {

// Parameters of a meshing run, passed to kernels by value. Nothing reads the scalars
// yet; a default record has zero corners and zero scalars.
struct marchingtet_pars {
  cuvec3f lower;
  cuvec3f upper;
  std::int32_t ipar0 = 0;
  std::int32_t ipar1 = 0;
  std::int32_t ipar2 = 0;
  std::int32_t ipar3 = 0;
  float fpar0 = 0.0f;
  float fpar1 = 0.0f;

  ZEMCU_HOSTDEVICE marchingtet_pars() {}
};

void marchingtets_gpu(marchingtet_pars pars, bagoftriangles* bag);
void marchingtets_cpu(marchingtet_pars pars, bagoftriangles* bag, std::int32_t nthreads);
void marchingtets_cpu_tricount(std::int32_t first, std::int32_t last, marchingtet_pars pars, std::int32_t* out);
void marchingtets_cpu_meshfill(std::int32_t first, std::int32_t last, marchingtet_pars pars, float* out);
void marchingtets_cpu_areacount(std::int32_t first, std::int32_t last, marchingtet_pars pars, float* out);

ZEMCU_KERNEL void marchingtets_gpu_tricount(marchingtet_pars pars, std::int32_t* out);
ZEMCU_KERNEL void marchingtets_gpu_meshfill(marchingtet_pars pars, float* out);
ZEMCU_KERNEL void marchingtets_gpu_areacount(marchingtet_pars pars, float* out);

// Sets up the parameters of the standard run (the box from -1.2 to 1.2, ipar0..2 = 5,
// ipar3 = 64, fpar0 = 2, fpar1 = 10) and an empty bag. Prints nothing, writes no file.
void test_marchingtets();

}  // namespace zemcuda::fractallevelset

#endif
