#include "zemcufracls_marchingtets.cuh"

namespace zemcuda::fractallevelset {

void marchingtets_gpu(marchingtet_pars, bagoftriangles*) {}
void marchingtets_cpu(marchingtet_pars, bagoftriangles*, std::int32_t) {}
void marchingtets_cpu_tricount(std::int32_t, std::int32_t, marchingtet_pars, std::int32_t*) {}
void marchingtets_cpu_meshfill(std::int32_t, std::int32_t, marchingtet_pars, float*) {}
void marchingtets_cpu_areacount(std::int32_t, std::int32_t, marchingtet_pars, float*) {}

ZEMCU_KERNEL void marchingtets_gpu_tricount(marchingtet_pars, std::int32_t*) {}
ZEMCU_KERNEL void marchingtets_gpu_meshfill(marchingtet_pars, float*) {}
ZEMCU_KERNEL void marchingtets_gpu_areacount(marchingtet_pars, float*) {}

void test_marchingtets() {
  bagoftriangles bag;
  marchingtet_pars pars;
  pars.lower = cuvec3f(-1.2f, -1.2f, -1.2f);
  pars.upper = cuvec3f(1.2f, 1.2f, 1.2f);
  pars.ipar0 = 5;
  pars.ipar1 = 5;
  pars.ipar2 = 5;
  pars.ipar3 = 64;
  pars.fpar0 = 2.0f;
  pars.fpar1 = 10.0f;
}

}  // namespace zemcuda::fractallevelset
