#include "debug/threads/models/model_support.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_registers.h"

namespace thread_models {

RegisterSpecification Register(std::uint32_t number) {
    RegisterSpecification reg;
    reg.number = number;
    reg.flags = 0;
    reg.instance = CGenericThread::kNoRegister;
    return reg;
}

RegisterSpecification NoRegister() {
    return Register(ThreadRegisterEntry::kNoNumber);
}

MemoryTypeMap RamMemoryTypes(std::uint32_t valueWord) {
    // A new record is type 0, "Ram".
    MemoryTypeInfo ram;
    ram.defaultAccess = static_cast<std::int32_t>(valueWord);
    MemoryTypeMap types;
    types[0] = ram;
    return types;
}

MemoryTypeDescription RamRegionInfo(std::uint32_t memoryType) {
    if (memoryType != 0) {
        return MemoryTypeDescription();
    }
    MemoryTypeDescription details;
    details.unit = 1;
    details.sharedMapType = MemoryTypeDescription::kOwnMap;
    details.width = 8;
    details.flags = 0;
    return details;
}

} // namespace thread_models
