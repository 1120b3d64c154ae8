#pragma once

// What every MIPS32/MIPS64 formatter works with: the fields of the instruction word, the mode in
// effect at the instruction's address, the register names in force, target texts from the model,
// and the one way a formatter finishes (text appended, next address set).

#include "disasm/mips32_formatters.h"
#include "disasm/mips32_opcode_build.h"
#include "foundation/text/strings.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>

namespace disasm {
namespace mips32_format {

using zel::format_text;
using FormatterModel = CarbonDisassemblerModelIF;
using Status = CarbonDisassemblerIF::Status;

// The results a formatter answers.
constexpr Status Ok = CarbonDisassemblerIF::OK;
constexpr Status NoInstruction = CarbonDisassemblerIF::NO_INSTRUCTION;
constexpr Status Failed = CarbonDisassemblerIF::ERROR;

// The instruction a formatter was handed, with the field extraction every group shares.
class Instruction {
public:
    Instruction(std::uint32_t id, std::uint32_t word, const char* mnemonic, std::uint64_t address,
                std::string& text, std::uint64_t& nextAddress, FormatterModel& model)
        : id(id), word(word), mn(mnemonic), address(address), text(text), nextAddress(nextAddress),
          model(model) {}

    const std::uint32_t id;
    const std::uint32_t word;
    const char* const mn;
    const std::uint64_t address;

    // Bits high..low of the word, unsigned or sign-extended from their width.
    std::uint32_t Bits(unsigned high, unsigned low) const {
        const unsigned width = high - low + 1;
        const std::uint32_t field = word >> low;
        return width >= 32 ? field : field & ((1u << width) - 1u);
    }
    std::int32_t SignedBits(unsigned high, unsigned low) const {
        const unsigned width = high - low + 1;
        const std::uint32_t value = Bits(high, low);
        const std::uint32_t sign = 1u << (width - 1);
        return static_cast<std::int32_t>((value ^ sign) - sign);
    }
    bool Bit(unsigned bit) const { return ((word >> bit) & 1u) != 0; }

    unsigned rs() const { return Bits(25, 21); }
    unsigned rt() const { return Bits(20, 16); }
    unsigned rd() const { return Bits(15, 11); }
    unsigned sa() const { return Bits(10, 6); }
    unsigned funct() const { return Bits(5, 0); }
    std::uint32_t u16() const { return Bits(15, 0); }
    std::int32_t s16() const { return SignedBits(15, 0); }

    // The mode in effect at the instruction, asked of the model each time a text depends on it.
    std::uint32_t Mode() const { return model.GetIsaMode(address); }
    bool Release6() const { return (Mode() & 0xFE000000u) == 0x6000000u; }
    bool Mode64() const {
        const std::uint32_t isa = Mode() & 0xFF000000u;
        return isa == 0x2000000u || isa == 0x7000000u;
    }
    bool DspPresent() const { return (Mode() & Mips32FlagDsp) != 0; }

    // The model's text of a code address.
    std::string AddressText(std::uint64_t target, bool compressedCode = false) const {
        return model.GetAddressText(target, compressedCode);
    }
    // Branch targets: the offset in words from the instruction after this one.
    std::string Target(std::int64_t wordOffset) const {
        return AddressText(address + 4 + static_cast<std::uint64_t>(wordOffset) * 4);
    }
    std::string T16() const { return Target(SignedBits(15, 0)); }
    std::string T21() const { return Target(SignedBits(20, 0)); }
    std::string T26() const { return Target(SignedBits(25, 0)); }

    // The coprocessor 0 register's name, or "$register,<separator>select" when the model has none.
    std::string Cp0Text(unsigned number, unsigned select, const char* separator) const;

    // Adds to the text being built what printf would write for the format; only the plain
    // conversions %s, %d, %u, %x and %% are understood. Nothing reaches the caller's text before
    // Done, so a formatter may still refuse the word after building part of its text.
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Adds a piece of text unchanged.
    void Put(const char* piece);
    void Put(const std::string& piece) { Put(piece.c_str()); }
    void Put(char c) {
        if (pendingLength_ == sizeof pending_)
            Spill();
        pending_[pendingLength_++] = c;
    }

    // Append of the format, then Done.
    Status Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the text built and moves on to the next instruction.
    Status Done();
    // Appends the finished text (after what was built) and moves on to the next instruction.
    Status Done(const char* finished) {
        Put(finished);
        return Done();
    }
    Status Done(const std::string& finished) { return Done(finished.c_str()); }

    std::string& text;
    std::uint64_t& nextAddress;
    FormatterModel& model;

private:
    void AppendList(const char* format, va_list args);
    void Spill();

    // The text being built: the pieces beyond the buffer go to spilled_, in front of it.
    char pending_[120];
    std::size_t pendingLength_ = 0;
    std::string spilled_;
};

// The formatter of each id below the count, as mips32_build::FormatterFor gives it.
constexpr std::uint32_t FormatterIdCount = 1024;
extern const std::array<OpcodeFormatter, FormatterIdCount> FormatterById;

// Whether the formatter serves the id: the opcode tables give each id the one formatter below.
inline bool Serves(OpcodeFormatter formatter, std::uint32_t id) {
    return (id < FormatterIdCount ? FormatterById[id] : mips32_build::FormatterFor(id)) ==
           formatter;
}

// Names in force (general, floating-point) and the fixed MSA names.
inline const char* G(unsigned number) {
    return GprName(number);
}
inline const char* F(unsigned number) {
    return FprName(number);
}
inline const char* W(unsigned number) {
    return MsaVectorName(number);
}
inline const char* MC(unsigned number) {
    return MsaControlName(number);
}
// Whether the general registers are named by number, which the coprocessor 0 and hardware
// register moves print differently.
inline bool NumericNames() {
    return GprSchemeWord() == RegisterSchemeNumeric;
}

} // namespace mips32_format
} // namespace disasm
