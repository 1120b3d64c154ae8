#include "protocol/messages/xq_memory_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "protocol/messages/memory_transfer.h"
#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/printed_text.h"
#include "protocol/messages/tests/support/python_layouts.h"
#include "protocol/messages/tests/support/random_fields.h"
#include "targets/abi.h"

namespace {

using namespace messages_test;

const char* const kAsidText =
    "Only 32-bit accesses are supported when specifying an ASID on ZA-zez, ";

// The six requests for random targets, fields, data and sequence numbers, against the same
// messages packed by Python from the wire layouts.
TEST(XqMemoryCommands, RequestsMatchTheWireLayouts) {
    std::mt19937 random(4111);
    std::string layouts;
    std::string ours;
    for (int round = 0; round < 8; ++round) {
        const uint32_t core = random();
        const uint16_t thread = static_cast<uint16_t>(random() % 8);
        const TargetSelector target(random(), core, thread, static_cast<int16_t>(random() % 3));
        const uint16_t sequence = static_cast<uint16_t>(random());
        const uint8_t flags = static_cast<uint8_t>(random() % 4);
        const uint8_t memory_type = static_cast<uint8_t>(random() & 0x7F);
        const uint8_t element_size = static_cast<uint8_t>(1u << (random() % 5));
        // Any 32-bit address, sometimes given sign-extended to 64 bits.
        const uint32_t address = random();
        const uint64_t given = (round % 2 && (address & 0x80000000u))
                                   ? (0xFFFFFFFF00000000ull | address)
                                   : uint64_t{address};
        const uint32_t w1 = random(), w2 = random(), w3 = random(), w4 = random();
        const std::vector<uint8_t> data = random_bytes(random, random() % 70);

        auto add = [&](Nail::CommandBase& command, const std::string& layout) {
            command.SetSequenceNumber(sequence);
            ours += hex_of(command.RequestBuffer()) + "\n";
            layouts += layout + "\n";
        };
        const std::string access = " >BBII:" + num(memory_type) + "," + num(element_size) + "," +
                                   num(address) + "," + num(w1);

        Command<xq::read_memory> read(target);
        read.SetAccess(memory_type, element_size, given, w1);
        read.SetHeaderFlags(flags);
        add(read, xq_header_piece(20, flags, sequence, core, thread, 10) + access);

        Command<xq::write_memory> write(target, data);
        write.SetMemoryType(memory_type);
        write.SetElementSize(element_size);
        write.SetAddress(given);
        write.SetElementCount(w1);
        write.SetHeaderFlags(flags);
        add(write, xq_header_piece(21, flags, sequence, core, thread, 10 + data.size()) + access +
                       data_piece(data));

        Command<xq::read_context> read_context(target);
        read_context.SetContextMode(static_cast<uint16_t>(w2));
        read_context.SetContextBlockSize(static_cast<uint16_t>(w3));
        read_context.SetHeaderFlags(flags);
        add(read_context, xq_header_piece(22, flags, sequence, core, thread, 6) + " >HHH:0," +
                              num(w2 & 0xFFFF) + "," + num(w3 & 0xFFFF));

        Command<xq::write_context> write_context(target, data);
        write_context.SetContextMode(static_cast<uint16_t>(w2));
        write_context.SetContextBlockSize(static_cast<uint16_t>(data.size()));
        add(write_context, xq_header_piece(23, 0, sequence, core, thread, 6 + data.size()) +
                               " >HHH:0," + num(w2 & 0xFFFF) + "," + num(data.size()) +
                               data_piece(data));

        Command<xq::read_mod_write> modify(target);
        modify.SetMemoryType(memory_type);
        modify.SetOperation(static_cast<uint8_t>(w4));
        modify.SetAddress(given);
        modify.SetNewValue(w1);
        modify.SetModifyMask(w2);
        modify.SetRepeat(w3);
        modify.SetHeaderFlags(xq::access_flag);
        add(modify, xq_header_piece(78, 1, sequence, core, thread, 18) +
                        " >BBIIII:" + num(memory_type) + "," + num(w4 & 0xFF) + "," + num(address) +
                        "," + num(w1) + "," + num(w2) + "," + num(w3));

        Command<xq::cache_operation> cache(target);
        cache.SetAddress(given);
        cache.SetLineSize(w1);
        cache.SetOperation(w2);
        cache.SetCount(w3);
        cache.SetFlags(w4);
        add(cache, xq_header_piece(79, 0, sequence, core, thread, 22) + " >HIIIII:0," +
                       num(address) + "," + num(w1) + "," + num(w2) + "," + num(w3) + "," +
                       num(w4));
    }
    EXPECT_EQ(ours, pack_pieces(layouts));
}

TEST(XqMemoryCommands, NamesAndRequestSizes) {
    const TargetSelector target(0, 2, 1);
    const std::vector<uint8_t> none;
    Command<xq::read_memory> read(target);
    Command<xq::write_memory> write(target, none);
    Command<xq::read_context> read_context(target);
    Command<xq::write_context> write_context(target, none);
    Command<xq::read_mod_write> modify(target);
    Command<xq::cache_operation> cache(target);
    const struct {
        Nail::CommandBase* command;
        const char* name;
        int size;
    } cases[] = {
        {&read, "read_memory", 20},          {&write, "write_memory", 20},
        {&read_context, "read_context", 16}, {&write_context, "write_context", 16},
        {&modify, "read_mod_write", 28},     {&cache, "cache_operation", 32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command->Name(), c.name);
        EXPECT_EQ(c.command->RequestBuffer().size(), c.size) << c.name;
        EXPECT_EQ(c.command->RequestPayloadSize(), c.size - 10) << c.name;
        EXPECT_EQ(c.command->TargetText(), "c2t1") << c.name;
        // Header flags are the sender's.
        EXPECT_EQ(c.command->RequestBuffer().data()[1], 0) << c.name;
    }
}

// The payload length carries 16 bits: data that would need more is refused before a request
// exists, so no shortened length can ever be sent.
TEST(XqMemoryCommands, DataUpToWhatThePayloadLengthCarries) {
    const std::vector<uint8_t> big(65536, 0x5a);
    const TargetSelector target(0, 0, 0);
    struct Case {
        const char* name;
        std::size_t largest;
        std::function<MessageBuffer(std::size_t)> build;
    };
    const Case cases[] = {
        {"write_memory", 65525,
         [&](std::size_t n) {
             return Command<xq::write_memory>(target, ConstBuffer(big.data(), n)).RequestBuffer();
         }},
        {"write_context", 65529,
         [&](std::size_t n) {
             return Command<xq::write_context>(target, ConstBuffer(big.data(), n)).RequestBuffer();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check_largest_xq_request(c.largest, c.build);
    }
    const std::vector<uint8_t> thousand(1000, 1);
    Command<xq::write_memory> write(target, thousand);
    EXPECT_EQ(write.RequestBuffer().size(), 1020);
    EXPECT_EQ(write.RequestPayloadSize(), 1010);
}

TEST(XqMemoryCommands, AsidForm) {
    const TargetSelector target(0, 0, 0);
    {
        Command<xq::read_memory> read(target);
        read.SetAccess(0, 4, 0x1000, 1, 0x1234u);
        EXPECT_EQ(hex_of(read.RequestBuffer().data() + 10, 2), "8034");
        EXPECT_EQ(read.FormatRequest(32).rfind("memory_type=80, element_size=04, ", 0), 0u);
    }
    {
        // With another memory type the printed element size is the ASID byte itself.
        Command<xq::write_memory> write(target, std::vector<uint8_t>(4, 0));
        write.SetAccess(1, 4, 0x1000, 1, 0x1234u);
        EXPECT_EQ(hex_of(write.RequestBuffer().data() + 10, 2), "8134");
        EXPECT_EQ(write.FormatRequest(32).rfind("memory_type=81, element_size=34, ", 0), 0u);
    }
    for (uint32_t size : {1u, 2u, 8u, 0u}) {
        Command<xq::read_memory> read(target);
        std::string text;
        EXPECT_EQ(raised_number([&] { read.SetAccess(3, size, 0x1000, 1, 7u); }, &text), 0x30002u);
        EXPECT_NE(text.find(kAsidText), std::string::npos) << text;
        // Nothing of the refused access reached the request.
        EXPECT_EQ(hex_of(read.RequestBuffer().data() + 10, 10), "00000000000000000000");
    }
    EXPECT_THROW(Nail::CheckAsidElementSize(2), BadParameter);
    EXPECT_NO_THROW(Nail::CheckAsidElementSize(4));
}

// Every address the requests carry: what the 32-bit field cannot hold is refused, never cut.
TEST(XqMemoryCommands, AddressesBeyondThirtyTwoBitsAreRefused) {
    const TargetSelector target(0, 0, 0);
    Command<xq::read_memory> read(target);
    Command<xq::write_memory> write(target, std::vector<uint8_t>(4, 0));
    Command<xq::read_mod_write> modify(target);
    Command<xq::cache_operation> cache(target);
    const std::vector<std::pair<const char*, std::function<void(uint64_t)>>> setters = {
        {"read_memory", [&](uint64_t a) { read.SetAddress(a); }},
        {"read_memory access", [&](uint64_t a) { read.SetAccess(1, 4, a, 1); }},
        {"write_memory", [&](uint64_t a) { write.SetAddress(a); }},
        {"read_mod_write", [&](uint64_t a) { modify.SetAddress(a); }},
        {"cache_operation", [&](uint64_t a) { cache.SetAddress(a); }},
    };
    const std::vector<Nail::CommandBase*> commands = {&read, &read, &write, &modify, &cache};
    const struct {
        uint64_t address;
        const char* field; // nullptr: refused
    } cases[] = {
        {0x80001000u, "80001000"},        {0xFFFFFFFF80001000ull, "80001000"},
        {0x100000000ull, nullptr},        {0xFFFFFFFF00001000ull, nullptr},
        {0x0000000180000000ull, nullptr},
    };
    for (std::size_t i = 0; i < setters.size(); ++i) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(setters[i].first) + " " + std::to_string(c.address));
            Nail::PutU32(commands[i]->RequestBuffer().data() + 12, 0);
            const uint32_t raised = raised_number([&] { setters[i].second(c.address); });
            EXPECT_EQ(raised, c.field ? 0u : 0x30002u);
            EXPECT_EQ(hex_of(commands[i]->RequestBuffer().data() + 12, 4),
                      c.field ? c.field : "00000000");
        }
    }
}
TEST(XqMemoryCommands, ReplyPayloadRequirements) {
    const TargetSelector target(0, 0, 0);
    const std::vector<uint8_t> four(4, 1);
    auto read = [&] { return new Command<xq::read_memory>(target); };
    auto read_context = [&] { return new Command<xq::read_context>(target); };
    auto modify = [&] { return new Command<xq::read_mod_write>(target); };
    const char* missing2 = "Payload missing, required 2 bytes but got 0";
    const char* short2 = "Received payload size too short, required 2 bytes but got 1";
    const std::vector<ReplyCase> cases = {
        {read, 20, 0, 0x90003, missing2},
        {read, 20, 1, 0x100003, short2},
        {read, 20, 2, 0, ""},
        {read_context, 22, 0, 0x90003, missing2},
        {read_context, 22, 1, 0x100003, short2},
        {read_context, 22, 3, 0, ""},
        {modify, 78, 0, 0x90003, "Payload missing, required 6 bytes but got 0"},
        {modify, 78, 5, 0x100003, "Received payload size too short, required 6 bytes but got 5"},
        {modify, 78, 6, 0, ""},
        {[&] { return new Command<xq::write_memory>(target, four); }, 21, 0, 0, ""},
        {[&] { return new Command<xq::write_context>(target, four); }, 23, 0, 0, ""},
        {[&] { return new Command<xq::cache_operation>(target); }, 79, 0, 0, ""},
    };
    for (const ReplyCase& c : cases) {
        check_reply_case(c, std::vector<uint8_t>(c.payload), std::vector<uint8_t>(8));
    }
}

TEST(XqMemoryCommands, ReplyWindows) {
    const TargetSelector target(0, 0, 0);
    Command<xq::read_memory> read(target);
    read.AcceptReply(xq_reply(20, {0xaa, 0xbb, 1, 2, 3, 4, 5}));
    EXPECT_EQ(read.ReplyPayloadSize(), 5);
    EXPECT_EQ(hex_of(read.Reply()), "0102030405");

    Command<xq::read_mod_write> modify(target);
    EXPECT_THROW(modify.value_written(), Generic);
    modify.AcceptReply(xq_reply(78, {0, 0, 0x12, 0x34, 0x56, 0x78, 9}));
    EXPECT_EQ(modify.value_written(), 0x12345678u);
    EXPECT_EQ(modify.ReplyPayloadSize(), 1);
    EXPECT_EQ(hex_of(modify.Reply()), "09");
    EXPECT_EQ(modify.FormatReply(32), "value_written=12345678");

    Command<xq::write_memory> write(target, std::vector<uint8_t>(4));
    write.AcceptReply(xq_reply(21, {7, 8}));
    EXPECT_EQ(hex_of(write.Reply()), "0708");
    EXPECT_EQ(write.FormatReply(32), "");
}

TEST(XqMemoryCommands, ReadModWriteOperationByte) {
    Command<xq::read_mod_write> modify(TargetSelector(0, 0, 0));
    const struct {
        uint32_t code;
        bool atomic;
        const char* byte;
    } cases[] = {{0, false, "00"}, {1, true, "03"}, {2, false, "04"}, {127, true, "ff"}};
    for (const auto& c : cases) {
        modify.SetOperation(c.code, c.atomic);
        EXPECT_EQ(hex_of(modify.RequestBuffer().data() + 11, 1), c.byte);
    }
    EXPECT_THROW(modify.SetOperation(128u, false), BadParameter);
    EXPECT_EQ(hex_of(modify.RequestBuffer().data() + 11, 1), "ff");
}

TEST(XqMemoryCommands, RequestTextForms) {
    const TargetSelector target(0, 0, 0);
    Command<xq::read_memory> read(target);
    read.SetAccess(0x21, 2, 0x80001000u, 0x1ff);
    EXPECT_EQ(read.FormatRequest(32),
              "memory_type=21, element_size=02, address=80001000, element_count=000001ff");

    Command<xq::read_context> read_context(target);
    read_context.SetContextMode(0xFFFF);
    read_context.SetContextBlockSize(0x30);
    EXPECT_EQ(read_context.FormatRequest(32),
              "context_mode=<unknown value for context_mode : 0000ffff>, "
              "context_block_size=0030");
    read_context.SetContextMode(11);
    EXPECT_EQ(read_context.FormatRequest(32),
              "context_mode=hw_call_stack, context_block_size=0030");

    Command<xq::read_mod_write> modify(target);
    modify.SetMemoryType(3);
    modify.SetOperation(1u, true);
    modify.SetAddress(0xa0000010u);
    modify.SetNewValue(0xdeadbeef);
    modify.SetModifyMask(0xffff0000);
    modify.SetRepeat(0xffff);
    EXPECT_EQ(modify.FormatRequest(32),
              "memory_type=03, operation=03, address=a0000010, new_value=deadbeef, "
              "modify_mask=ffff0000, repeat=0000ffff");

    Command<xq::cache_operation> cache(target);
    cache.SetAddress(0x80000000u);
    cache.SetLineSize(32);
    cache.SetOperation(0x15);
    cache.SetCount(4);
    cache.SetFlags(3);
    EXPECT_EQ(cache.FormatRequest(32),
              "address=80000000, line_size=00000020, operation=00000015, count=00000004, "
              "flags=eva:1 unused_bits:00000002");
    cache.SetFlags(0x80000000u);
    EXPECT_EQ(cache.FormatRequest(32).substr(cache.FormatRequest(32).find("flags=")),
              "flags=eva:0 unused_bits:80000000");
}

// Memory data dumps in elements of the printed element size, in the memory byte order, from the
// request's address in the form the address kind selects.
TEST(XqMemoryCommands, MemoryDataForms) {
    const TargetSelector target(0, 0, 0);
    std::vector<uint8_t> data(20);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(0x41 + i);
    }
    Command<xq::write_memory> write(target, data);
    write.SetAccess(0, 4, 0x80001000u, 5);
    const std::string fields =
        "memory_type=00, element_size=04, address=80001000, element_count=00000005, ";
    EXPECT_EQ(write.FormatRequest(32),
              fields + "data=[20]\n" +
                  dump_line("0x80001000", " 41424344 45464748 494a4b4c 4d4e4f50", 36,
                            "ABCDEFGHIJKLMNOP") +
                  "\n" + dump_line("0x80001010", " 51525354", 36, "QRST"));
    write.print_options.memory_data_order = 0;
    write.print_options.address_kind = 2;
    EXPECT_EQ(write.FormatRequest(8),
              fields + "data=[20]\n" +
                  dump_line("0x0000000080001000", " 44434241 48474645", 36, "ABCDEFGH"));

    Command<xq::read_memory> read(target);
    read.SetAccess(0, 2, 0x1000, 3);
    read.AcceptReply(xq_reply(20, {0, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(read.FormatReply(32),
              "data=[6]\n" + dump_line("0x00001000", " 0102 0304 0506", 40, "......"));
    EXPECT_EQ(read.FormatReply(0), "data=[6]");
}

// An element size byte that no dump group has shows single bytes.
TEST(XqMemoryCommands, OddElementSizesDumpSingleBytes) {
    for (uint8_t size : {0, 3, 5, 6, 12, 32, 255}) {
        Command<xq::read_memory> read(TargetSelector(0, 0, 0));
        read.SetAccess(0, size, 0x1000, 1);
        read.AcceptReply(xq_reply(20, {0, 0, 1, 2, 3, 4}));
        EXPECT_EQ(read.FormatReply(32),
                  "data=[4]\n" + dump_line("0x00001000", " 01 02 03 04", 48, "...."))
            << int(size);
    }
}

// Every printer on every cut of well-formed messages, each in a buffer of exactly its size: a
// printer may fail with out_of_range but never reads past the bytes it was given.
TEST(XqMemoryCommands, PrintersStayInsideTheMessage) {
    const TargetSelector target(0, 0, 0);
    const std::vector<uint8_t> data(24, 0x33);
    Command<xq::write_memory> write(target, data);
    write.SetAccess(1, 8, 0x2000, 3);
    Command<xq::read_mod_write> modify(target);
    Command<xq::cache_operation> cache(target);
    Command<xq::read_memory> read(target);
    read.SetAccess(1, 16, 0x2000, 1);
    const MessageBuffer read_reply = xq_reply(20, std::vector<uint8_t>(18, 0x44));
    const MessageBuffer modify_reply = xq_reply(78, std::vector<uint8_t>(8, 0x55));

    using Printer = std::function<std::string(const MessageView&)>;
    const Nail::PrintOptions options;
    const MessageView read_request(read.RequestBuffer().data(), 20);
    const std::vector<std::pair<MessageBuffer, Printer>> cases = {
        {write.RequestBuffer(),
         [&](const MessageView& m) { return xq::write_memory_request_text(options, m, 64); }},
        {read.RequestBuffer(),
         [&](const MessageView& m) { return xq::read_memory_request_text(options, m, 64); }},
        {read_reply,
         [&](const MessageView& m) {
             return xq::read_memory_reply_text(options, m, read_request, 64);
         }},
        {modify.RequestBuffer(),
         [&](const MessageView& m) { return xq::read_mod_write_request_text(options, m, 64); }},
        {modify_reply,
         [&](const MessageView& m) {
             return xq::read_mod_write_reply_text(options, m, MessageView(), 64);
         }},
        {cache.RequestBuffer(),
         [&](const MessageView& m) { return xq::cache_operation_request_text(options, m, 64); }},
    };
    for (const auto& c : cases) {
        print_each_cut(c.first, c.second);
    }
    // A payload length that claims more than arrived: the count is what the message holds.
    std::vector<uint8_t> claimed = bytes_of("140000000000000000ff0000abcd");
    EXPECT_EQ(xq::read_memory_reply_text(options, MessageView(claimed.data(), claimed.size()),
                                         read_request, 64),
              "data=[2]\n" + dump_line("0x00002000", " abcd", 33, ".."));
}

// The transfers of the device layer, chunk by chunk: the chunk sizes and the flags each request
// carries.
TEST(XqMemoryCommands, ChunkedTransfers) {
    const TargetSelector target(0, 0, 0);
    // 600 elements of 4 bytes at 0x80001000 with a largest reply payload of 1024 bytes.
    const zel::address_range range =
        Nail::range_from_length(TargetAddress(0x80001000u, TargetAddress::kind_32), 600 * 4);
    auto positions =
        Nail::split_range(range, Nail::LargestChunk(Nail::MemoryAccess::xq_read, 1024, 4));
    std::vector<std::string> requests;
    for (auto it = positions.first; it != positions.second; it.advance()) {
        Command<xq::read_memory> read(target);
        read.SetAccess(0, 4, it.chunk.start,
                       static_cast<uint32_t>(Nail::range_length(it.chunk) / 4));
        read.SetHeaderFlags(xq::access_flag | xq::continued_flag);
        requests.push_back(hex_of(read.RequestBuffer().data() + 1, 1) + " " +
                           hex_of(read.RequestBuffer().data() + 12, 8));
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"03 80001000000000ff", "03 800013fc000000ff",
                                                  "03 800017f80000005a"}));

    // Writes carry the continued flag while more chunks follow.
    for (const auto& c : std::vector<std::pair<uint64_t, std::string>>{
             {3000, "03 03 01"}, {1014, "01"}, {1015, "03 01"}}) {
        const zel::address_range bytes =
            Nail::range_from_length(TargetAddress(0x1000, TargetAddress::kind_32), c.first);
        auto p =
            Nail::split_range(bytes, Nail::LargestChunk(Nail::MemoryAccess::xq_write, 1024, 1));
        std::string flags;
        for (auto it = p.first; it != p.second; it.advance()) {
            Command<xq::write_memory> write(target,
                                            std::vector<uint8_t>(Nail::range_length(it.chunk)));
            write.SetHeaderFlags(static_cast<uint8_t>(
                xq::access_flag |
                (Nail::another_chunk_follows(it, p.second) ? xq::continued_flag : 0)));
            flags += (flags.empty() ? "" : " ") + hex_of(write.RequestBuffer().data() + 1, 1);
        }
        EXPECT_EQ(flags, c.second) << c.first;
    }
}

// Context blocks print as the register listing of the request's context, in the options'
// naming scheme, register byte order and word order.
TEST(XqMemoryCommands, ContextForms) {
    const TargetSelector target(0, 0, 0);
    const std::string row = "\n" + std::string(11, ' ');
    const std::vector<uint8_t> block = bytes_of("0000000100000002");

    Command<xq::write_context> write(target, block);
    write.SetContextMode(0);
    write.SetContextBlockSize(static_cast<uint16_t>(block.size()));
    write.print_options.abi = targets::abi::o32;
    EXPECT_EQ(write.FormatRequest(32), "context_mode=general, context_block_size=0008, "
                                       "name=general registers=" +
                                           row + "zero=00000001 at=00000002 ");
    write.print_options.register_data_order = 0;
    EXPECT_EQ(write.FormatRequest(32), "context_mode=general, context_block_size=0008, "
                                       "name=general registers=" +
                                           row + "zero=01000000 at=02000000 ");

    // 48 bytes of context give a block size of 0x30.
    Command<xq::write_context> full(target, std::vector<uint8_t>(48, 0));
    full.SetContextBlockSize(48);
    full.print_options.abi = targets::abi::o32;
    EXPECT_EQ(full.FormatRequest(32).substr(0, 47),
              "context_mode=general, context_block_size=0030, ");

    Command<xq::read_context> read(target);
    read.SetContextMode(1);
    read.SetContextBlockSize(276);
    read.print_options.abi = targets::abi::o32;
    read.print_options.target_order = 0;
    read.AcceptReply(xq_reply(22, bytes_of("abcd01020304050607080102")));
    // The walk ends at the last whole 8-byte value; the words come in the target order.
    EXPECT_EQ(read.FormatReply(32),
              "name=floating_point_double registers=" + row + "d0=0506070801020304 ");
    read.print_options.target_order = 1;
    EXPECT_EQ(read.FormatReply(32),
              "name=floating_point_double registers=" + row + "d0=0102030405060708 ");

    // A scheme without contexts cannot name the block.
    read.print_options.abi = targets::abi::sh_renesas;
    EXPECT_EQ(read.FormatReply(32), "Exception raised when formatting command reply: No context "
                                    "support for abi sh_renesas");
}

} // namespace
