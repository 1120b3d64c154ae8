#pragma once

// Core creation lives with the SoC handler, which also creates cores during autodetection.
#include "cores/soc/core_creation.h"
