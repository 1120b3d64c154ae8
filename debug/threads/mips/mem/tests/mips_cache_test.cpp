#include "debug/threads/mips/mem/mips_memory_map.h"
#include <gtest/gtest.h>
TEST(MipsMemoryMapPlaceholder, Builds) {}
