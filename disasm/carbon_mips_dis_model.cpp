/*
 * Answers the class-based disassembler's requests from a disasm model, mapping register indexes to
 * the model's numbering and normalizing its mode words. Instruction bytes go through ReadCode,
 * which serves repeated reads from a small table of recent ones, and GetIsaMode keeps the mode of
 * the last address asked. Register values are asked of the model on every call, while a kept read
 * or mode is returned without asking it again.
 */
#include "disasm/carbon_mips_dis_model.h"

#include "disasm/disassembler_options.h"
#include "disasm/isa_mode_text.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace disasm {

namespace {

// Copies a read's few bytes: instruction units are 2 or 4 bytes, which copy as single moves.
void CopyReadBytes(std::uint8_t* to, const std::uint8_t* from, std::uint32_t count) {
    if (count == 2) {
        std::memcpy(to, from, 2);
    } else if (count == 4) {
        std::memcpy(to, from, 4);
    } else {
        for (std::uint32_t b = 0; b < count; ++b) {
            to[b] = from[b];
        }
    }
}

} // namespace

std::uint64_t carbon_mips_dis_model::ReadCode(const TargetAddress& address, std::uint32_t length,
                                              std::uint32_t unit, std::uint8_t* buffer) {
    constexpr std::size_t slots = sizeof reads_ / sizeof reads_[0];
    // A read too long for a slot, or a unit that would spill out of its eight bits of the shape
    // into the flag, is passed on and not kept.
    if (length > sizeof reads_[0].bytes || unit > 0xFF) {
        return model_->read_memory(address, length, unit, buffer, 0);
    }
    // Length, unit and flag in one number, so one compare covers all three: 4 bytes in units of 4
    // under flag 1 give 0x10404.
    const std::uint32_t shape = length | unit << 8 | std::uint32_t{address.flag} << 16;
    for (std::size_t i = 0; i < readCount_; ++i) {
        const kept_read& kept = reads_[i];
        if (kept.value == address.value && kept.shape == shape && kept.space == address.space &&
            kept.kind == address.kind) {
            // A short or failed read is kept too and answered with the same count; the buffer
            // behind the delivered bytes is left as it was.
            CopyReadBytes(buffer, kept.bytes, kept.delivered);
            return kept.delivered;
        }
    }
    const std::uint64_t delivered = model_->read_memory(address, length, unit, buffer, 0);
    // A model that claims more than it was asked for is not answered from memory.
    if (delivered > length) {
        return delivered;
    }
    // Slots are filled in turn, so once the table is full the oldest read is overwritten.
    kept_read& kept = reads_[nextRead_];
    nextRead_ = nextRead_ + 1 == slots ? 0 : nextRead_ + 1;
    if (readCount_ < slots) {
        ++readCount_;
    }
    kept.value = address.value;
    kept.space = address.space;
    kept.kind = address.kind;
    kept.shape = shape;
    kept.delivered = static_cast<std::uint32_t>(delivered);
    CopyReadBytes(kept.bytes, buffer, kept.delivered);
    return delivered;
}

void carbon_mips_dis_model::ReadMemory(std::uint64_t address, std::uint32_t byteCount,
                                       std::uint32_t& bytesRead, std::uint8_t* buffer) {
    bytesRead = static_cast<std::uint32_t>(
        ReadCode(Address(address), byteCount, std::min<std::uint32_t>(byteCount, 8), buffer));
}

std::uint32_t carbon_mips_dis_model::GetIsaMode(std::uint64_t address) {
    // The flag is needed because any address, 0 included, may be asked for first, so no value of
    // modeAddress_ could mean "none yet".
    if (!modeKnown_ || modeAddress_ != address) {
        mode_ = NormalizeIsaMode(model_->isa_mode(Address(address)));
        modeAddress_ = address;
        modeKnown_ = true;
    }
    return mode_;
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
    // The width is in bytes, and the sign is taken at that width before widening: a 4-byte
    // 0x80000000 gives -2147483648, not the positive 2147483648.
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
    // Also keeps the shift below in range: a cc of 8 would need bit 32 of a 32-bit value.
    if (cc > 7) {
        return 0;
    }
    const std::uint32_t fcsrValue = model_->read_register(fcsr).to_uint32();
    // FCSR bit 24 is the flush-to-zero flag and splits the condition codes, so cc 0 is bit 23, cc
    // 1 is bit 25 and cc 7 is bit 31.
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
    // Each select is a bank of 32 registers: number 12, select 1 is cp0_base + 44.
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
        // The words are 32 bits each, most significant first: byte 0 is the low byte of the last
        // word, byte 5 is bits 8 to 15 of the word before it.
        bytes[i] = static_cast<std::uint8_t>(words[words.size() - 1 - i / 4] >> (8 * (i % 4)));
    }
    return bytes;
}

std::string carbon_mips_dis_model::GetAddressText(std::uint64_t address, bool isaSwitch) {
    // Bit 0 set marks compressed code in a MIPS jump address, so with the option on 0x80001000 is
    // passed on as 0x80001001.
    if ((options_ & OptionShowIsa) != 0 && isaSwitch) {
        address |= 1;
    }
    return model_->address_text(Address(address));
}

} // namespace disasm
