#include "debug/memory/memory_type_info.h"

const MemoryTypeInfo& MemoryTypeInfo::Default() {
    static const MemoryTypeInfo ram;
    return ram;
}
