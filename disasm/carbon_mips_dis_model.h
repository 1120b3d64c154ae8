#pragma once

// Presents an engine's model to the class-based MIPS disassembler for one request: addresses
// become TargetAddresses of the model's size, register numbers become the MIPS register table's
// indexes, and target texts come from the model. The queries of one request (text, flow, delay
// slot, target) read the same units and ask the same address's mode again and again: the
// adaptor asks the model once for each and answers the repeats from what it kept.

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

    // The model's read_memory, a read made before with the same address, length and unit
    // answered from what it delivered then.
    std::uint64_t ReadCode(const TargetAddress& address, std::uint32_t length, std::uint32_t unit,
                           std::uint8_t* buffer);

    // Register indexes of the MIPS register table.
    static constexpr std::uint32_t fpr_base = 32;
    static constexpr std::uint32_t fcsr = 71;
    static constexpr std::uint32_t cp0_base = 72;
    static constexpr std::uint32_t dsp_control = 334;
    static constexpr std::uint32_t msa_base = 367;

private:
    TargetAddress Address(std::uint64_t value) {
        if (!addressKindKnown_) {
            addressKind_ = model_->address_size();
            addressKindKnown_ = true;
        }
        return TargetAddress(value, addressKind_);
    }

    // One read of at most eight bytes and what the model delivered for it. Left unset until
    // used: an adaptor is made for every instruction.
    struct kept_read {
        std::uint64_t value;
        std::uint32_t space;
        std::uint32_t kind;
        // The length, the unit (bits 8 to 15) and the address's flag byte (bits 16 to 23).
        std::uint32_t shape;
        std::uint32_t delivered;
        std::uint8_t bytes[8];
    };

    model* model_;
    std::uint32_t options_;
    // The model's address size, asked at the first address made.
    std::uint32_t addressKind_ = 0;
    bool addressKindKnown_ = false;
    // The last address whose mode was asked, and its mode.
    std::uint64_t modeAddress_ = 0;
    std::uint32_t mode_ = 0;
    bool modeKnown_ = false;
    // The instruction, its delay slot and their units: a request makes no more distinct reads
    // of up to eight bytes; a further one replaces the oldest.
    kept_read reads_[6];
    std::size_t readCount_ = 0;
    std::size_t nextRead_ = 0;
};

} // namespace disasm
