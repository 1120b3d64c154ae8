#include "protocol/messages/xq_memory_commands.h"

#include <algorithm>

#include "foundation/numbers/target_address.h"
#include "protocol/messages/hex_dump.h"
#include "protocol/messages/register_list_text.h"
#include "protocol/messages/text_form.h"

namespace {

using Nail::MessageView;
using Nail::PrintOptions;

const char* const kAsidElementSizeText =
    "Only 32-bit accesses are supported when specifying an ASID on ZA-zez, ";

// A dump group size taken from a message: anything but a size the dump knows shows single
// bytes, so a damaged element size cannot misshape the dump.
unsigned DumpGroupSize(unsigned element_size) {
    switch (element_size) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return element_size;
    default:
        return 1;
    }
}

// A block of target memory: its byte count, then the dump of what the limit allows in the
// memory byte order, addressed from the request's address in the form the options choose. With
// no address kind set the address shows in the 32-bit form of the field it came from.
std::string MemoryBlock(const PrintOptions& options, const MessageView& data, int limit,
                        unsigned element_size, uint32_t address) {
    std::string text = "data=[" + std::to_string(data.size()) + "]\n";
    const std::size_t shown = Nail::ShownCount(data.size(), limit);
    const uint32_t kind = options.address_kind == TargetAddress::kind_64 ? TargetAddress::kind_64
                                                                         : TargetAddress::kind_32;
    if (shown != 0) {
        Nail::hex_dump(text, data.data(), shown, 13, DumpGroupSize(element_size),
                       static_cast<int>(options.memory_data_order), TargetAddress(address, kind));
    }
    return Nail::StripTrailing(text);
}

// The four fields of a memory request, and the element size they describe.
Nail::FieldText MemoryFields(const MessageView& fields, uint8_t& element_size) {
    const uint8_t memory_type = fields.u8(10);
    element_size = xq::printed_element_size(memory_type, fields.u8(11));
    Nail::FieldText text;
    text.add("memory_type", Nail::hex2(memory_type))
        .add("element_size", Nail::hex2(element_size))
        .add("address", Nail::hex8(fields.u32(12)))
        .add("element_count", Nail::hex8(fields.u32(16)));
    return text;
}

// The context registers of a block: the context's name and its register values, named in the
// options' naming scheme.
std::string ContextListing(const PrintOptions& options, const MessageView& request,
                           const MessageView& block) {
    const MessageView fields = Nail::XqFramed(request);
    return Nail::FormatContextRegisters(options, options.register_data_order, options.target_order,
                                        fields.u16(12), fields.u16(14), block);
}

Nail::FieldText ContextFields(const MessageView& fields) {
    Nail::FieldText text;
    text.add("context_mode", Nail::ContextModeName(fields.u16(12)))
        .add("context_block_size", Nail::hex4(fields.u16(14)));
    return text;
}

} // namespace

namespace xq {

using Nail::FieldText;
using Nail::hex2;
using Nail::hex8;

uint8_t printed_element_size(uint8_t memory_type, uint8_t element_size) {
    return memory_type == asid_memory_type_bit ? 4 : element_size;
}

std::string read_memory_request_text(const PrintOptions&, const MessageView& request, int) {
    uint8_t element_size = 0;
    return MemoryFields(Nail::XqFramed(request), element_size).str();
}

std::string read_memory_reply_text(const PrintOptions& options, const MessageView& reply,
                                   const MessageView& request, int limit) {
    const MessageView fields = Nail::XqFramed(request);
    const uint8_t element_size = printed_element_size(fields.u8(10), fields.u8(11));
    return MemoryBlock(options, Nail::XqPayloadFrom(reply, 12), limit, element_size,
                       fields.u32(12));
}

std::string write_memory_request_text(const PrintOptions& options, const MessageView& request,
                                      int limit) {
    const MessageView fields = Nail::XqFramed(request);
    uint8_t element_size = 0;
    FieldText text = MemoryFields(fields, element_size);
    return text
        .raw(MemoryBlock(options, Nail::XqPayloadFrom(request, 20), limit, element_size,
                         fields.u32(12)))
        .str();
}

std::string read_context_request_text(const PrintOptions&, const MessageView& request, int) {
    return ContextFields(Nail::XqFramed(request)).str();
}

std::string read_context_reply_text(const PrintOptions& options, const MessageView& reply,
                                    const MessageView& request, int) {
    return ContextListing(options, request, Nail::XqPayloadFrom(reply, 12));
}

std::string write_context_request_text(const PrintOptions& options, const MessageView& request,
                                       int) {
    return ContextFields(Nail::XqFramed(request))
        .raw(ContextListing(options, request, Nail::XqPayloadFrom(request, 16)))
        .str();
}

std::string read_mod_write_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Nail::XqFramed(request);
    return FieldText()
        .add("memory_type", hex2(fields.u8(10)))
        .add("operation", hex2(fields.u8(11)))
        .add("address", hex8(fields.u32(12)))
        .add("new_value", hex8(fields.u32(16)))
        .add("modify_mask", hex8(fields.u32(20)))
        .add("repeat", hex8(fields.u32(24)))
        .str();
}

std::string read_mod_write_reply_text(const PrintOptions&, const MessageView& reply,
                                      const MessageView&, int) {
    return FieldText().add("value_written", hex8(Nail::XqFramed(reply).u32(12))).str();
}

std::string cache_operation_request_text(const PrintOptions&, const MessageView& request, int) {
    static const Nail::FlagName flags[] = {{0, "eva"}};
    const MessageView fields = Nail::XqFramed(request);
    return FieldText()
        .add("address", hex8(fields.u32(12)))
        .add("line_size", hex8(fields.u32(16)))
        .add("operation", hex8(fields.u32(20)))
        .add("count", hex8(fields.u32(24)))
        .add("flags", Nail::FlagWordText(fields.u32(28), flags))
        .str();
}

} // namespace xq

namespace Nail {

void CheckAsidElementSize(uint32_t element_size) {
    if (element_size != 4) {
        Error::Raise(0x30002, kAsidElementSizeText);
    }
}

void Command<xq::read_mod_write>::SetOperation(uint32_t operation_code, bool atomic) {
    if (operation_code > 0x7F) {
        Error::Raise(0x30002, "A read-modify-write operation code must be below 128");
    }
    RequestBytes()[11] = static_cast<uint8_t>((operation_code << 1) | (atomic ? 1u : 0u));
}

} // namespace Nail
