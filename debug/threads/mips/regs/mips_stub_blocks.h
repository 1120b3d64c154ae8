#pragma once

// Whole register blocks of a MIPS thread debugged through a gdbserver. The gdbserver keeps its
// registers in a layout of its own (its all-registers reply, described register by register),
// so a block is gathered slot by slot in the thread's block order (MipsRegisterLayout), and
// written back by patching the slots into the gdbserver's reply.
//
// Slots hold their values in host byte order, as the comms answer registers by number. A
// register the gdbserver does not describe reads as the fill pattern (bytes 0xCD) and is not
// written; an FPU register it does not describe is reached through the MSA vector register that
// holds it.

#include "debug/threads/mips/regs/mips_register_list.h"
#include "foundation/numbers/integer_variant.h"
#include "targets/gdb_register_description.h"

#include <cstdint>
#include <vector>

namespace mips_regs {

// What the block transfers need of the thread and its gdbserver comms.
class MipsStubRegisterSource {
public:
    virtual ~MipsStubRegisterSource() = default;

    // The gdbserver's description of a register; false when it describes none.
    virtual bool Describe(std::uint32_t number, targets::gdb_register_description& out) = 0;
    // The length of the current all-registers reply; 0 when the gdbserver gave none.
    virtual std::uint32_t ReplyLength() = 0;
    // The comms' block read and write of a category (in the gdbserver's layout).
    virtual bool ReadBlock(std::uint32_t category, void* buffer, std::uint32_t size) = 0;
    virtual bool WriteBlock(std::uint32_t category, const void* buffer, std::uint32_t size) = 0;
    // The comms' register transfers by number; both throw std::runtime_error on failure.
    virtual std::vector<integer_variant>
    ReadRegisters(const std::vector<std::uint32_t>& numbers) = 0;
    virtual void WriteRegisters(const std::vector<std::uint32_t>& numbers,
                                const std::vector<integer_variant>& values) = 0;
    // A register through the thread itself; false when the thread cannot read or write it.
    virtual bool ReadThreadRegister(std::uint32_t number, integer_variant& value) = 0;
    virtual bool WriteThreadRegister(std::uint32_t number, const integer_variant& value) = 0;
};

// The byte a slot is filled with when its register cannot be read.
constexpr std::uint8_t kStubFillByte = 0xCD;

// Reads the category's block into buffer. False when the gdbserver gave no all-registers reply,
// when the comms' block read fails, for a category without a block, and when size cannot hold
// the whole block; the buffer is then left as it was.
bool ReadRegisterBlockViaStub(const MipsRegisterLayout& layout, MipsStubRegisterSource& source,
                              std::uint32_t category, void* buffer, std::uint32_t size);

// Writes the category's block from buffer: the gdbserver's reply is read, each slot is patched
// into it (in the gdbserver's byte order, bigEndian) and the reply is written back. False under
// the read's conditions and when the comms' write fails; nothing is written then.
bool WriteRegisterBlockViaStub(const MipsRegisterLayout& layout, MipsStubRegisterSource& source,
                               bool bigEndian, std::uint32_t category, const void* buffer,
                               std::uint32_t size);

} // namespace mips_regs
