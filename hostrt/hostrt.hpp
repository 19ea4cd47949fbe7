#ifndef ZEMCU_HOSTRT_HPP
#define ZEMCU_HOSTRT_HPP

// The CPU stand-in for the GPU runtime, used by the host backend.

#include "hostrt_api.hpp"
#include "hostrt_control.hpp"
#include "hostrt_launch.hpp"
#include "hostrt_types.hpp"

#endif
