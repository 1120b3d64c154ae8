#pragma once

// A target for the class-based MIPS disassembler in tests: code bytes placed at addresses,
// general, floating-point, DSP, coprocessor 0 and MSA registers with their values, the mode
// word in effect per address range, and a record of every memory read. Reads outside the
// placed bytes deliver what is there (possibly nothing); a read can be made to fail at an
// address.

#include "disasm/carbon_disassembler_model.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace disasm_test {

class carbon_model_stand_in : public disasm::CarbonDisassemblerModelIF {
public:
    explicit carbon_model_stand_in(std::uint32_t isaMode = 0x1000000, bool bigEndian = true);

    // Places the bytes at address.
    void Place(std::uint64_t address, const std::vector<std::uint8_t>& bytes);
    // Places 32-bit words (or 16-bit units) from address on in the stand-in's byte order.
    void PlaceWords(std::uint64_t address, const std::vector<std::uint32_t>& words);
    void PlaceUnits(std::uint64_t address, const std::vector<std::uint16_t>& units);
    // Reads that touch address deliver nothing.
    void FailAt(std::uint64_t address) { failing.insert(address); }
    // From address on (up to the next range given), the mode word is isaMode.
    void SetIsaModeFrom(std::uint64_t address, std::uint32_t isaMode) { modes[address] = isaMode; }

    void ReadMemory(std::uint64_t address, std::uint32_t byteCount, std::uint32_t& bytesRead,
                    std::uint8_t* buffer) override;
    std::uint32_t GetIsaMode(std::uint64_t address) override;
    bool IsBigEndian() override { return bigEndian; }
    std::uint32_t GetDefaultIsaMode() override { return defaultIsaMode; }
    std::uint64_t ReadGpr(std::uint32_t index) override;
    std::int64_t ReadGprSigned(std::uint32_t index) override;
    long double ReadFpr(std::uint32_t index) override;
    int ReadFpConditionCode(std::uint32_t cc) override;
    std::uint32_t ReadDspControl() override { return dspControl; }
    std::uint64_t ReadCp0Register(const disasm::Cp0RegisterRef& reg) override;
    std::string GetCp0RegisterName(const disasm::Cp0RegisterRef& reg) override;
    std::array<std::uint8_t, 16> ReadMsaRegister(std::uint32_t index) override;
    // "0x%x" of the address, "@0x%x" for compressed code.
    std::string GetAddressText(std::uint64_t address, bool compressedCode) override;

    // Register state. gpr holds the registers' bits; a 32-bit target (gprBits 32) sign-extends
    // from bit 31 for ReadGprSigned.
    std::array<std::uint64_t, 32> gpr{};
    unsigned gprBits = 64;
    std::array<long double, 32> fpr{};
    std::uint32_t fcsr = 0;
    std::uint32_t dspControl = 0;
    // (number, select) -> value and name; kind other than 0 reads 0 and names nothing.
    std::map<std::pair<int, int>, std::uint64_t> cp0;
    std::map<std::pair<int, int>, std::string> cp0Names;
    std::array<std::array<std::uint8_t, 16>, 32> msa{};
    std::uint32_t defaultIsaMode;

    // (address, count) of every read, in order.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    // The (address, compressed) of every address text asked for.
    std::vector<std::pair<std::uint64_t, bool>> addressTexts;

private:
    bool bigEndian;
    std::map<std::uint64_t, std::uint8_t> memory;
    std::set<std::uint64_t> failing;
    std::map<std::uint64_t, std::uint32_t> modes;
};

} // namespace disasm_test
