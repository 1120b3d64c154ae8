#pragma once

// The block transfers' view of a thread behind gdbserver comms, as a MIPS thread gives it: the
// comms' description map, reply and transfers for one thread, and the thread's own register
// reads, which here go to the same comms by number.

#include "debug/comms/remote_comms.h"
#include "debug/threads/mips/regs/mips_stub_blocks.h"

namespace mips_regs_test {

class GdbStubSource : public mips_regs::MipsStubRegisterSource {
public:
    GdbStubSource(CGenericComms& comms, GDB_RSPComms& gdb, const STPID& thread)
        : comms_(comms), gdb_(gdb), thread_(thread) {}

    bool Describe(std::uint32_t number, targets::gdb_register_description& out) override;
    std::uint32_t ReplyLength() override;
    bool ReadBlock(std::uint32_t category, void* buffer, std::uint32_t size) override;
    bool WriteBlock(std::uint32_t category, const void* buffer, std::uint32_t size) override;
    std::vector<integer_variant> ReadRegisters(const std::vector<std::uint32_t>& numbers) override;
    void WriteRegisters(const std::vector<std::uint32_t>& numbers,
                        const std::vector<integer_variant>& values) override;
    bool ReadThreadRegister(std::uint32_t number, integer_variant& value) override;
    bool WriteThreadRegister(std::uint32_t number, const integer_variant& value) override;

private:
    CGenericComms& comms_;
    GDB_RSPComms& gdb_;
    STPID thread_;
};

} // namespace mips_regs_test
