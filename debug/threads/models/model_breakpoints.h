#pragma once

// The breakpoint objects the small thread models build.

#include "debug/breakpoints/breakpoint_gdb_server.h"
#include "debug/breakpoints/breakpoint_soft.h"
