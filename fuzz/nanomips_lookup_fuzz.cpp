// Three halfwords and a decode context through the nanoMIPS pool lookup. The tables and the
// lookup promise: only the results 16, 32, 48 (an instruction), -1, -2, -5 and, while the
// instruction's formatter is not written, -6 come back (-3 and -4 would be a table or formatter
// fault); each failure has its text; on success or -6 the kind is 0 to 5 and the id 1 to 644;
// after -1, -2 and -5 the id is 0 and the kind the caller's.
//
// Input: h0, h1, h2 (2 bytes each, little-endian), the attribute mask (4 bytes), the ISA-mode
// word (4 bytes), the address (8 bytes), a flags byte (bit 0 a 32-bit address, bit 1 marked
// addresses, bit 2 the size-variant flag, bit 3 a CP0 naming callback, bit 4 the callback
// answering nothing).

#include "fuzz/fuzz_input.h"

#include "disasm/nanomips/nanomips_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string cp0_name(std::int32_t, std::uint32_t reg, std::uint32_t select) {
    return "c" + std::to_string(reg) + "." + std::to_string(select);
}
std::string cp0_nothing(std::int32_t, std::uint32_t, std::uint32_t) {
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    std::uint16_t h[3];
    for (auto& x : h) {
        x = static_cast<std::uint16_t>(in.byte() | in.byte() << 8);
    }
    disasm::NanoMipsDecodeContext context;
    context.attribute_mask = in.word();
    context.isa_mode = in.word();
    const std::uint64_t address = in.word() | std::uint64_t{in.word()} << 32;
    const std::uint8_t flags = in.byte();
    context.address =
        TargetAddress(address, flags & 1 ? TargetAddress::kind_32 : TargetAddress::kind_64);
    context.mark_addresses = (flags & 2) != 0;
    context.size_variant = (flags & 4) != 0;
    if (flags & 8) {
        context.cp0_register_name = flags & 16 ? cp0_nothing : cp0_name;
    }
    std::string text;
    std::int32_t kind = 99;
    std::int32_t id = 77;
    const std::int32_t result = disasm::NanoMipsDisassemble(context, h, text, kind, id);
    switch (result) {
    case 16:
    case 32:
    case 48:
    case disasm::NanoMipsBadEntry:
        fuzz::check(kind >= 0 && kind <= 5, "kind " + std::to_string(kind));
        fuzz::check(id >= 1 && id <= 644, "id " + std::to_string(id));
        fuzz::check(result != disasm::NanoMipsBadEntry || text == disasm::NanoMipsBadEntryText,
                    "text of -6: " + text);
        fuzz::check(result < 0 || result == 16 || (h[0] & 0x1000) == 0,
                    "a long instruction with bit 12 of h0 set");
        break;
    case disasm::NanoMipsNoMatch:
    case disasm::NanoMipsReserved:
    case disasm::NanoMipsAttributeMismatch:
        fuzz::check(id == 0 && kind == 99, "outputs after " + std::to_string(result));
        fuzz::check(text == (result == disasm::NanoMipsNoMatch ? disasm::NanoMipsNoMatchText
                             : result == disasm::NanoMipsReserved
                                 ? disasm::NanoMipsReservedText
                                 : disasm::NanoMipsAttributeMismatchText),
                    "text of " + std::to_string(result) + ": " + text);
        break;
    default:
        fuzz::fail("result " + std::to_string(result) + ": " + text);
    }
    return 0;
}
