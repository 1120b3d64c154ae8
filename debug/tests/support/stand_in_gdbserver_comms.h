#pragma once

// The gdbserver comms of the tests: the remote comms of a target reached through a gdbserver,
// without the GDB remote protocol behind it. It reports the processor type it was given and
// reads the byte order from the connection's "endian" option as the real kind does.
//
// Once given a register description it also models the gdbserver's registers: the
// all-registers reply (one image of bytes in the gdbserver's byte order, as a "g" packet
// carries it), the description of each register in it, and registers served one at a time
// beyond the reply. Block transfers move the reply image, transfers by number decode and encode
// single registers of the same image, so every path reads what the others wrote.

#include "debug/comms/remote_comms.h"
#include "targets/gdb_register_description.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace xq_test {

class GdbServerComms : public RemoteComms, public GDB_RSPComms {
public:
    // The processor type a gdbserver reports unless a test sets another.
    static constexpr std::uint32_t kDefaultProcessorType = 0xfe00;

    // A register as a target description lists it: the thread's register number, its type and
    // its width.
    struct DescribedRegister {
        std::uint32_t number;
        std::string type;
        std::uint32_t bitSize;
    };

    GdbServerComms(zel::logger& logger, CommsNotifier notify);

    std::uint32_t processorType = kDefaultProcessorType;
    // The identifiers ProcessorTypeFor was asked about.
    std::vector<VrellSerialNum> asked;

    std::uint32_t ProcessorTypeFor(const VrellSerialNum& probe, ScanDeviceUI& ui) override;
    // Big-endian unless the option "endian" is "little".
    std::uint32_t IsBigEndian(const Nail::OptionMap& options) override;
    // Another stand-in with the same processor type and register model.
    CommsPtr CopySharingConnection() override;

    // The register model. inReply are laid out one after another in the reply, numbered by the
    // gdbserver in that order; apart follow them in the gdbserver's numbering but lie beyond the
    // reply. All values start at zero.
    void DescribeRegisters(const std::vector<DescribedRegister>& inReply,
                           const std::vector<DescribedRegister>& apart = {});
    // A register model as a gdbserver's description may give it, offsets and widths as they
    // come: registers whose bytes do not lie inside the reply are served one at a time.
    void DescribeRegisters(const std::map<std::uint32_t, targets::gdb_register_description>& map,
                           const std::vector<std::uint8_t>& reply);
    // Shortens the reply to length bytes, as a gdbserver does that leaves registers out of its
    // reply: registers whose bytes no longer fit are served one at a time with their values.
    void TruncateReply(std::uint32_t length);
    // The gdbserver's byte order in its reply (big-endian by default).
    bool replyBigEndian = true;
    // A register's value in the model, read back through the model's own state; an empty value
    // for a register the model does not hold.
    integer_variant RegisterValue(std::uint32_t number) const;
    void SetRegisterValue(std::uint32_t number, const integer_variant& value);
    const std::vector<std::uint8_t>& Reply() const { return reply_; }

    // Faults on request: block reads or writes fail, registers refused by number throw.
    bool failBlockReads = false;
    bool failBlockWrites = false;
    std::set<std::uint32_t> refusedRegisters;
    // What was asked of the model.
    std::uint32_t blockReads = 0;
    std::uint32_t blockWrites = 0;
    std::vector<std::uint32_t> readByNumber;
    std::vector<std::uint32_t> writtenByNumber;

    // The gdbserver's target description (none by default, as qemu-user's gdbserver gives
    // none), and the register layout the thread model handed back.
    std::vector<TargetFeature> features;
    std::map<std::uint32_t, targets::gdb_register_description> taken;
    std::vector<TargetFeature> TargetDescriptionFeatures(const STPID& thread) override;
    void TakeRegisterDescriptions(
        const STPID& thread,
        const std::map<std::uint32_t, targets::gdb_register_description>& map) override;

    bool DescribeRegister(const STPID& thread, std::uint32_t number,
                          targets::gdb_register_description& description) override;
    // Operation 65 as the GDB remote comms answer it: the library-list text.
    bool ReadLoadedObjectList(const STPID& thread, std::uint8_t* buffer, std::uint32_t capacity,
                              const TargetAddress& loaderData, std::uint32_t& validBytes) override;
    std::uint32_t ReplyBufferSize(const STPID& thread) override;
    // A shader thread's register block when the shader side holds one; with a register model:
    // the reply image, at most size bytes; else the demonstration's.
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override;
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override;
    // With a register model: registers it does not describe, and refused ones, throw
    // std::runtime_error.
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override;
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values) override;

    // The gdbserver's own breakpoints, (kind, address) of each set, shared with the copies of
    // the connection as the one gdbserver behind them keeps them. Without it (the default) the
    // gdbserver sets none, as one without breakpoint packets.
    using RemoteBreakpoints = std::set<std::pair<std::uint32_t, std::uint64_t>>;
    std::shared_ptr<RemoteBreakpoints> remoteBreakpoints;
    // Setting one already set, or clearing one not set, fails as a gdbserver's "E" reply.
    bool SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                             std::uint32_t size, std::uint32_t instruction) override;
    bool ClearRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                               std::uint32_t size, std::uint32_t instruction) override;

    // The gdbserver's shader side, shared with the copies of the connection as the one
    // gdbserver behind them keeps it: the record address and instance key of each shader
    // thread, target memory in regions, each thread's register block, the load addresses given
    // and the disassembly of the code.
    struct ShaderSide {
        std::map<STPID, std::uint64_t> descriptorAddresses;
        std::map<STPID, std::uint32_t> keys;
        // Regions of target memory by their start address; memory outside them cannot be read.
        std::map<std::uint64_t, std::vector<std::uint8_t>> memory;
        // From this address up every byte reads as 'A' and none is a NUL; 0: no such memory.
        std::uint64_t endlessFrom = 0;
        // Bytes read so far; a read past readLimit throws, so that a reader without bound fails
        // rather than reading for ever.
        std::uint64_t bytesRead = 0;
        std::uint64_t readLimit = std::uint64_t{64} << 20;
        std::map<STPID, std::vector<std::uint8_t>> registerBlocks;
        std::map<STPID, std::string> loadAddresses;
        // (text, length) of the instruction at each address.
        std::map<std::uint64_t, std::pair<std::string, std::uint32_t>> disassembly;
        std::vector<std::uint64_t> disassemblyAsked;
        // The run and stop requests for shader threads, in order: "run <thread>" or
        // "stop <thread>", the thread by its software thread number.
        std::vector<std::string> runRequests;
        // The shader threads that run. A run goes to the first of the gdbserver's breakpoints
        // after the PC (the first word of the thread's register block) and stops there; without
        // one it runs on until it is stopped.
        std::set<STPID> running;
        // The status a stopped shader thread reports, and the status words an inquiry gives.
        std::uint32_t stoppedStatus = 6;
        StatusWords stopWords{0, 0};
    };
    std::shared_ptr<ShaderSide> shader = std::make_shared<ShaderSide>();
    void PutMemory(std::uint64_t address, const std::vector<std::uint8_t>& bytes);

    // Of a shader thread, as the shader side models them; of any other, the demonstration's.
    bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override;
    bool Stop(const STPID& target, bool defer) override;
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override;
    bool Inquiry(const STPID& target, StatusWords& status) override;

    TargetAddress ThreadDescriptorAddress(const STPID& thread) override;
    bool ThreadKey(const STPID& thread, std::uint32_t& key) override;
    // The bytes of the region holding the address, up to its end; -1 outside every region.
    std::int64_t ReadMemory(std::uint64_t address, void* buffer, std::uint32_t size) override;
    // Kept for a thread with a record address.
    void SetThreadLoadAddress(const STPID& thread, std::uint32_t loadAddress) override;
    bool Disassemble(const STPID& thread, std::uint64_t address, std::string& text,
                     std::uint32_t& length) override;

private:
    bool HasModel() const { return !descriptions_.empty(); }
    const targets::gdb_register_description& Described(std::uint32_t number) const;

    zel::logger& logger_;
    CommsNotifier notify_;
    std::map<std::uint32_t, targets::gdb_register_description> descriptions_;
    std::vector<std::uint8_t> reply_;
    std::map<std::uint32_t, integer_variant> apart_;
};

} // namespace xq_test
