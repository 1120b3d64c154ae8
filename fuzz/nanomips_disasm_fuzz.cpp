// Three halfwords and a decode context through the nanoMIPS decoder, then the rest of the input
// as code through the disassembly engine's nanoMIPS path over a memory block. The decoder
// promises: only the results 16, 32, 48 (an instruction), -1, -2 and -5 come back (-3, -4 and -6
// would be a table or formatter fault); each failure has its text; on success the kind is 0 to 5
// and the id 1 to 644; after -1, -2 and -5 the id is 0 and the kind the caller's. The engine
// promises a size above 0 and no more bytes than the size for every line, up to the block's end.
//
// Input: h0, h1, h2 (2 bytes each, little-endian), the attribute mask (4 bytes), the ISA-mode
// word (4 bytes), the address (8 bytes), a flags byte (bit 0 a 32-bit address, bit 1 marked
// addresses, bit 2 the size-variant flag, bit 3 a CP0 naming callback, bit 4 the callback
// answering nothing, bit 5 big-endian code, bit 6 nanomips64 code, bit 7 upper case), then the
// code.

#include "fuzz/disasm_block_model.h"
#include "fuzz/fuzz_input.h"

#include "disasm/disassembler_options.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips_disasm.h"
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
        fuzz::check(kind >= 0 && kind <= 5, "kind " + std::to_string(kind));
        fuzz::check(id >= 1 && id <= 644, "id " + std::to_string(id));
        fuzz::check(result == 16 || (h[0] & 0x1000) == 0,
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

    // The rest as code through the engine, at most a few hundred lines.
    const std::string rest = in.rest();
    const std::vector<std::uint8_t> code(rest.begin(), rest.end());
    const std::uint32_t mode = flags & 64 ? disasm::IsaNanoMips64 : disasm::IsaNanoMips;
    const std::uint8_t shape =
        static_cast<std::uint8_t>((flags & 32 ? 0x10 : 0) | (flags & 1 ? 0 : 0x20));
    fuzz::block_model memory(address, code, mode, address, shape);
    const boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
    const std::uint32_t options = flags & 128 ? disasm::OptionUpperCase : 0;
    const std::uint32_t address_kind = flags & 1 ? TargetAddress::kind_32 : TargetAddress::kind_64;
    std::uint64_t offset = 0;
    for (int i = 0; i < 400 && offset < code.size(); ++i) {
        const disasm::instruction line =
            engine->disassemble(memory, TargetAddress(address + offset, address_kind), options);
        fuzz::check(line.size > 0 && line.size <= 6, "size " + std::to_string(line.size));
        fuzz::check(line.bytes.size() <= line.size, "more bytes than the size");
        fuzz::check(line.lines.size() == 1, "not one line");
        offset += line.size;
    }
    return 0;
}
