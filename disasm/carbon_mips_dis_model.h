#pragma once

// Presents an engine's model to the class-based MIPS disassembler for one request: addresses
// become TargetAddresses of the model's size, register numbers become the MIPS register table's
// indexes, and target texts come from the model.

#include "disasm/carbon_disassembler_model.h"
#include "disasm/model.h"

namespace disasm {

class carbon_mips_dis_model : public CarbonDisassemblerModelIF {
public:
    carbon_mips_dis_model(model& memory, std::uint32_t options)
        : model_(&memory), options_(options) {}

    void ReadMemory(std::uint64_t address, std::uint32_t byteCount, std::uint32_t& bytesRead,
                    std::uint8_t* buffer) override;
    std::uint32_t GetIsaMode(std::uint64_t address) override;
    bool IsBigEndian() override;
    std::uint32_t GetDefaultIsaMode() override;
    std::uint64_t ReadGpr(std::uint32_t index) override;
    std::int64_t ReadGprSigned(std::uint32_t index) override;
    long double ReadFpr(std::uint32_t index) override;
    int ReadFpConditionCode(std::uint32_t cc) override;
    std::uint32_t ReadDspControl() override;
    std::uint64_t ReadCp0Register(const Cp0RegisterRef& reg) override;
    std::string GetCp0RegisterName(const Cp0RegisterRef& reg) override;
    std::array<std::uint8_t, 16> ReadMsaRegister(std::uint32_t index) override;
    // With the show_isa option a target in another instruction set is printed with bit 0 set.
    std::string GetAddressText(std::uint64_t address, bool isaSwitch) override;

    // Register indexes of the MIPS register table.
    static constexpr std::uint32_t fpr_base = 32;
    static constexpr std::uint32_t fcsr = 71;
    static constexpr std::uint32_t cp0_base = 72;
    static constexpr std::uint32_t dsp_control = 334;
    static constexpr std::uint32_t msa_base = 367;

private:
    TargetAddress Address(std::uint64_t value);

    model* model_;
    std::uint32_t options_;
};

} // namespace disasm
