#include "debug/targets/target_disassembly.h"
#include "debug/threads/generic_thread.h"

#include <cstring>
#include <stdexcept>

std::shared_ptr<CGenericDisassembler> CGenericThread::CreateDisassembler() {
    return std::make_shared<Dummy_Dis>(*this, 4);
}

CGenericDisassembler& CGenericThread::GetDisassembler() {
    // A thread that uses its parent's breakpoints decodes with its parent's front end too.
    CGenericThread& owner = GetBreakpointThread();
    if (&owner != this) {
        return owner.GetDisassembler();
    }
    if (!disassembler_) {
        try {
            disassembler_ = CreateDisassembler();
        } catch (const std::runtime_error&) {
            disassembler_.reset();
        }
        if (!disassembler_) {
            disassembler_ = CGenericThread::CreateDisassembler();
        }
    }
    return *disassembler_;
}

bool CGenericThread::DisassembleInstruction(const DisassemblyRequest& request,
                                            DisassemblyResult& result) {
    // A request without bytes is refused as one too short for the longest instruction is: the
    // front ends read its units without looking again.
    if (request.buffer == nullptr ||
        std::uint64_t(request.length) < std::uint64_t(GetMaxInstrSize()) + request.offset) {
        return false;
    }
    result.Reset();
    CGenericDisassembler& disassembler = GetDisassembler();
    if (request.isaMode != 0 && (request.isaMode & disassembler.GetSupportedIsaModes()) == 0) {
        throw std::runtime_error(disassembly_texts::kIsaNotSupported);
    }
    return disassembler.Disassemble(request, result);
}

bool CGenericThread::DecodeInstructionBytes(std::uint32_t count, void* destination,
                                            const void* source, bool allowSwap) {
    const bool reverse = allowSwap && description_.threadWord != 0;
    switch (count) {
    case 1:
    case 2:
    case 4:
    case 8:
        CopyInTargetOrder(count, destination, source, allowSwap);
        return true;
    case 12:
    case 16:
        for (std::uint32_t at = 0; at < count; at += 4) {
            CopyInTargetOrder(4, static_cast<std::uint8_t*>(destination) + at,
                              static_cast<const std::uint8_t*>(source) + at, allowSwap);
        }
        return true;
    case 3:
    case 6:
        std::memmove(destination, source, count);
        return !reverse;
    default:
        return false;
    }
}

bool CGenericThread::EncodeInstructionBytes(std::uint32_t width, std::uint32_t wordOrder,
                                            void* destination, const integer_variant& value,
                                            bool allowSwap) {
    if (width != 1 && width != 2 && width != 4 && width != 8 && width != 16) {
        return false;
    }
    StoreValueInTargetOrder(value, width, allowSwap && description_.threadWord != 0, wordOrder,
                            destination);
    return true;
}

MemoryAccessResults CGenericThread::ReadMemoryTranslated(const TargetAddress& address,
                                                         std::uint64_t count, void* buffer,
                                                         const MemoryAccessOptions& request) {
    return GetTranslatedMemory()->Read(request.memoryType, address, count, buffer,
                                       request.modeFlags, 0, request.width);
}

MemoryTypeDescription CGenericThread::MemoryTypeInfoFor(std::uint32_t memoryType) {
    return GetMemoryTypeDescription(memoryType);
}

bool CGenericThread::HasMemoryRegion(std::uint32_t region) {
    return HasMemoryType(region);
}
