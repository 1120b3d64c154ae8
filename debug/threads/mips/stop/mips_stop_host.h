#pragma once

// What the MIPS stop, step and boot rules need of their thread: a few register reads and writes,
// a fresh status inquiry and the decode of one instruction. The thread answers them from its own
// operations, so the rules stay plain functions that each thread operation calls in one line.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mips_stop {

// The two status words of a status inquiry: the status class, then its detail.
using MipsStatusWords = std::pair<std::uint16_t, std::uint16_t>;

// Register numbers the rules use.
constexpr std::uint32_t kRegisterA0 = 4;
constexpr std::uint32_t kRegisterPc = 66;
constexpr std::uint32_t kRegisterStatus = 84;
constexpr std::uint32_t kRegisterCause = 85;
constexpr std::uint32_t kRegisterDebug = 95;
constexpr std::uint32_t kRegisterDepc = 96;

// Attribute bits of a decoded instruction; the low bits give the transfer kind.
constexpr std::uint32_t kControlTransfer = 0x20000;
constexpr std::uint32_t kHasDelaySlot = 0x10000;
constexpr std::uint32_t kTransferKindMask = 0x7FFF;
constexpr std::uint32_t kTransferBranch = 0x1;
constexpr std::uint32_t kTransferCall = 0x2;
constexpr std::uint32_t kTransferReturn = 0x4;
constexpr std::uint32_t kTransferExceptionReturn = 0x8;

// One decoded instruction: its size in bytes, its attribute word and the addresses it may pass
// control to (empty when they depend on registers).
struct MipsDecodedInstruction {
    std::uint32_t size = 0;
    std::uint32_t attributes = 0;
    std::vector<TargetAddress> targets;
};

// Decodes the instruction at an address of the thread.
class CMipsInstructionDecoder {
public:
    CMipsInstructionDecoder() = default;
    CMipsInstructionDecoder(const CMipsInstructionDecoder&) = delete;
    CMipsInstructionDecoder& operator=(const CMipsInstructionDecoder&) = delete;
    virtual ~CMipsInstructionDecoder();

    // False when the instruction cannot be decoded.
    virtual bool Decode(const TargetAddress& address, MipsDecodedInstruction& decoded) = 0;
};

// The decoder of a thread whose disassembler only shows data: every decode fails, so no
// instruction counts as a branch and nothing is moved past one.
class CNoMipsInstructionDecoder : public CMipsInstructionDecoder {
public:
    bool Decode(const TargetAddress& address, MipsDecodedInstruction& decoded) override;
};

// What the rules read and change of their thread.
class CMipsStopHost {
public:
    CMipsStopHost() = default;
    CMipsStopHost(const CMipsStopHost&) = delete;
    CMipsStopHost& operator=(const CMipsStopHost&) = delete;
    virtual ~CMipsStopHost();

    // A register by its number; std::runtime_error when it cannot be read.
    virtual std::uint64_t ReadRegisterByNumber(std::uint32_t number) = 0;
    virtual bool WriteRegisterByNumber(std::uint32_t number, std::uint64_t value) = 0;
    // A register through the thread's register list; false when it cannot be read or written.
    virtual bool ReadRegisterValue(std::uint32_t number, std::uint64_t& value) = 0;
    virtual bool WriteRegisterValue(std::uint32_t number, std::uint64_t value) = 0;
    // Asks the target for the thread's status afresh; false when the inquiry fails.
    virtual bool InquireStatus(MipsStatusWords& words) = 0;
    // The PC as an address; false when it cannot be read.
    virtual bool ReadProgramCounter(TargetAddress& pc) = 0;
    // The text of a Linux signal number.
    virtual std::string SignalName(std::uint32_t signal) = 0;
    // Whether the thread is the one the core currently runs.
    virtual bool IsCurrentThread() = 0;
};

// What the rules need to know of the core.
struct MipsCoreTraits {
    bool release6 = false;
    bool nanoMips = false;
    bool hasMt = false;
    bool bigEndian = false;
};

} // namespace mips_stop
