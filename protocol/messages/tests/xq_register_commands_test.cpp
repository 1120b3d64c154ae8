#include "protocol/messages/xq_register_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "targets/abi.h"

namespace {

using Generic = Nail::Error::code<127, 1>;

using Nail::Command;
using Nail::ConstBuffer;
using Nail::MessageBuffer;
using Nail::MessageView;
using Nail::TargetSelector;
using xq::register_entry;

const char* const kTooLarge = "Message size is larger than maximum data size permitted by protocol";
const std::string kRow = "\n" + std::string(11, ' ');

// Packs each input line: blank-separated pieces, either "hex:<bytes>" or "<struct format>:<values
// separated by commas>", concatenated; prints the message in hexadecimal, one line per input.
const char* const kPackScript =
    "import struct,sys\n"
    "for line in sys.argv[1].splitlines():\n"
    "  out=b''\n"
    "  for piece in line.split():\n"
    "    fmt,_,values=piece.partition(':')\n"
    "    if fmt=='hex': out+=bytes.fromhex(values)\n"
    "    else: out+=struct.pack(fmt,*[int(v) for v in values.split(',') if v])\n"
    "  print(out.hex())\n";

std::string hex_of(const uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string hex_of(const MessageBuffer& buffer) {
    return hex_of(buffer.data(), static_cast<std::size_t>(buffer.size()));
}

std::vector<uint8_t> bytes_of(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// An xq reply: code, zero flags, sequence, status bytes, the given payload length and bytes.
MessageBuffer reply_of(uint8_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes(10, 0);
    bytes[0] = code;
    bytes[9] = static_cast<uint8_t>(payload.size());
    bytes[8] = static_cast<uint8_t>(payload.size() >> 8);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return MessageBuffer::CopyOf(bytes.data(), bytes.size());
}

std::string header_piece(int code, int flags, uint16_t sequence, uint32_t core, uint16_t thread,
                         std::size_t payload) {
    return ">BBHBBI:" + std::to_string(code) + "," + std::to_string(flags) + "," +
           std::to_string(sequence) + "," + std::to_string(core & 255) + "," +
           std::to_string(1u << thread) + "," + std::to_string(payload);
}

std::string u(uint64_t value) {
    return std::to_string(value);
}

uint32_t raised_number(const std::function<void()>& action, std::string* text = nullptr) {
    try {
        action();
    } catch (const Nail::Error::any& e) {
        if (text) {
            *text = e.what();
        }
        return e.Number();
    }
    return 0;
}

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
            entry_pieces += " <II:" + u(e.index) + "," + u(e.size);
        }
        std::vector<uint8_t> values(random() % 40);
        for (uint8_t& b : values) {
            b = static_cast<uint8_t>(random());
        }
        const std::string value_piece =
            values.empty() ? "" : " hex:" + hex_of(values.data(), values.size());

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
            header_piece(73, 1, sequence, core, thread, 6 + 8 * entries.size() + values.size()) +
                " >HI:0," + u(entries.size()) + entry_pieces + value_piece);

        Command<xq::read_registers> read(target, entry_block);
        read.SetNumRegisters(w1);
        read.SetHeaderFlags(1);
        add(read, header_piece(74, 1, sequence, core, thread, 6 + 8 * entries.size()) + " >HI:0," +
                      u(w1) + entry_pieces);

        Command<xq::get_tcs> tcs(target);
        add(tcs, header_piece(80, 0, sequence, core, thread, 0));

        Command<xq::set_active_tc> active(target);
        active.SetActive(static_cast<uint8_t>(w2));
        add(active, header_piece(81, 0, sequence, core, thread, 1) + " >B:" + u(w2 & 0xFF));

        Command<xq::read_tlb> read_tlb(target);
        read_tlb.SetIndex(w1);
        add(read_tlb, header_piece(82, 0, sequence, core, thread, 6) + " >HI:0," + u(w1));

        Command<xq::write_tlb> write_tlb(target);
        write_tlb.SetIndex(w1);
        write_tlb.SetEntryLo0(w2);
        write_tlb.SetEntryLo1(w3);
        write_tlb.SetEntryHi(w4);
        write_tlb.SetPageMask(w5);
        add(write_tlb, header_piece(83, 0, sequence, core, thread, 22) + " >HIIIII:0," + u(w1) +
                           "," + u(w2) + "," + u(w3) + "," + u(w4) + "," + u(w5));

        // Start addresses given as 32-bit values or sign-extended to 64 bits.
        const uint64_t start = (w3 & 0x80000000u) ? (0xFFFFFFFF00000000ull | w3) : uint64_t{w3};
        Command<xq::bind_tc> bind(target);
        bind.SetTc(static_cast<uint8_t>(w2));
        bind.SetStartAddress(start);
        add(bind, header_piece(84, 0, sequence, core, thread, 10) + " >HII:0," + u(w2 & 0xFF) +
                      "," + u(w3));
    }
    EXPECT_EQ(ours, test_support::run_python(kPackScript, {layouts}));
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
        std::string text;
        EXPECT_EQ(raised_number([&] { Command<xq::read_registers> read(target, block); }, &text),
                  0x1007fu);
        EXPECT_NE(text.find(kTooLarge), std::string::npos) << text;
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

struct ReplyCase {
    const char* name;
    std::function<Nail::CommandBase*()> make;
    uint8_t code;
    std::size_t payload;
    uint32_t error; // 0: accepted
    const char* text;
};

TEST(XqRegisterCommands, ReplyPayloadRequirements) {
    const TargetSelector target(0, 0, 0);
    auto read = [&] { return new Command<xq::read_registers>(target, ConstBuffer()); };
    auto read_tlb = [&] { return new Command<xq::read_tlb>(target); };
    const std::vector<ReplyCase> cases = {
        {"read_registers", read, 74, 0, 0x90003, "Payload missing, required 2 bytes but got 0"},
        {"read_registers", read, 74, 1, 0x100003,
         "Received payload size too short, required 2 bytes but got 1"},
        {"read_registers", read, 74, 2, 0, ""},
        {"read_tlb", read_tlb, 82, 0, 0x90003, "Payload missing, required 18 bytes but got 0"},
        {"read_tlb", read_tlb, 82, 1, 0x100003,
         "Received payload size too short, required 18 bytes but got 1"},
        {"read_tlb", read_tlb, 82, 17, 0x100003,
         "Received payload size too short, required 18 bytes but got 17"},
        {"read_tlb", read_tlb, 82, 18, 0, ""},
        {"write_registers",
         [&] { return new Command<xq::write_registers>(target, ConstBuffer(), ConstBuffer()); }, 73,
         0, 0, ""},
        {"get_tcs", [&] { return new Command<xq::get_tcs>(target); }, 80, 0, 0, ""},
        {"set_active_tc", [&] { return new Command<xq::set_active_tc>(target); }, 81, 0, 0, ""},
        {"write_tlb", [&] { return new Command<xq::write_tlb>(target); }, 83, 0, 0, ""},
        {"bind_tc", [&] { return new Command<xq::bind_tc>(target); }, 84, 0, 0, ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " payload " + std::to_string(c.payload));
        std::unique_ptr<Nail::CommandBase> command(c.make());
        std::string text;
        EXPECT_EQ(
            raised_number(
                [&] { command->AcceptReply(reply_of(c.code, std::vector<uint8_t>(c.payload))); },
                &text),
            c.error);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(command->HasReply(), c.error == 0);
        EXPECT_THROW(command->AcceptReply(reply_of(c.code + 1, std::vector<uint8_t>(20))),
                     Nail::invalid_sequence_number);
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
    read.AcceptReply(reply_of(82, bytes_of("eeee0000000100000002000000030000000409")));
    EXPECT_EQ(read.entrylo0(), 1u);
    EXPECT_EQ(read.entrylo1(), 2u);
    EXPECT_EQ(read.entryhi(), 3u);
    EXPECT_EQ(read.pagemask(), 4u);
    EXPECT_EQ(read.ReplyPayloadSize(), 1);
    EXPECT_EQ(hex_of(read.Reply()), "09");
    EXPECT_EQ(read.FormatReply(32),
              "entrylo0=00000001, entrylo1=00000002, entryhi=00000003, pagemask=00000004");

    Command<xq::read_tlb> exact(TargetSelector(0, 0, 0));
    exact.AcceptReply(reply_of(82, std::vector<uint8_t>(18, 0)));
    EXPECT_EQ(exact.Reply().size(), 0);
}

TEST(XqRegisterCommands, ThreadContextList) {
    Command<xq::get_tcs> tcs(TargetSelector(0, 0, 0));
    tcs.AcceptReply(reply_of(80, {0, 1, 2}));
    EXPECT_EQ(tcs.tc_list(), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(tcs.FormatReply(32), "data=[3]\n" + std::string(13, ' ') + "0x00000000 00 01 02" +
                                       std::string(39, ' ') + "  ...");
    Command<xq::get_tcs> none(TargetSelector(0, 0, 0));
    none.AcceptReply(reply_of(80, {}));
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
    read.AcceptReply(reply_of(74, {0xee, 0xee}));
    EXPECT_EQ(read.ReplyPayloadSize(), 0);
    EXPECT_EQ(read.FormatReply(32), "registers=v0 a0 f3");

    // The values: a word, a 1-byte value in a word, an 8-byte value, and a stray byte that is
    // not a whole value.
    const std::vector<uint8_t> values = bytes_of("11223344ffffff5a010203040506070899");
    std::vector<uint8_t> payload = {0, 0};
    payload.insert(payload.end(), values.begin(), values.end());
    Command<xq::read_registers> answered(target, block);
    answered.print_options = options;
    answered.AcceptReply(reply_of(74, payload));
    EXPECT_EQ(answered.FormatReply(32),
              "registers=" + kRow + "v0=11223344 a0=5a f3=0102030405060708 ");
    // Cut inside the 8-byte value: the listing stops at the last whole value.
    payload.resize(2 + 12);
    Command<xq::read_registers> cut(target, block);
    cut.print_options = options;
    cut.AcceptReply(reply_of(74, payload));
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
    const MessageBuffer values_reply = reply_of(74, std::vector<uint8_t>(30, 0x22));
    const MessageBuffer tlb_reply = reply_of(82, std::vector<uint8_t>(18, 0x33));
    const MessageBuffer tcs_reply = reply_of(80, std::vector<uint8_t>(5, 0x44));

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
        const std::size_t size = static_cast<std::size_t>(c.first.size());
        for (std::size_t cut = 0; cut <= size; ++cut) {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[cut == 0 ? 1 : cut]);
            std::copy(c.first.data(), c.first.data() + cut, exact.get());
            try {
                c.second(MessageView(exact.get(), cut));
            } catch (const std::out_of_range&) {
            }
        }
    }
    // Whatever the count claims, the listing ends with the message.
    write.print_options = options;
    EXPECT_EQ(write.FormatRequest(32).rfind("num_registers=ffffffff, registers=", 0), 0u);
}

} // namespace
