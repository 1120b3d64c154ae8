// The xq commands that identify a probe and fetch its diagnostic files: read_product_id
// (product, model, serial number and test date), the list of diagnostic file names, and one
// chunk of a named file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages/xq_command.h"

namespace Nail {

// The probe's identity, each text taken up to the first zero byte of its field.
struct ProductId {
    std::string product;
    std::string model;
    std::string serial;
    std::string test_date;
};

// A read_product_id reply with its 60 payload bytes; texts are as the probe sent them (not
// escaped). A shorter message raises std::out_of_range rather than being read past.
ProductId DecodeProductId(const MessageView& reply);

// The reply-size checks of the two commands: an empty payload raises 0x90003, a shorter one
// 0x100003.
void CheckProductIdPayload(uint16_t payload_length);
void CheckDiagnosticFilePayload(uint16_t payload_length);

// A message buffer holding the bytes of a vector (an empty vector gives the empty buffer). The
// buffer always owns a copy, whatever the two order words say, so it stays valid after the
// vector is gone; the bytes are copied unchanged.
MessageBuffer MessageBufferFromBytes(const std::vector<uint8_t>& bytes, uint32_t first_order,
                                     uint32_t second_order);

} // namespace Nail

namespace xq {

Nail::RequestPrinter read_product_id_request_text;
Nail::ReplyPrinter read_product_id_reply_text;
struct read_product_id : xq_tag<0x0c, 0, 60, 60> {
    static constexpr const char* name = "read_product_id";
    static constexpr auto request_text = &read_product_id_request_text;
    static constexpr auto reply_text = &read_product_id_reply_text;
};

Nail::ReplyPrinter read_diagnostic_file_list_reply_text;
struct read_diagnostic_file_list : xq_tag<0x47, 0, 0, 0> {
    static constexpr const char* name = "read_diagnostic_file_list";
    static constexpr auto reply_text = &read_diagnostic_file_list_reply_text;
};

Nail::RequestPrinter read_diagnostic_file_request_text;
Nail::ReplyPrinter read_diagnostic_file_reply_text;
struct read_diagnostic_file : xq_tag<0x48, 10, 6, 6> {
    static constexpr const char* name = "read_diagnostic_file";
    static constexpr auto request_text = &read_diagnostic_file_request_text;
    static constexpr auto reply_text = &read_diagnostic_file_reply_text;
};

// Also reachable under this name.
inline Nail::ProductId DecodeProductId(const Nail::MessageView& reply) {
    return Nail::DecodeProductId(reply);
}

} // namespace xq

namespace Nail {

template <>
class Command<xq::read_product_id> final : public XqCommand<xq::read_product_id> {
public:
    // The identity request, without payload, to core 0, thread 0.
    Command() = default;
    // A request whose whole payload is the given data (at most 65535 bytes).
    Command(const TargetSelector& target, const ConstBuffer& data) : XqCommand(target, {data}) {}

    ProductId product_id() const { return DecodeProductId(HeldReply()); }
};

template <>
class Command<xq::read_diagnostic_file_list> final
    : public XqCommand<xq::read_diagnostic_file_list> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // The list text, up to its first zero byte.
    std::string file_list() const;
};

template <>
class Command<xq::read_diagnostic_file> final : public XqCommand<xq::read_diagnostic_file> {
public:
    // The file's name with its terminating zero byte.
    Command(const TargetSelector& target, const ConstBuffer& name) : XqCommand(target, {name}) {}
    // Offset in the file of the first byte wanted, and how many bytes are wanted.
    void SetRequestOffset(uint32_t offset) { PutU32(RequestBytes() + 12, offset); }
    void SetRequestSize(uint32_t size) { PutU32(RequestBytes() + 16, size); }

    // The size of the whole file; Reply() holds this chunk of it.
    uint32_t total_size() const { return FramedReply().u32(12); }
};

} // namespace Nail
