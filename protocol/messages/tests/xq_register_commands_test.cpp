#include "protocol/messages/xq_register_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/printed_text.h"
#include "protocol/messages/tests/support/python_layouts.h"
#include "protocol/messages/tests/support/random_fields.h"
#include "targets/abi.h"

namespace {

using namespace messages_test;

using xq::register_entry;

// The seven requests for random targets, fields, register lists and sequence numbers, against
// the same messages packed by Python from the wire layouts: entries as two little-endian words.
TEST(XqRegisterCommands, RequestsMatchTheWireLayouts) {
    std::mt19937 random(4114);
    std::string layouts;
    std::string ours;
    for (int round = 0; round < 8; ++round) {
        const uint32_t core = random();
        const uint16_t thread = static_cast<uint16_t>(random() % 8);
        const TargetSelector target(random(), core, thread, static_cast<int16_t>(random() % 3));
        const uint16_t sequence = static_cast<uint16_t>(random());
        const uint32_t w1 = random(), w2 = random(), w3 = random(), w4 = random(), w5 = random();
        std::vector<register_entry> entries(random() % 9);
        std::string entry_pieces;
        for (register_entry& e : entries) {
            e.index = random();
            e.size = 1u << (random() % 5);
            entry_pieces += " <II:" + num(e.index) + "," + num(e.size);
        }
        const std::vector<uint8_t> values = random_bytes(random, random() % 40);
        const std::string value_piece = data_piece(values);

        auto add = [&](Nail::CommandBase& command, const std::string& layout) {
            command.SetSequenceNumber(sequence);
            ours += hex_of(command.RequestBuffer()) + "\n";
            layouts += layout + "\n";
        };
        const Nail::RegisterEntryBuffer entry_block = Nail::MakeRegisterEntryBuffer(entries, 0, 0);

        Command<xq::write_registers> write(target, entry_block, values);
        write.SetNumRegisters(static_cast<uint32_t>(entries.size()));
        write.SetHeaderFlags(1);
        add(write,
            xq_header_piece(73, 1, sequence, core, thread, 6 + 8 * entries.size() + values.size()) +
                " >HI:0," + num(entries.size()) + entry_pieces + value_piece);

        Command<xq::read_registers> read(target, entry_block);
        read.SetNumRegisters(w1);
        read.SetHeaderFlags(1);
        add(read, xq_header_piece(74, 1, sequence, core, thread, 6 + 8 * entries.size()) +
                      " >HI:0," + num(w1) + entry_pieces);

        Command<xq::get_tcs> tcs(target);
        add(tcs, xq_header_piece(80, 0, sequence, core, thread, 0));

        Command<xq::set_active_tc> active(target);
        active.SetActive(static_cast<uint8_t>(w2));
        add(active, xq_header_piece(81, 0, sequence, core, thread, 1) + " >B:" + num(w2 & 0xFF));

        Command<xq::read_tlb> read_tlb(target);
        read_tlb.SetIndex(w1);
        add(read_tlb, xq_header_piece(82, 0, sequence, core, thread, 6) + " >HI:0," + num(w1));

        Command<xq::write_tlb> write_tlb(target);
        write_tlb.SetIndex(w1);
        write_tlb.SetEntryLo0(w2);
        write_tlb.SetEntryLo1(w3);
        write_tlb.SetEntryHi(w4);
        write_tlb.SetPageMask(w5);
        add(write_tlb, xq_header_piece(83, 0, sequence, core, thread, 22) + " >HIIIII:0," +
                           num(w1) + "," + num(w2) + "," + num(w3) + "," + num(w4) + "," + num(w5));

        // Start addresses given as 32-bit values or sign-extended to 64 bits.
        const uint64_t start = (w3 & 0x80000000u) ? (0xFFFFFFFF00000000ull | w3) : uint64_t{w3};
        Command<xq::bind_tc> bind(target);
        bind.SetTc(static_cast<uint8_t>(w2));
        bind.SetStartAddress(start);
        add(bind, xq_header_piece(84, 0, sequence, core, thread, 10) + " >HII:0," + num(w2 & 0xFF) +
                      "," + num(w3));
    }
    EXPECT_EQ(ours, pack_pieces(layouts));
}

TEST(XqRegisterCommands, ReadRegistersAsTheDeviceSendsIt) {
    const std::vector<register_entry> entries = {{2, 4}, {35, 8}};
    const Nail::RegisterEntryBuffer block = Nail::MakeRegisterEntryBuffer(entries, 0, 0);
    Command<xq::read_registers> read(TargetSelector(0, 1, 0), block);
    read.SetNumRegisters(2);
    read.SetHeaderFlags(1);
    read.SetSequenceNumber(0xabcd);
    EXPECT_EQ(hex_of(read.RequestBuffer()), "4a01abcd010100000016"
                                            "000000000002"
                                            "0200000004000000"
                                            "2300000008000000");
    EXPECT_EQ(read.Name(), "read_registers");
    EXPECT_EQ(read.TargetText(), "c1t0");
}

TEST(XqRegisterCommands, NamesAndRequestSizes) {
    const TargetSelector target(0, 3, 2);
    Command<xq::get_tcs> tcs(target);
    Command<xq::set_active_tc> active(target);
    Command<xq::read_tlb> read_tlb(target);
    Command<xq::write_tlb> write_tlb(target);
    Command<xq::bind_tc> bind(target);
    Command<xq::write_registers> write(target, ConstBuffer(), ConstBuffer());
    Command<xq::read_registers> read(target, ConstBuffer());
    const struct {
        Nail::CommandBase* command;
        const char* name;
        int size;
    } cases[] = {
        {&write, "write_registers", 16}, {&read, "read_registers", 16},
        {&tcs, "get_tcs", 10},           {&active, "set_active_tc", 11},
        {&read_tlb, "read_tlb", 16},     {&write_tlb, "write_tlb", 32},
        {&bind, "bind_tc", 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command->Name(), c.name);
        EXPECT_EQ(c.command->RequestBuffer().size(), c.size) << c.name;
        EXPECT_EQ(c.command->RequestPayloadSize(), c.size - 10) << c.name;
        EXPECT_EQ(c.command->TargetText(), "c3t2") << c.name;
        EXPECT_EQ(hex_of(c.command->RequestBuffer().data() + 10, c.size - 10),
                  std::string(2 * (c.size - 10), '0'))
            << c.name;
    }
}

// The payload length carries 16 bits: a register list that would need more is refused before a
// request exists.
TEST(XqRegisterCommands, ListsUpToWhatThePayloadLengthCarries) {
    const TargetSelector target(0, 0, 0);
    std::vector<register_entry> entries(8191, register_entry{7, 4});
    {
        const Nail::RegisterEntryBuffer block = Nail::MakeRegisterEntryBuffer(entries, 0, 0);
        Command<xq::read_registers> read(target, block);
        EXPECT_EQ(read.RequestBuffer().size(), 65544);
        EXPECT_EQ(read.RequestPayloadSize(), 65534);
    }
    entries.push_back(register_entry{7, 4});
    {
        const Nail::RegisterEntryBuffer block = Nail::MakeRegisterEntryBuffer(entries, 0, 0);
        expect_too_large([&] { Command<xq::read_registers> read(target, block); });
    }
    // Entries and values together: 5460 registers of 4 bytes fit, 5461 would need a payload
    // length of 65538.
    const std::vector<uint8_t> values(65535, 0);
    const struct {
        std::size_t registers;
        std::size_t value_bytes;
        bool fits;
    } cases[] = {
        {5460, 5460 * 4, true}, {5461, 5461 * 4, false}, {0, 65529, true},
        {0, 65530, false},      {1, 65521, true},        {1, 65522, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.registers) + " " + std::to_string(c.value_bytes));
        const std::vector<register_entry> list(c.registers, register_entry{2, 4});
        const Nail::RegisterEntryBuffer block = Nail::MakeRegisterEntryBuffer(list, 0, 0);
        std::unique_ptr<Command<xq::write_registers>> write;
        const uint32_t raised = raised_number([&] {
            write.reset(new Command<xq::write_registers>(
                target, block, ConstBuffer(values.data(), c.value_bytes)));
        });
        EXPECT_EQ(raised, c.fits ? 0u : 0x1007fu);
        if (c.fits) {
            EXPECT_EQ(write->RequestPayloadSize(), 6 + 8 * c.registers + c.value_bytes);
        }
    }
}

TEST(XqRegisterCommands, EntryBufferWithEqualOrdersSharesTheCallersEntries) {
    std::vector<register_entry> entries = {{2, 4}, {35, 8}};
    const Nail::RegisterEntryBuffer block = Nail::MakeRegisterEntryBuffer(entries, 0, 0);
    EXPECT_FALSE(block.owns_copy());
    EXPECT_EQ(block.data(), reinterpret_cast<const uint8_t*>(entries.data()));
    EXPECT_EQ(block.size(), 16u);
    // What the vector holds when the command is built is what the request carries.
    entries[1].index = 36;
    Command<xq::read_registers> read(TargetSelector(0, 0, 0), block);
    EXPECT_EQ(hex_of(read.RequestBuffer().data() + 16, 16), "02000000040000002400000008000000");
}

TEST(XqRegisterCommands, EntryBufferWithOtherOrdersHoldsASwappedCopy) {
    const std::vector<register_entry> entries = {{0x11223344, 4}, {35, 0x80}};
    const std::vector<register_entry> original = entries;
    const Nail::RegisterEntryBuffer block = Nail::MakeRegisterEntryBuffer(entries, 1, 0);
    EXPECT_TRUE(block.owns_copy());
    EXPECT_NE(block.data(), reinterpret_cast<const uint8_t*>(entries.data()));
    EXPECT_EQ(entries, original);
    EXPECT_EQ(hex_of(block.data(), block.size()), "1122334400000004000000230000008"
                                                  "0");
}

TEST(XqRegisterCommands, EmptyEntryBuffer) {
    const Nail::RegisterEntryBuffer block =
        Nail::MakeRegisterEntryBuffer(std::vector<register_entry>(), 1, 0);
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.size(), 0u);
    EXPECT_FALSE(block.owns_copy());
}

TEST(XqRegisterCommands, CopyBufferBytes) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    const MessageBuffer block = MessageBuffer::CopyOf(bytes.data(), bytes.size());
    EXPECT_EQ(Nail::CopyBufferBytes(block), bytes);
    EXPECT_EQ(Nail::CopyBufferBytes(block, 100), bytes);
    EXPECT_EQ(Nail::CopyBufferBytes(block, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(Nail::CopyBufferBytes(block, 0).empty());
    EXPECT_TRUE(Nail::CopyBufferBytes(MessageBuffer()).empty());
    EXPECT_EQ(Nail::CopyBufferBytes(ConstBuffer(bytes), 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(Nail::CopyBufferBytes(ConstBuffer()).empty());
}

TEST(XqRegisterCommands, ReplyPayloadRequirements) {
    const TargetSelector target(0, 0, 0);
    auto read = [&] { return new Command<xq::read_registers>(target, ConstBuffer()); };
    auto read_tlb = [&] { return new Command<xq::read_tlb>(target); };
    const std::vector<ReplyCase> cases = {
        {read, 74, 0, 0x90003, "Payload missing, required 2 bytes but got 0"},
        {read, 74, 1, 0x100003, "Received payload size too short, required 2 bytes but got 1"},
        {read, 74, 2, 0, ""},
        {read_tlb, 82, 0, 0x90003, "Payload missing, required 18 bytes but got 0"},
        {read_tlb, 82, 1, 0x100003, "Received payload size too short, required 18 bytes but got 1"},
        {read_tlb, 82, 17, 0x100003,
         "Received payload size too short, required 18 bytes but got 17"},
        {read_tlb, 82, 18, 0, ""},
        {[&] { return new Command<xq::write_registers>(target, ConstBuffer(), ConstBuffer()); }, 73,
         0, 0, ""},
        {[&] { return new Command<xq::get_tcs>(target); }, 80, 0, 0, ""},
        {[&] { return new Command<xq::set_active_tc>(target); }, 81, 0, 0, ""},
        {[&] { return new Command<xq::write_tlb>(target); }, 83, 0, 0, ""},
        {[&] { return new Command<xq::bind_tc>(target); }, 84, 0, 0, ""},
    };
    for (const ReplyCase& c : cases) {
        check_reply_case(c, std::vector<uint8_t>(c.payload), std::vector<uint8_t>(20));
    }
    std::string text;
    EXPECT_EQ(raised_number([] { xq::CheckReplyPayload18(17); }, &text), 0x100003u);
    EXPECT_NE(text.find("required 18 bytes but got 17"), std::string::npos);
    EXPECT_EQ(raised_number([] { xq::CheckReplyPayload18(0); }), 0x90003u);
    EXPECT_EQ(raised_number([] { xq::CheckReplyPayload18(18); }), 0u);
}

TEST(XqRegisterCommands, TlbReply) {
    Command<xq::read_tlb> read(TargetSelector(0, 0, 0));
    EXPECT_THROW(read.entrylo0(), Generic);
    read.AcceptReply(xq_reply(82, bytes_of("eeee0000000100000002000000030000000409")));
    EXPECT_EQ(read.entrylo0(), 1u);
    EXPECT_EQ(read.entrylo1(), 2u);
    EXPECT_EQ(read.entryhi(), 3u);
    EXPECT_EQ(read.pagemask(), 4u);
    EXPECT_EQ(read.ReplyPayloadSize(), 1);
    EXPECT_EQ(hex_of(read.Reply()), "09");
    EXPECT_EQ(read.FormatReply(32),
              "entrylo0=00000001, entrylo1=00000002, entryhi=00000003, pagemask=00000004");

    Command<xq::read_tlb> exact(TargetSelector(0, 0, 0));
    exact.AcceptReply(xq_reply(82, std::vector<uint8_t>(18, 0)));
    EXPECT_EQ(exact.Reply().size(), 0);
}

TEST(XqRegisterCommands, ThreadContextList) {
    Command<xq::get_tcs> tcs(TargetSelector(0, 0, 0));
    tcs.AcceptReply(xq_reply(80, {0, 1, 2}));
    EXPECT_EQ(tcs.tc_list(), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(tcs.FormatReply(32), "data=[3]\n" + std::string(13, ' ') + "0x00000000 00 01 02" +
                                       std::string(39, ' ') + "  ...");
    Command<xq::get_tcs> none(TargetSelector(0, 0, 0));
    none.AcceptReply(xq_reply(80, {}));
    EXPECT_TRUE(none.tc_list().empty());
    EXPECT_EQ(none.FormatReply(32), "data=[0]");
    EXPECT_EQ(none.FormatRequest(32), "");
}

TEST(XqRegisterCommands, ThreadContextAndTlbTextForms) {
    const TargetSelector target(0, 0, 0);
    Command<xq::set_active_tc> active(target);
    active.SetActive(xq::no_active_tc);
    EXPECT_EQ(hex_of(active.RequestBuffer().data() + 10, 1), "ff");
    EXPECT_EQ(active.FormatRequest(32), "active=ff");

    Command<xq::read_tlb> read(target);
    read.SetIndex(0x1f);
    EXPECT_EQ(read.FormatRequest(32), "index=0000001f");

    Command<xq::write_tlb> write(target);
    write.SetIndex(5);
    write.SetEntryLo0(0x00012345);
    write.SetEntryLo1(0x00067891);
    write.SetEntryHi(0x80000001);
    write.SetPageMask(0x1fe000);
    EXPECT_EQ(write.FormatRequest(32), "index=00000005, entrylo0=00012345, entrylo1=00067891, "
                                       "entryhi=80000001, pagemask=001fe000");
    EXPECT_EQ(write.FormatReply(32),
              "Exception raised when formatting command reply: No message received, cannot "
              "access reply");
}

// The start address travels in a 32-bit field: an address that field cannot carry is refused
// instead of reaching another one.
TEST(XqRegisterCommands, BindTcStartAddress) {
    Command<xq::bind_tc> bind(TargetSelector(0, 0, 0));
    bind.SetTc(3);
    bind.SetStartAddress(0xFFFFFFFF80000000ull);
    EXPECT_EQ(hex_of(bind.RequestBuffer().data() + 12, 8), "0000000380000000");
    EXPECT_EQ(bind.FormatRequest(32), "tc=00000003, start_address=80000000");
    for (uint64_t address : {0x180000000ull, 0x100000000ull, 0xFFFFFFFF7FFFFFFFull}) {
        EXPECT_EQ(raised_number([&] { bind.SetStartAddress(address); }), 0x30002u) << address;
    }
    EXPECT_EQ(hex_of(bind.RequestBuffer().data() + 16, 4), "80000000");
}

// Register lists name the entries in the options' scheme; entries are read in the variable
// parameter order (little-endian, as the device sends them), values in the register order.
TEST(XqRegisterCommands, RegisterListForms) {
    const TargetSelector target(0, 0, 0);
    const std::vector<register_entry> entries = {{2, 4}, {4, 1}, {35, 8}};
    const Nail::RegisterEntryBuffer block = Nail::MakeRegisterEntryBuffer(entries, 0, 0);
    Nail::PrintOptions options;
    options.abi = targets::abi::o32;
    options.variable_params_order = 0;

    Command<xq::read_registers> read(target, block);
    read.SetNumRegisters(3);
    read.print_options = options;
    EXPECT_EQ(read.FormatRequest(32), "num_registers=00000003, registers=v0 a0 f3");
    // Two fixed bytes and no values: the names only.
    read.AcceptReply(xq_reply(74, {0xee, 0xee}));
    EXPECT_EQ(read.ReplyPayloadSize(), 0);
    EXPECT_EQ(read.FormatReply(32), "registers=v0 a0 f3");

    // The values: a word, a 1-byte value in a word, an 8-byte value, and a stray byte that is
    // not a whole value.
    const std::vector<uint8_t> values = bytes_of("11223344ffffff5a010203040506070899");
    std::vector<uint8_t> payload = {0, 0};
    payload.insert(payload.end(), values.begin(), values.end());
    Command<xq::read_registers> answered(target, block);
    answered.print_options = options;
    answered.AcceptReply(xq_reply(74, payload));
    EXPECT_EQ(answered.FormatReply(32),
              "registers=" + kRow + "v0=11223344 a0=5a f3=0102030405060708 ");
    // Cut inside the 8-byte value: the listing stops at the last whole value.
    payload.resize(2 + 12);
    Command<xq::read_registers> cut(target, block);
    cut.print_options = options;
    cut.AcceptReply(xq_reply(74, payload));
    EXPECT_EQ(cut.FormatReply(32), "registers=" + kRow + "v0=11223344 a0=5a ");

    Command<xq::write_registers> write(target, block,
                                       std::vector<uint8_t>(values.begin(), values.end() - 1));
    write.SetNumRegisters(3);
    write.print_options = options;
    EXPECT_EQ(write.FormatRequest(32), "num_registers=00000003, registers=" + kRow +
                                           "v0=11223344 a0=5a f3=0102030405060708 ");
    write.print_options.register_data_order = 0;
    EXPECT_EQ(write.FormatRequest(32), "num_registers=00000003, registers=" + kRow +
                                           "v0=44332211 a0=ff f3=0807060504030201 ");
}

// Every printer on every cut of well-formed messages, each in a buffer of exactly its size: a
// printer may fail with out_of_range but never reads past the bytes it was given.
TEST(XqRegisterCommands, PrintersStayInsideTheMessage) {
    const TargetSelector target(0, 0, 0);
    const std::vector<register_entry> entries = {{2, 4}, {35, 8}, {4, 16}};
    const Nail::RegisterEntryBuffer block = Nail::MakeRegisterEntryBuffer(entries, 0, 0);
    Nail::PrintOptions options;
    options.abi = targets::abi::o32;
    options.variable_params_order = 0;
    Command<xq::write_registers> write(target, block, std::vector<uint8_t>(28, 0x11));
    // A count far beyond the entries present.
    write.SetNumRegisters(0xFFFFFFFF);
    Command<xq::read_registers> read(target, block);
    read.SetNumRegisters(3);
    const MessageView read_request(read.RequestBuffer().data(), read.RequestBuffer().size());
    Command<xq::write_tlb> write_tlb(target);
    Command<xq::bind_tc> bind(target);
    const MessageBuffer values_reply = xq_reply(74, std::vector<uint8_t>(30, 0x22));
    const MessageBuffer tlb_reply = xq_reply(82, std::vector<uint8_t>(18, 0x33));
    const MessageBuffer tcs_reply = xq_reply(80, std::vector<uint8_t>(5, 0x44));

    using Printer = std::function<std::string(const MessageView&)>;
    const std::vector<std::pair<MessageBuffer, Printer>> cases = {
        {write.RequestBuffer(),
         [&](const MessageView& m) { return xq::write_registers_request_text(options, m, 64); }},
        {read.RequestBuffer(),
         [&](const MessageView& m) { return xq::read_registers_request_text(options, m, 64); }},
        {values_reply,
         [&](const MessageView& m) {
             return xq::read_registers_reply_text(options, m, read_request, 64);
         }},
        {tlb_reply,
         [&](const MessageView& m) {
             return xq::read_tlb_reply_text(options, m, MessageView(), 64);
         }},
        {tcs_reply,
         [&](const MessageView& m) {
             return xq::get_tcs_reply_text(options, m, MessageView(), 64);
         }},
        {write_tlb.RequestBuffer(),
         [&](const MessageView& m) { return xq::write_tlb_request_text(options, m, 64); }},
        {bind.RequestBuffer(),
         [&](const MessageView& m) { return xq::bind_tc_request_text(options, m, 64); }},
    };
    for (const auto& c : cases) {
        print_each_cut(c.first, c.second);
    }
    // Whatever the count claims, the listing ends with the message.
    write.print_options = options;
    EXPECT_EQ(write.FormatRequest(32).rfind("num_registers=ffffffff, registers=", 0), 0u);
}

} // namespace
