#include "debug/breakpoints/quv_hardware_breakpoints.h"

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "library/message_catalogue.h"

#include <cstring>

namespace {

// The stop cause of a stop on an instruction-address comparator.
constexpr int kComparatorStop = 11;

// The target's record of taken comparators; null for a thread that belongs to no target, which
// has no block to share and so takes no comparator.
std::uint32_t* ComparatorsInUse(CGenericThread& thread) {
    return thread.target() != nullptr ? &thread.target()->ComparatorsInUse() : nullptr;
}

} // namespace

CBreakpointQUVComparators::CBreakpointQUVComparators(CGenericThread& thread,
                                                     std::uint32_t comparators)
    : CBreakpoint(&thread), count_(comparators) {}

CBreakpointQUVComparators::~CBreakpointQUVComparators() {
    try {
        SuppressIfActive();
    } catch (const std::exception&) {
        // A destructor cannot report; the comparator may stay programmed.
    }
}

std::uint32_t CBreakpointQUVComparators::WordOf(std::uint32_t mask) const {
    for (std::uint32_t word = 0; word < count_; ++word) {
        if (mask == (1u << word)) {
            return word;
        }
    }
    return count_;
}

bool CBreakpointQUVComparators::ReadBlock(CGenericThread& thread, Block& block) {
    std::array<std::uint8_t, kMostComparators * 4> bytes{};
    if (!thread.ReadRegisterBlock(kComparatorRegister, bytes.data(), count_ * 4)) {
        return false;
    }
    block.fill(0);
    std::memcpy(block.data(), bytes.data(), count_ * 4);
    return true;
}

bool CBreakpointQUVComparators::WriteBlock(CGenericThread& thread, const Block& block) {
    std::array<std::uint8_t, kMostComparators * 4> bytes{};
    std::memcpy(bytes.data(), block.data(), count_ * 4);
    return thread.WriteRegisterBlock(kComparatorRegister, bytes.data(), count_ * 4);
}

bool CBreakpointQUVComparators::Configure(CGenericThread& thread, const CBreakpointRequest& request,
                                          bool) {
    image_.fill(0);
    // A comparator programmed for the previous request must not stay armed, whatever the new
    // request is.
    const bool suppressed = Suppress(thread);
    ApplyRequest(thread, request);
    if (GetRequestRef().type != breakpoint_types::kCode) {
        return false;
    }
    image_[0] = static_cast<std::uint32_t>(GetRequestRef().address.value) | kComparatorEnabled;
    return suppressed && Activate(thread);
}

bool CBreakpointQUVComparators::WasHit(CGenericThread& thread, int stopCause) {
    if (stopCause != kComparatorStop || !IsActive()) {
        return false;
    }
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc) || !(pc == GetRequestRef().address)) {
        return false;
    }
    Block block{};
    {
        ThreadConnection connection(thread, false);
        if (!connection.IsConnected() || !ReadBlock(thread, block)) {
            return false;
        }
    }
    // The word is what this breakpoint programmed, enable bit and byte order included: a
    // comparator holding the address without its enable bit is not armed and cannot have
    // stopped the core.
    const std::uint32_t programmed = Swap32(image_[0]);
    for (std::uint32_t word = 0; word < count_; ++word) {
        if ((taken_ == 0 || taken_ == (1u << word)) && block[word] == programmed) {
            return true;
        }
    }
    return false;
}

bool CBreakpointQUVComparators::InstallOnTarget(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        return false;
    }
    std::uint32_t* inUse = ComparatorsInUse(thread);
    if (inUse == nullptr) {
        return false;
    }
    Block block{};
    if (!ReadBlock(thread, block)) {
        return false;
    }
    // A comparator this breakpoint already holds is programmed again rather than a second one
    // taken, which nothing would ever free.
    std::uint32_t word = WordOf(taken_);
    if (word == count_) {
        taken_ = 0;
        for (word = 0; word < count_ && (*inUse & (1u << word)) != 0; ++word) {
        }
    }
    if (word == count_) {
        SetLastError(FormatMessage2(Messages[msg::kBreakResourcesInUse],
                                    GetRequestRef().location_expression,
                                    Messages[msg::kUbc].str()));
        return false;
    }
    block[word] = Swap32(image_[0]);
    if (!WriteBlock(thread, block)) {
        return false;
    }
    *inUse |= 1u << word;
    taken_ = 1u << word;
    return true;
}

bool CBreakpointQUVComparators::RemoveFromTarget(CGenericThread& thread, bool) {
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        return false;
    }
    Block block{};
    if (!ReadBlock(thread, block)) {
        return false;
    }
    const std::uint32_t word = WordOf(taken_);
    if (word == count_) {
        return false;
    }
    block[word] = 0;
    if (!WriteBlock(thread, block)) {
        return false;
    }
    if (std::uint32_t* inUse = ComparatorsInUse(thread)) {
        *inUse &= ~taken_;
    }
    taken_ = 0;
    return true;
}
