// The probe comms' register blocks of MIPS cores: a block is moved as one register list request
// in the block's slot order, so a thread reads or writes its general registers in one round
// trip. Each slot holds its register's value in host byte order, at the width the probe gives
// it, zero-extended to the slot when the register is narrower.
//
// The register contexts of Jov and Korva cores are moved as the probe's raw context blocks: the
// thread's buffers hold a context in the probe's own layout, and the size of a context depends on
// the core's version and configuration, which only the thread knows.

#include "debug/comms/nail/nail_comms.h"
#include "debug/comms/nail/nail_comms_access.h"
#include "debug/threads/thread_registers.h"
#include "foundation/text/strings.h"
#include "library/processor_type_codes.h"
#include "targets/mips_register_blocks.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// The thread classes the factory makes for these codes hold 4- and 8-byte general slots.
constexpr std::uint32_t kMips32ThreadType = 0x2000;
constexpr std::uint32_t kMips64ThreadType = 0x2001;

const char* const kShortRegisterReply = "The probe answered %u registers of the %u asked for";
const char* const kShortContextReply = "The probe answered %u bytes of the %u of context %u";

constexpr std::uint32_t kJovThreadType = 0x1800;
// The processor family of the Korva cores (bits 8-15 of the type code 0x10 to 0x13).
constexpr std::uint32_t kKorvaFamily = 3;
// The probe's numbers of the Jov contexts: general, hardware breakpoints, static configuration
// and call stack; and of the Korva contexts: general, floating point, break controller, DSP
// accumulators, control, further DSP registers and trace.
constexpr std::uint32_t kJovContexts[] = {0, 2, 10, 11};
constexpr std::uint32_t kKorvaContexts[] = {0, 1, 2, 5, 8, 9, 12};

// The cores whose contexts move whole, with the register-table scheme of their requests.
enum class ContextCore { none, jov, korva };

// The probe's context number of a register-context class of the core, or none for a class the
// core has not (class 0 is the general context).
std::optional<std::uint32_t> ContextNumber(ContextCore core, std::uint32_t category) {
    if (category == 0) {
        return 0;
    }
    int number = -1;
    try {
        number = RegisterClassOfType(category);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    const auto listed = [number](const auto& contexts) -> std::optional<std::uint32_t> {
        for (const std::uint32_t context : contexts) {
            if (static_cast<int>(context) == number) {
                return context;
            }
        }
        return std::nullopt;
    };
    return core == ContextCore::jov ? listed(kJovContexts) : listed(kKorvaContexts);
}

ContextCore ContextCoreOf(CNailComms& comms, const STPID& target) {
    try {
        const std::uint32_t type = comms.GetThreadRecord(target).core->processorType;
        if (type == kJovThreadType) {
            return ContextCore::jov;
        }
        return ProcessorFamilyOf(type) == kKorvaFamily ? ContextCore::korva : ContextCore::none;
    } catch (const std::exception&) {
        return ContextCore::none;
    }
}

// Runs the move of a context over the thread's device with the register-table scheme of the
// core; false when the class is not a context of the core, the buffer is absent or the probe
// refused it.
template <class Move>
bool NailMoveContext(CNailComms& comms, const STPID& target, ContextCore core,
                     std::uint32_t category, const void* buffer, std::uint32_t size,
                     const Move& move) {
    bool moved = false;
    const bool answered = nail_access::FalseOnFailure(comms, [&] {
        comms.ValidateSession(target);
        CNailComms::ThreadRecord& thread = comms.GetThreadRecord(target);
        const std::optional<std::uint32_t> context = ContextNumber(core, category);
        if (!context || buffer == nullptr || size == 0 || size > 0xFFFFu) {
            return;
        }
        move(*comms.GetDevice(nail_access::ProbeOf(*thread.core)),
             nail_access::ThreadSelector(thread), *context,
             nail_access::FirstAbiOfFamily(thread.core->family));
        moved = true;
    });
    return answered && moved;
}

// The slots of the block a request means, or none when it moves no block: a core that is not a
// MIPS processor, a category without a block, a buffer that cannot hold the whole block.
std::vector<targets::mips::block_slot> NailBlockSlots(const CNailComms::CoreInfo& core,
                                                      std::uint32_t category, const void* buffer,
                                                      std::uint32_t size) {
    std::uint32_t width = 0;
    if (core.processorType == kMips32ThreadType) {
        width = 4;
    } else if (core.processorType == kMips64ThreadType) {
        width = 8;
    }
    if (width == 0 || buffer == nullptr) {
        return {};
    }
    // The thread sizes its FPU context for the form its configuration uses.
    std::vector<targets::mips::block_slot> slots =
        targets::mips::block_slots(category, width, size >= targets::mips::kFpu64BlockSize);
    if (targets::mips::block_size(slots) > size) {
        slots.clear();
    }
    return slots;
}

std::vector<std::uint32_t> NailBlockNumbers(const std::vector<targets::mips::block_slot>& slots) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(slots.size());
    for (const targets::mips::block_slot& slot : slots) {
        numbers.push_back(slot.number);
    }
    return numbers;
}

// Runs the move of a block over the thread's device with the block's slots; false when the
// request moves no block or the probe refused it.
template <class Move>
bool NailMoveBlock(CNailComms& comms, const STPID& target, std::uint32_t category,
                   const void* buffer, std::uint32_t size, const Move& move) {
    bool moved = false;
    const bool answered = nail_access::FalseOnFailure(comms, [&] {
        comms.ValidateSession(target);
        CNailComms::ThreadRecord& thread = comms.GetThreadRecord(target);
        const std::vector<targets::mips::block_slot> slots =
            NailBlockSlots(*thread.core, category, buffer, size);
        if (slots.empty()) {
            return;
        }
        move(*comms.GetDevice(nail_access::ProbeOf(*thread.core)),
             nail_access::ThreadSelector(thread),
             nail_access::FirstAbiOfFamily(thread.core->family), slots);
        moved = true;
    });
    return answered && moved;
}

} // namespace

bool CNailComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                    std::uint32_t size) {
    const ContextCore core = ContextCoreOf(*this, target);
    if (core != ContextCore::none) {
        return NailMoveContext(
            *this, target, core, type, buffer, size,
            [&](Nail::IDevice& device, const Nail::TargetSelector& selector, std::uint32_t context,
                std::uint32_t abi) {
                const Nail::MessageBuffer data = device.ReadContext(selector, context, size, abi);
                // A short block is refused whole: the caller's buffer keeps what it held.
                if (data.size() < 0 || static_cast<std::uint32_t>(data.size()) < size) {
                    throw std::runtime_error(zel::format_text(
                        kShortContextReply, static_cast<unsigned>(std::max(0, data.size())),
                        static_cast<unsigned>(size), static_cast<unsigned>(context)));
                }
                std::memcpy(buffer, data.data(), size);
            });
    }
    return NailMoveBlock(
        *this, target, type, buffer, size,
        [&](Nail::IDevice& device, const Nail::TargetSelector& selector, std::uint32_t abi,
            const std::vector<targets::mips::block_slot>& slots) {
            const std::vector<integer_variant> values =
                device.ReadRegistersByIndex(selector, NailBlockNumbers(slots), abi);
            if (values.size() != slots.size()) {
                throw std::runtime_error(zel::format_text(kShortRegisterReply,
                                                          static_cast<unsigned>(values.size()),
                                                          static_cast<unsigned>(slots.size())));
            }
            // Filled whole before the caller's buffer is touched, so a failure leaves it as it
            // was.
            std::vector<std::uint8_t> block(targets::mips::block_size(slots));
            std::size_t offset = 0;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                values[i].to_bytes(block.data() + offset, slots[i].size);
                offset += slots[i].size;
            }
            std::memcpy(buffer, block.data(), block.size());
        });
}

bool CNailComms::WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                                     std::uint32_t size) {
    bool written = false;
    const ContextCore core = ContextCoreOf(*this, target);
    if (core != ContextCore::none) {
        written = NailMoveContext(
            *this, target, core, type, buffer, size,
            [&](Nail::IDevice& device, const Nail::TargetSelector& selector, std::uint32_t context,
                std::uint32_t abi) {
                device.WriteContext(
                    selector, context,
                    Nail::MessageBuffer::CopyOf(static_cast<const std::uint8_t*>(buffer), size),
                    abi);
            });
    } else {
        written = NailMoveBlock(
            *this, target, type, buffer, size,
            [&](Nail::IDevice& device, const Nail::TargetSelector& selector, std::uint32_t abi,
                const std::vector<targets::mips::block_slot>& slots) {
                std::vector<integer_variant> values;
                values.reserve(slots.size());
                const auto* bytes = static_cast<const std::uint8_t*>(buffer);
                for (const targets::mips::block_slot& slot : slots) {
                    values.push_back(integer_variant::from_bytes(bytes, slot.size, false));
                    bytes += slot.size;
                }
                device.WriteRegistersByIndex(selector, NailBlockNumbers(slots), values, abi);
            });
    }
    if (written) {
        nail_access::FalseOnFailure(
            *this, [&] { ForgetStatusAfterRegisterWrite(GetThreadRecord(target)); });
    }
    return written;
}
