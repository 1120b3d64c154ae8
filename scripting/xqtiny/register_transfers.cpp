/*
 * Carries register values between the trigger code and the probe. Plain reads and writes turn a
 * selection into a target id and an ABI and pass them with the ids to the shared helpers; the
 * checked forms first refuse hardware probes with old firmware, and the single-register forms wrap
 * a list of one. Trigger actions, guest support and break status are built on these as read,
 * change, write sequences, with Changed computing the new value. Bank and MaskOf translate between
 * trigger numbers, register ids and result bits.
 */
#include "scripting/xqtiny/register_transfers.h"

#include "foundation/text/strings.h"
#include "library/mips_breakpoint_values.h"
#include "protocol/client/tamsel_records.h"
#include "scripting/xqtiny/register_helpers.h"
#include "scripting/xqtiny/shared_utilities.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <vector>

namespace Scripting {

namespace {

// Takes the required version first and the current one second, both as text.
constexpr const char* upgrade_format = "Please upgrade your ZA-zez to version %s or above "
                                       "(current version is %s) to use hardware breakpoints";

// The oldest probe firmware that moves the hardware-breakpoint registers correctly.
const Nail::FirmwareVersion trigger_firmware_floor{5, 7, 0, 0, "", ""};

// Bit 23 of an ASID register: the trigger compares the guest id.
constexpr std::uint64_t guest_bit = 1u << 23;
// Bit 6 of a trigger control register.
constexpr std::uint64_t control_flag_bit = 1u << 6;
// The break status bits of the triggers.
constexpr std::uint64_t break_status_bits = 0x7FFF;

// Ids of consecutive triggers: Bank(753, 3) gives 753, 754 and 755, and a count of 0 gives an
// empty list. Position j in the list is trigger j, which MaskOf relies on.
std::vector<std::uint32_t> Bank(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        ids.push_back(first + i);
    }
    return ids;
}

// (value AND keep) OR set, at the width the value was read with (4 bytes for an empty one).
integer_variant Changed(const integer_variant& value, std::uint64_t keep, std::uint64_t set) {
    // A width above 8 bytes does not fit the 64-bit arithmetic below, so it falls back to 4 bytes
    // just as an empty value does.
    const std::uint32_t width = value.width() != 0 && value.width() <= 8 ? value.width() : 4;
    // Bits in set win over keep: 0x41 with keep ~0x40 and set 0x800000 becomes 0x800001.
    return integer_variant::from_bytes((value.to_uint64() & keep) | set, width, false);
}

// The keep mask for changes that set bits and clear none.
constexpr std::uint64_t all_bits = ~std::uint64_t{0};

// Bit j of the result tells whether values[j] has the given bit: 0x800000, 0, 0x800000 tested for
// bit 23 gives 5. Stopping at 16 values keeps a bank inside its half of the combined masks built
// below.
std::uint32_t MaskOf(const std::vector<integer_variant>& values, std::uint64_t bit) {
    std::uint32_t mask = 0;
    for (std::size_t j = 0; j < values.size() && j < 16; ++j) {
        if ((values[j].to_uint64() & bit) != 0) {
            mask |= 1u << j;
        }
    }
    return mask;
}

// The first test is a range over the probe kind codes, so it also covers any kind whose code lies
// between the two ends. Renumbering the kinds changes the answer.
bool ClearsBreakStatus(std::int32_t kind) {
    return (kind >= VrellSerialNum::Vrell && kind <= VrellSerialNum::ZaRedad) ||
           kind == VrellSerialNum::Quillbox || kind == VrellSerialNum::DarododOro ||
           kind == VrellSerialNum::BusBlaster;
}

} // namespace

// Values come back one per id and in id order; MaskOf and the callers that use at(n) depend on
// that.
std::vector<integer_variant> XQtinyImpl::ReadRegisters(const TargetSelection& selection,
                                                       const std::vector<std::uint32_t>& ids) {
    const std::shared_ptr<Nail::IDevice> probe = GetDevice(true);
    return ReadRegisterValues(ids, *probe, MakeTargetId(selection),
                              static_cast<std::uint32_t>(GetAbi(selection)));
}

// The firmware test runs on every call and comes before the register access, so a refused probe
// sees no read.
std::vector<integer_variant>
XQtinyImpl::ReadRegistersChecked(const TargetSelection& selection,
                                 const std::vector<std::uint32_t>& ids) {
    CheckTriggerFirmware();
    return ReadRegisters(selection, ids);
}

integer_variant XQtinyImpl::ReadRegister(const TargetSelection& selection, std::uint32_t id) {
    return ReadRegisters(selection, {id}).at(0);
}

integer_variant XQtinyImpl::ReadRegisterChecked(const TargetSelection& selection,
                                                std::uint32_t id) {
    return ReadRegistersChecked(selection, {id}).at(0);
}

void XQtinyImpl::WriteRegisters(const TargetSelection& selection,
                                const std::vector<std::uint32_t>& ids,
                                const std::vector<integer_variant>& values) {
    const std::shared_ptr<Nail::IDevice> probe = GetDevice(true);
    WriteRegisterValues(ids, values, *probe, MakeTargetId(selection),
                        static_cast<std::uint32_t>(GetAbi(selection)));
}

void XQtinyImpl::WriteRegistersChecked(const TargetSelection& selection,
                                       const std::vector<std::uint32_t>& ids,
                                       const std::vector<integer_variant>& values) {
    // Must stay ahead of the write: when it raises, the registers keep their values.
    CheckTriggerFirmware();
    WriteRegisters(selection, ids, values);
}

void XQtinyImpl::WriteRegister(const TargetSelection& selection, std::uint32_t id,
                               const integer_variant& value) {
    WriteRegisters(selection, {id}, {value});
}

// The register to change is the one that BreakpointActionUpdate names, which need not be
// actionRegister itself, so the read and the write both use change.register_index. Despite its
// name, clear_mask is applied as an AND mask: its one bits survive and its zero bits are cleared
// before set_bits go in.
void XQtinyImpl::SetTriggerAction(const TargetSelection& selection, std::uint32_t actionRegister,
                                  std::uint32_t trigger, std::uint32_t action) {
    const BreakpointActionChange change = BreakpointActionUpdate(actionRegister, trigger, action);
    const integer_variant value = ReadRegister(selection, change.register_index);
    WriteRegister(selection, change.register_index,
                  Changed(value, change.clear_mask, change.set_bits));
}

void XQtinyImpl::ClearTriggerAction(const TargetSelection& selection, std::uint32_t actionRegister,
                                    std::uint32_t trigger) {
    // Action 0 is passed just to obtain the register and the mask. The set bits are given as 0, so
    // the masked-out bits end up zero and the others keep their values.
    const BreakpointActionChange change = BreakpointActionUpdate(actionRegister, trigger, 0);
    const integer_variant value = ReadRegister(selection, change.register_index);
    WriteRegister(selection, change.register_index, Changed(value, change.clear_mask, 0));
}

void XQtinyImpl::CheckTriggerFirmware() {
    if (!IsHardwareProbe()) {
        return;
    }
    const Nail::FirmwareVersion current = GetDevice(false)->GetFirmwareVersion();
    const Nail::FirmwareVersion& floor = trigger_firmware_floor;
    if (Nail::FirmwareOlderThan(
            current, static_cast<std::int32_t>(floor.major), static_cast<std::int32_t>(floor.minor),
            static_cast<std::int32_t>(floor.build), static_cast<std::int32_t>(floor.revision))) {
        ThrowError(zel::format_text(upgrade_format, FirmwareVersionText(floor).c_str(),
                                    FirmwareVersionText(current).c_str()));
    }
}

// Finds out which triggers can compare a guest id by setting the guest bit in their ASID registers
// and seeing where it reads back as set. Instruction triggers fill bits 0 to 15 and data triggers
// bits 16 to 31: instruction triggers 0 and 1 plus data trigger 0 give 0x00010003.
std::uint32_t
XQtinyImpl::ProbeGuestCapableTriggers(const TargetSelection& selection,
                                      const std::pair<std::uint32_t, std::uint32_t>& counts) {
    auto probeBank = [&](std::uint32_t first, std::uint32_t count) -> std::uint32_t {
        // An absent bank costs no probe access, not even the firmware test.
        if (count == 0) {
            return 0;
        }
        // The saved values must be read before the marked ones are written, since they are what
        // both restore paths put back.
        const std::vector<std::uint32_t> ids = Bank(first, count);
        const std::vector<integer_variant> saved = ReadRegistersChecked(selection, ids);
        std::vector<integer_variant> marked;
        for (const integer_variant& value : saved) {
            marked.push_back(Changed(value, all_bits, guest_bit));
        }
        std::vector<integer_variant> readBack;
        try {
            WriteRegistersChecked(selection, ids, marked);
            readBack = ReadRegistersChecked(selection, ids);
        } catch (...) {
            // The triggers must not keep the marked values; the first failure is the one the
            // caller hears of.
            try {
                WriteRegistersChecked(selection, ids, saved);
            } catch (...) {
            }
            throw;
        }
        // On success the restore stands outside the try block, so its own failure reaches the
        // caller directly. The mask comes from readBack and is not affected by it.
        WriteRegistersChecked(selection, ids, saved);
        return MaskOf(readBack, guest_bit);
    };
    const std::uint32_t instruction = probeBank(tiny_register::ejtag_ibasid0, counts.first);
    const std::uint32_t data = probeBank(tiny_register::ejtag_dbasid0, counts.second);
    return instruction | (data << 16);
}

// Same layout as the guest mask, but made from bit 6 of the control registers and without writing
// anything: a flag on instruction trigger 1 and data trigger 0 gives 0x00010002.
std::uint32_t
XQtinyImpl::ReadTriggerFlagMask(const TargetSelection& selection,
                                const std::pair<std::uint32_t, std::uint32_t>& counts) {
    auto bankMask = [&](std::uint32_t first, std::uint32_t count) -> std::uint32_t {
        return count == 0
                   ? 0
                   : MaskOf(ReadRegistersChecked(selection, Bank(first, count)), control_flag_bit);
    };
    return bankMask(tiny_register::ejtag_ibc0, counts.first) |
           (bankMask(tiny_register::ejtag_dbc0, counts.second) << 16);
}

bool XQtinyImpl::TriggerHit(const TargetSelection& selection, std::uint32_t trigger,
                            std::uint32_t kind) {
    // Kind 1 selects the instruction status; any other kind is taken as data.
    const std::uint32_t status = kind == 1 ? tiny_register::ejtag_ibs : tiny_register::ejtag_dbs;
    // The range test comes first because shifting a 64-bit value by 64 or more is undefined; it
    // also skips the register read. A status of 4 reports a hit for trigger 2 alone.
    return trigger < 64 &&
           ((ReadRegisterChecked(selection, status).to_uint64() >> trigger) & 1) != 0;
}

// Does nothing on probe kinds outside ClearsBreakStatus, so callers need not test the kind.
void XQtinyImpl::ClearBreakStatus(const TargetSelection& selection) {
    if (!ClearsBreakStatus(identifier.type)) {
        return;
    }
    const std::vector<std::uint32_t> ids = {tiny_register::ejtag_ibs, tiny_register::ejtag_dbs};
    const std::vector<integer_variant> values = ReadRegistersChecked(selection, ids);
    // Order matters: at(0) belongs to the instruction status and at(1) to the data status, as in
    // ids. The low 15 bits are cleared and the rest written back, so 0x02000005 becomes
    // 0x02000000.
    WriteRegistersChecked(selection, ids,
                          {Changed(values.at(0), ~break_status_bits, 0),
                           Changed(values.at(1), ~break_status_bits, 0)});
}

} // namespace Scripting
