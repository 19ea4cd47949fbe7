#ifndef ZEMCU_CONSTANTS_CUH
#define ZEMCU_CONSTANTS_CUH

// Library-wide constants. Namespace-scope constexpr scalars have internal linkage, so
// every translation unit has its own copy, and device code reads them by name.

#include <cstdint>

namespace zemcuda {

constexpr std::int32_t zemcu_defnblocks = 256;   // default number of blocks of a launch
constexpr std::int32_t zemcu_defnthreads = 512;  // default threads per block
constexpr std::int32_t zemcu_defcputhreads = 8;  // default, and largest, CPU worker count

// Status codes: operations that report a status return one of these, or a further
// negative code that names the step that failed.
constexpr std::int32_t zemcu_success = 1;
constexpr std::int32_t zemcu_meh = 0;  // neither success nor failure
constexpr std::int32_t zemcu_failure = -1;

constexpr double nan = __builtin_nan("");       // 0x7FF8000000000000
constexpr float fnan = __builtin_nanf("");      // 0x7FC00000
constexpr double inf = __builtin_huge_val();    // 0x7FF0000000000000
constexpr float finf = __builtin_huge_valf();   // 0x7F800000
// One unit in the last place above the double nearest to pi (0x400921FB54442D18):
// every module and the device use this value.
constexpr double pi = 0x1.921fb54442d19p+1;     // 0x400921FB54442D19
constexpr float pif = 0x1.921fb6p+1f;           // 0x40490FDB, the float nearest to pi

}  // namespace zemcuda

#endif
