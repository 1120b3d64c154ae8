#include "disasm/carbon_mips_dis_model.h"

#include "disasm/disassembler_options.h"
#include "disasm/isa_mode_text.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <stdexcept>

namespace disasm {

TargetAddress carbon_mips_dis_model::Address(std::uint64_t value) {
    const std::uint32_t kind = model_->address_size();
    return TargetAddress(kind == TargetAddress::kind_32 ? value & 0xFFFFFFFFu : value, kind);
}

void carbon_mips_dis_model::ReadMemory(std::uint64_t address, std::uint32_t byteCount,
                                       std::uint32_t& bytesRead, std::uint8_t* buffer) {
    bytesRead = static_cast<std::uint32_t>(model_->read_memory(
        Address(address), byteCount, std::min<std::uint32_t>(byteCount, 8), buffer, 0));
}

std::uint32_t carbon_mips_dis_model::GetIsaMode(std::uint64_t address) {
    return NormalizeIsaMode(model_->isa_mode(Address(address)));
}

bool carbon_mips_dis_model::IsBigEndian() {
    return model_->big_endian() == 1;
}

std::uint32_t carbon_mips_dis_model::GetDefaultIsaMode() {
    return NormalizeIsaMode(model_->isa_mode(TargetAddress()));
}

std::uint64_t carbon_mips_dis_model::ReadGpr(std::uint32_t index) {
    return model_->read_register(index & 0xFF).to_uint64();
}

std::int64_t carbon_mips_dis_model::ReadGprSigned(std::uint32_t index) {
    const variant value = model_->read_register(index & 0xFF);
    switch (value.width()) {
    case 1:
        return static_cast<std::int8_t>(value.to_uint8());
    case 2:
        return static_cast<std::int16_t>(value.to_uint16());
    case 4:
        return static_cast<std::int32_t>(value.to_uint32());
    default:
        return value.to_int64();
    }
}

long double carbon_mips_dis_model::ReadFpr(std::uint32_t index) {
    return model_->read_register(fpr_base + (index & 0xFF)).to_long_double();
}

int carbon_mips_dis_model::ReadFpConditionCode(std::uint32_t cc) {
    if (cc > 7) {
        return 0;
    }
    const std::uint32_t fcsrValue = model_->read_register(fcsr).to_uint32();
    const std::uint32_t bit = cc == 0 ? 23 : 24 + cc;
    return static_cast<int>((fcsrValue >> bit) & 1);
}

std::uint32_t carbon_mips_dis_model::ReadDspControl() {
    return static_cast<std::uint32_t>(model_->read_register(dsp_control).to_uint64());
}

std::uint64_t carbon_mips_dis_model::ReadCp0Register(const Cp0RegisterRef& reg) {
    if (reg.registerClass != 0) {
        return 0;
    }
    return model_->read_register(cp0_base + reg.number + 32u * reg.select).to_uint64();
}

std::string carbon_mips_dis_model::GetCp0RegisterName(const Cp0RegisterRef& reg) {
    if (reg.registerClass != 0) {
        return std::string();
    }
    // A register the table has no name for is printed by number.
    try {
        const std::vector<std::string> names =
            targets::mips::register_names(model_->abi(), cp0_base + reg.number + 32u * reg.select);
        return names.empty() ? std::string() : names.front();
    } catch (const std::runtime_error&) {
        return std::string();
    }
}

std::array<std::uint8_t, 16> carbon_mips_dis_model::ReadMsaRegister(std::uint32_t index) {
    const zel::large_int<128u, false> value =
        model_->read_register(msa_base + (index & 0xFF)).to_large_unsigned();
    // Element byte 0 is the least significant byte of the vector.
    std::array<std::uint8_t, 16> bytes{};
    const auto& words = value.words();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(words[words.size() - 1 - i / 4] >> (8 * (i % 4)));
    }
    return bytes;
}

std::string carbon_mips_dis_model::GetAddressText(std::uint64_t address, bool isaSwitch) {
    if ((options_ & OptionShowIsa) != 0 && isaSwitch) {
        address |= 1;
    }
    return model_->address_text(Address(address));
}

} // namespace disasm
