#include "cores/framework/core.h"

core::~core() = default;
