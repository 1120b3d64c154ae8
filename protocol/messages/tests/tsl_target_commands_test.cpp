#include "protocol/messages/tsl_target_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/printed_text.h"
#include "protocol/messages/tests/support/random_fields.h"
#include "targets/abi.h"

namespace {

using namespace messages_test;

// 32-bit words packed in a byte order, as a device prepares register lists.
std::vector<uint8_t> words(const std::vector<uint32_t>& values, uint32_t order) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : values) {
        for (int i = 0; i < 4; ++i) {
            const int shift = order == 1 ? 24 - 8 * i : 8 * i;
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    return bytes;
}

std::string spaces(std::size_t n) {
    return std::string(n, ' ');
}

// Python's packing of every request from its wire layout. One line per request:
// kind|sequence|flags|soc|core|thread|fixed fields|order|list|data.
const char* const kPackScript = R"(
import struct, sys
ids = {'reset': 32, 'suspend': 33, 'resume': 34, 'inquiry': 35, 'read_memory': 36,
       'write_memory': 37, 'read_mod_write': 40, 'write_registers': 41, 'read_registers': 42,
       'read_context': 43, 'write_context': 44, 'read_core_config': 50,
       'read_mod_write_registers': 95}
fixed = {'reset': '>I', 'suspend': '>', 'resume': '>I', 'inquiry': '>',
         'read_memory': '>IIIIIIQ', 'write_memory': '>IIIIIIQ', 'read_mod_write': '>IIIIIIQQQ',
         'write_registers': '>IiI', 'read_registers': '>IiI', 'read_mod_write_registers': '>IiIIQQ',
         'read_context': '>IiIH', 'write_context': '>IiIH', 'read_core_config': '>'}
for line in sys.argv[1].strip().split('\n'):
    kind, seq, flags, soc, core, thread, fields, order, lst, data = line.split('|')
    seq, flags, soc, core, thread = int(seq), int(flags), int(soc), int(core), int(thread)
    values = [int(x) for x in fields.split(',')] if fields else []
    e = '>' if order == '1' else '<'
    var = b''
    for item in (lst.split(';') if lst else []):
        numbers = [int(x) for x in item.split(':')]
        if kind in ('suspend', 'resume'):
            s, c, th, tc = numbers
            word = th & 0x7fff
            if tc != -1:
                word |= 0x8000 | ((tc & 0xffff) << 16)
            var += struct.pack(e + 'III', s, c, word)
        else:
            var += struct.pack(e + 'II', *numbers)
    var += bytes.fromhex(data) if data != '-' else b''
    body = struct.pack(fixed[kind], *values) + var
    head = struct.pack('>HHIHHHH', 16 + len(body), ids[kind], seq, flags, soc & 0xffff,
                       core & 0xffff, thread & 0x7f)
    print((head + body).hex())
)";

struct Built {
    std::string line;
    std::string request;
};

// Builds one request of each kind with random fields and describes it for the script.
class RequestMaker {
public:
    explicit RequestMaker(uint32_t seed) : random_(seed) {}

    Built make(const std::string& kind) {
        const TargetSelector target(random_() % 65536, random_() % 65536,
                                    static_cast<uint16_t>(random_() % 128),
                                    static_cast<int16_t>(random_() % 3) - 1);
        const uint16_t sequence = static_cast<uint16_t>(random_());
        const uint32_t order = random_() % 2;
        uint16_t flags = static_cast<uint16_t>(random_() % 4);
        std::vector<uint64_t> fields;
        std::string list;
        std::vector<uint8_t> data;
        std::unique_ptr<Nail::CommandBase> command;

        auto u32 = [&] { return static_cast<uint32_t>(random_()); };
        auto u64 = [&] { return (static_cast<uint64_t>(u32()) << 32) | u32(); };
        auto tc = [&] { return random_() % 4 == 0 ? -1 : static_cast<int32_t>(random_() % 64); };
        auto random_data = [&] { data = random_bytes(random_, random_() % 40); };
        std::vector<uint8_t> list_bytes;
        auto thread_list = [&] {
            std::vector<TargetSelector> targets(random_() % 4);
            for (TargetSelector& t : targets) {
                t = TargetSelector(
                    u32(), u32(), static_cast<uint16_t>(random_() % 0x8000),
                    static_cast<int16_t>(random_() % 3 == 0 ? -1 : random_() % 4096));
                list += (list.empty() ? "" : ";") + std::to_string(t.soc) + ":" +
                        std::to_string(t.core) + ":" + std::to_string(t.thread) + ":" +
                        std::to_string(t.tc);
            }
            list_bytes = tsl::ThreadListBytes(targets, order);
        };
        auto register_list = [&] {
            std::vector<uint32_t> entry_words;
            const std::size_t count = random_() % 5;
            for (std::size_t i = 0; i < count; ++i) {
                const uint32_t index = u32() % 400;
                const uint32_t size = 1u << (random_() % 5);
                entry_words.push_back(index);
                entry_words.push_back(size);
                list +=
                    (list.empty() ? "" : ";") + std::to_string(index) + ":" + std::to_string(size);
            }
            list_bytes = words(entry_words, order);
        };

        if (kind == "reset") {
            flags = 0;
            fields = {u32() % 12};
            auto c = std::make_unique<Command<tsl::reset>>(target);
            c->SetResetType(static_cast<uint32_t>(fields[0]));
            command = std::move(c);
        } else if (kind == "suspend" || kind == "resume") {
            flags = 0;
            thread_list();
            if (kind == "suspend") {
                command = std::make_unique<Command<tsl::suspend>>(target, list_bytes);
            } else {
                fields = {u32()};
                auto c = std::make_unique<Command<tsl::resume>>(target, list_bytes);
                c->SetStepCount(static_cast<uint32_t>(fields[0]));
                command = std::move(c);
            }
        } else if (kind == "inquiry") {
            flags = 0;
            command = std::make_unique<Command<tsl::inquiry>>(target);
        } else if (kind == "read_core_config") {
            flags = 0;
            command = std::make_unique<Command<tsl::read_core_config>>(target);
        } else if (kind == "read_memory" || kind == "write_memory") {
            fields = {u32(), u32(), u32(), u32(), u32(), u32(), u64()};
            auto fill = [&](auto& c) {
                c.SetFlagWord(flags);
                c.SetGuestId(static_cast<uint32_t>(fields[0]));
                c.SetOperationCount(static_cast<uint32_t>(fields[1]));
                c.SetMemoryType(static_cast<uint32_t>(fields[2]));
                c.SetAsid(static_cast<uint32_t>(fields[3]));
                c.SetElementSize(static_cast<uint32_t>(fields[4]));
                c.SetElementCount(static_cast<uint32_t>(fields[5]));
                c.SetAddress(fields[6]);
            };
            if (kind == "read_memory") {
                auto c = std::make_unique<Command<tsl::read_memory>>(target);
                fill(*c);
                command = std::move(c);
            } else {
                random_data();
                auto c = std::make_unique<Command<tsl::write_memory>>(target, data);
                fill(*c);
                command = std::move(c);
            }
        } else if (kind == "read_mod_write") {
            fields = {u32(), u32(), u32(), u32(), u32(), u32(), u64(), u64(), u64()};
            auto c = std::make_unique<Command<tsl::read_mod_write>>(target);
            c->SetFlagWord(flags);
            c->SetGuestId(static_cast<uint32_t>(fields[0]));
            c->SetOperationCount(static_cast<uint32_t>(fields[1]));
            c->SetMemoryType(static_cast<uint32_t>(fields[2]));
            c->SetAsid(static_cast<uint32_t>(fields[3]));
            c->SetOperation(static_cast<uint32_t>(fields[4]));
            c->SetElementSize(static_cast<uint32_t>(fields[5]));
            c->SetAddress(fields[6]);
            c->SetNewValue(fields[7]);
            c->SetModifyMask(fields[8]);
            command = std::move(c);
        } else if (kind == "write_registers" || kind == "read_registers") {
            register_list();
            const int32_t tc_id = tc();
            fields = {u32(), static_cast<uint64_t>(static_cast<int64_t>(tc_id)), u32() % 5};
            auto fill = [&](auto& c) {
                c.SetFlagWord(flags);
                c.SetGuestId(static_cast<uint32_t>(fields[0]));
                c.SetTcId(tc_id);
                c.SetNumRegisters(static_cast<uint32_t>(fields[2]));
            };
            if (kind == "write_registers") {
                random_data();
                auto c = std::make_unique<Command<tsl::write_registers>>(target, list_bytes, data);
                fill(*c);
                command = std::move(c);
            } else {
                auto c = std::make_unique<Command<tsl::read_registers>>(target, list_bytes);
                fill(*c);
                command = std::move(c);
            }
        } else if (kind == "read_mod_write_registers") {
            flags = 0;
            register_list();
            const int32_t tc_id = tc();
            fields = {u32(), static_cast<uint64_t>(static_cast<int64_t>(tc_id)),
                      u32(), u32(),
                      u64(), u64()};
            auto c = std::make_unique<Command<tsl::read_mod_write_registers>>(target, list_bytes);
            c->SetGuestId(static_cast<uint32_t>(fields[0]));
            c->SetTcId(tc_id);
            c->SetOperation(static_cast<uint32_t>(fields[2]));
            c->SetNumRegisters(static_cast<uint32_t>(fields[3]));
            c->SetNewValue(fields[4]);
            c->SetModifyMask(fields[5]);
            command = std::move(c);
        } else if (kind == "read_context" || kind == "write_context") {
            const int32_t tc_id = tc();
            fields = {u32(), static_cast<uint64_t>(static_cast<int64_t>(tc_id)), u32(),
                      u32() % 65536};
            auto fill = [&](auto& c) {
                c.SetFlagWord(flags);
                c.SetGuestId(static_cast<uint32_t>(fields[0]));
                c.SetTcId(tc_id);
                c.SetContext(static_cast<uint32_t>(fields[2]));
                c.SetContextSize(static_cast<uint16_t>(fields[3]));
            };
            if (kind == "read_context") {
                auto c = std::make_unique<Command<tsl::read_context>>(target);
                fill(*c);
                command = std::move(c);
            } else {
                random_data();
                auto c = std::make_unique<Command<tsl::write_context>>(target, data);
                fill(*c);
                command = std::move(c);
            }
        }
        command->SetSequenceNumber(sequence);

        std::string field_text;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Signed fields (tc_id) travel as written: Python packs them with 'i'.
            const bool is_tc = (kind.find("registers") != std::string::npos ||
                                kind.find("context") != std::string::npos) &&
                               i == 1;
            field_text += (i ? "," : "") + (is_tc ? std::to_string(static_cast<int64_t>(fields[i]))
                                                  : std::to_string(fields[i]));
        }
        Built built;
        built.line = kind + "|" + std::to_string(sequence) + "|" + std::to_string(flags) + "|" +
                     std::to_string(target.soc) + "|" + std::to_string(target.core) + "|" +
                     std::to_string(target.thread) + "|" + field_text + "|" +
                     std::to_string(order) + "|" + list + "|" + (data.empty() ? "-" : hex_of(data));
        built.request = hex_of(command->RequestBuffer());
        return built;
    }

private:
    std::mt19937 random_;
};

TEST(TslTargetCommands, RequestsMatchTheWireLayouts) {
    const char* const kinds[] = {"reset",           "suspend",
                                 "resume",          "inquiry",
                                 "read_memory",     "write_memory",
                                 "read_mod_write",  "write_registers",
                                 "read_registers",  "read_mod_write_registers",
                                 "read_context",    "write_context",
                                 "read_core_config"};
    RequestMaker maker(5);
    std::string input;
    std::string ours;
    for (int round = 0; round < 6; ++round) {
        for (const char* kind : kinds) {
            const Built built = maker.make(kind);
            input += built.line + "\n";
            ours += built.request + "\n";
        }
    }
    EXPECT_EQ(ours, test_support::run_python(kPackScript, {input}));
}

TEST(TslTargetCommands, LiteralRequests) {
    Command<tsl::reset> reset(TargetSelector(1, 2, 3, 4));
    reset.SetSequenceNumber(0x1234);
    reset.SetResetType(3);
    EXPECT_EQ(hex_of(reset.RequestBuffer()), "00140020000012340000000100020003"
                                             "00000003");
    EXPECT_EQ(reset.FormatRequest(32), "reset_type=hard_halt");
    EXPECT_EQ(reset.Name(), "reset");
    EXPECT_EQ(reset.TargetText(), "s1c2t3");
    reset.SetResetType(10);
    EXPECT_EQ(reset.FormatRequest(32), "reset_type=<unknown value for reset_type : 0000000a>");

    Command<tsl::suspend> bare{TargetSelector(), Nail::ConstBuffer()};
    EXPECT_EQ(bare.RequestBuffer().size(), 16);
    EXPECT_EQ(bare.FormatRequest(32), "");
    const std::vector<uint8_t> one = tsl::ThreadListBytes({TargetSelector(0, 1, 3, 2)}, 1);
    EXPECT_EQ(hex_of(one), "000000000000000100028003");
    EXPECT_EQ(Command<tsl::suspend>(TargetSelector(), one).RequestBuffer().size(), 28);

    // Two entries in little-endian variable order.
    const std::vector<uint8_t> two =
        tsl::ThreadListBytes({TargetSelector(0, 1, 3, 2), TargetSelector(0, 1, 3)}, 0);
    EXPECT_EQ(hex_of(two), "000000000100000003800200000000000100000003000000");
    Command<tsl::suspend> suspend(TargetSelector(), two);
    suspend.print_options.variable_params_order = 0;
    EXPECT_EQ(suspend.FormatRequest(32), "s0c1t3tc2,s0c1t3");

    Command<tsl::resume> resume(TargetSelector(),
                                tsl::ThreadListBytes({TargetSelector(0, 0, 0)}, 1));
    resume.SetStepCount(1);
    EXPECT_EQ(resume.FormatRequest(32), "step_count=00000001, s0c0t0");

    // read_context: 30 bytes, context_size a 16-bit field at 28.
    Command<tsl::read_context> read_context{TargetSelector()};
    read_context.SetTcId(-1);
    read_context.SetContextSize(0x1234);
    EXPECT_EQ(hex_of(read_context.RequestBuffer().Offset(16)), "00000000ffffffff000000001234");
    EXPECT_EQ(read_context.FormatRequest(32),
              "guest_id=00000000, tc_id=ffffffff, context=general, context_size=1234");
    read_context.SetContext(0xFFFFFFFFu);
    EXPECT_EQ(read_context.FormatRequest(32),
              "guest_id=00000000, tc_id=ffffffff, context=bad_context, context_size=1234");
    read_context.SetContext(13);
    EXPECT_EQ(read_context.FormatRequest(32),
              "guest_id=00000000, tc_id=ffffffff, context=<unknown value for context_mode : "
              "0000000d>, context_size=1234");

    // write_registers with registers of 4 and 8 bytes: 16 bytes of list, 12 of values.
    const std::vector<uint8_t> entries = words({2, 4, 35, 8}, 1);
    const std::vector<uint8_t> values = bytes_of("0000000a1122334455667788");
    Command<tsl::write_registers> write(TargetSelector(), entries, values);
    write.SetTcId(-1);
    write.SetNumRegisters(2);
    EXPECT_EQ(write.RequestBuffer().size(), 56);
    write.print_options.abi = targets::abi::o32;
    EXPECT_EQ(write.FormatRequest(32), "guest_id=00000000, tc_id=ffffffff, num_registers=00000002, "
                                       "registers=" +
                                           kRow + "v0=0000000a f3=1122334455667788 ");
    EXPECT_EQ(write.FormatReply(32), "Exception raised when formatting command reply: "
                                     "No message received, cannot access reply");

    // Data larger than the length field can carry is refused.
    std::vector<uint8_t> big(65535 - 48 + 1);
    try {
        Command<tsl::write_memory> refused(TargetSelector(), big);
        FAIL();
    } catch (const Generic& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Message size is larger than maximum data size permitted by protocol");
    }
    big.resize(65535 - 48);
    EXPECT_EQ(Command<tsl::write_memory>(TargetSelector(), big).RequestBuffer().size(), 65535);
    // Both blocks together count: 28 + 65487 + 20 bytes fill the length field exactly.
    EXPECT_EQ(Command<tsl::write_registers>(TargetSelector(), big, std::vector<uint8_t>(20))
                  .RequestBuffer()
                  .size(),
              65535);
    EXPECT_THROW(Command<tsl::write_registers>(TargetSelector(), big, std::vector<uint8_t>(21)),
                 Generic);
}

TEST(TslTargetCommands, ThreadListEntries) {
    const tsl::comms_thread_id with_tc{0, 0, 0x28005};
    EXPECT_EQ(with_tc.Selector(), TargetSelector(0, 0, 5, 2));
    const tsl::comms_thread_id without{7, 9, 5};
    EXPECT_EQ(without.Selector(), TargetSelector(7, 9, 5, -1));
    EXPECT_EQ(tsl::comms_thread_id::FromSelector(TargetSelector(0, 0, 5, 2)).thread_word, 0x28005u);
    EXPECT_EQ(tsl::comms_thread_id::FromSelector(TargetSelector(0, 0, 5)).thread_word, 5u);
    // A thread number cannot reach the flag bit.
    EXPECT_EQ(tsl::comms_thread_id::FromSelector(TargetSelector(0, 0, 0x8001)).thread_word, 1u);
}

TEST(TslTargetCommands, InquiryReply) {
    Command<tsl::inquiry> inquiry(TargetSelector(0, 1, 2));
    EXPECT_THROW(inquiry.pc(), Generic);
    EXPECT_THROW(inquiry.AcceptReply(tsl_reply(35, {})), PayloadMissing);
    expect_payload_short([&] { inquiry.AcceptReply(tsl_reply(35, std::vector<uint8_t>(31))); }, 32);
    EXPECT_THROW(inquiry.AcceptReply(tsl_reply(36, std::vector<uint8_t>(32))),
                 Nail::invalid_sequence_number);
    EXPECT_FALSE(inquiry.HasReply());

    const std::vector<uint8_t> payload = bytes_of("ffffffff80001234"
                                                  "0000000100000006"
                                                  "0123456789abcdef"
                                                  "8000000000000001");
    inquiry.AcceptReply(tsl_reply(35, payload));
    EXPECT_EQ(inquiry.pc(), 0xffffffff80001234ull);
    EXPECT_EQ(inquiry.state(), 6u);
    EXPECT_EQ(inquiry.status(), 0x100000006ull);
    EXPECT_EQ(inquiry.status_data(), 0x0123456789abcdefull);
    EXPECT_TRUE(inquiry.reset_occurred());
    EXPECT_FALSE(inquiry.target_powered_off());
    EXPECT_FALSE(inquiry.has_channel_bitmap());
    EXPECT_TRUE(inquiry.channel_bitmap().empty());
    EXPECT_EQ(inquiry.ReplyPayloadSize(), -32);
    EXPECT_EQ(inquiry.FormatRequest(32), "");
    EXPECT_EQ(inquiry.FormatReply(32),
              "pc=ffffffff80001234, status=sw_break, status_data=0123456789abcdef, "
              "flags=reset_occurred:1 target_powered_off:0 unused_bits:0000000000000001");

    std::vector<uint8_t> full = payload;
    full[15] = 21;
    full[24] = 0x40;
    for (uint8_t i = 0; i < 32; ++i) {
        full.push_back(i);
    }
    inquiry.AcceptReply(tsl_reply(35, full));
    EXPECT_TRUE(inquiry.target_powered_off());
    EXPECT_TRUE(inquiry.has_channel_bitmap());
    ASSERT_EQ(inquiry.channel_bitmap().size(), 32u);
    EXPECT_EQ(inquiry.channel_bitmap()[31], 31);
    EXPECT_EQ(inquiry.ReplyPayloadSize(), 0);
    EXPECT_EQ(inquiry.FormatReply(32),
              "pc=ffffffff80001234, status=<unknown value for status : 0000000000000015>, "
              "status_data=0123456789abcdef, flags=reset_occurred:0 target_powered_off:1 "
              "unused_bits:0000000000000001");
}

TEST(TslTargetCommands, CoreConfigReply) {
    Command<tsl::read_core_config> config{TargetSelector()};
    EXPECT_THROW(config.AcceptReply(tsl_reply(50, {})), PayloadMissing);
    expect_payload_short([&] { config.AcceptReply(tsl_reply(50, std::vector<uint8_t>(28))); }, 29);
    std::vector<uint8_t> payload(29, 0xEE);
    payload[16] = 0x02;
    config.AcceptReply(tsl_reply(50, payload));
    EXPECT_EQ(config.endian(), 0x02);
    EXPECT_TRUE(config.byte_orders().command);
    EXPECT_FALSE(config.byte_orders().memory_data);
    EXPECT_EQ(config.ReplyPayloadSize(), 0);
    EXPECT_EQ(config.FormatReply(32),
              "endian=command:big memory_data:little register_data:big variable_params:big "
              "channel_data:big target:big unused_bits:00");
    payload[16] = 0xFF;
    config.AcceptReply(tsl_reply(50, payload));
    EXPECT_EQ(config.FormatReply(32),
              "endian=command:little memory_data:little register_data:little "
              "variable_params:little channel_data:little target:little unused_bits:a0");
}

TEST(TslTargetCommands, MemoryTextForms) {
    Command<tsl::read_memory> read{TargetSelector()};
    read.SetElementSize(4);
    read.SetElementCount(2);
    read.SetAddress(0x80001000);
    read.print_options.address_kind = 1;
    EXPECT_EQ(read.FormatRequest(32),
              "guest_id=00000000, operation_count=00000000, memory_type=00000000, asid=00000000, "
              "element_size=00000004, element_count=00000002, address=0000000080001000");
    read.AcceptReply(tsl_reply(36, bytes_of("4142434445464748")));
    EXPECT_EQ(read.FormatReply(32),
              "data=[8]\n" + spaces(13) + "0x80001000 41424344 45464748" + spaces(20) + "ABCDEFGH");
    // The byte limit cuts the dump, not the count; little-endian memory reverses each element.
    read.print_options.memory_data_order = 0;
    EXPECT_EQ(read.FormatReply(4),
              "data=[8]\n" + spaces(13) + "0x80001000 44434241" + spaces(29) + "ABCD");
    // 64-bit addresses print whole.
    read.SetAddress(0x123456789abcdef0ull);
    read.print_options.address_kind = 2;
    EXPECT_EQ(read.FormatReply(32), "data=[8]\n" + spaces(13) +
                                        "0x123456789abcdef0 44434241 48474645" + spaces(20) +
                                        "ABCDEFGH");
    // An element width the dump does not know shows single bytes.
    read.SetElementSize(0);
    EXPECT_EQ(read.FormatReply(32), "data=[8]\n" + spaces(13) +
                                        "0x123456789abcdef0 41 42 43 44 45 46 47 48" + spaces(26) +
                                        "ABCDEFGH");
    read.AcceptReply(tsl_reply(36, {}));
    EXPECT_EQ(read.FormatReply(32), "data=[0]");

    Command<tsl::write_memory> write(TargetSelector(), bytes_of("6869"));
    write.SetElementSize(1);
    write.SetElementCount(2);
    EXPECT_EQ(write.FormatRequest(32),
              "guest_id=00000000, operation_count=00000000, memory_type=00000000, asid=00000000, "
              "element_size=00000001, element_count=00000002, address=0000000000000000, "
              "data=[2]\n" +
                  spaces(13) + "0x00000000 68 69" + spaces(44) + "hi");
}

TEST(TslTargetCommands, ReadModWriteTextForms) {
    Command<tsl::read_mod_write> rmw{TargetSelector()};
    rmw.SetOperationCount(2);
    rmw.SetOperation(0x0603);
    rmw.SetElementSize(4);
    rmw.SetAddress(0x1000);
    rmw.SetNewValue(0xffffffffull);
    rmw.SetModifyMask(0x0000ffffull);
    rmw.print_options.address_kind = 1;
    EXPECT_EQ(rmw.FormatRequest(32),
              "guest_id=00000000, operation_count=00000002, memory_type=00000000, asid=00000000, "
              "operation=restore:0 new_values:1 old_values:1 op:01 atomic:1 "
              "unused_bits:00000000, element_size=00000004, address=0000000000001000, "
              "new_value=00000000ffffffff, modify_mask=000000000000ffff");

    rmw.AcceptReply(tsl_reply(40, bytes_of("4142434445464748494a4b4c4d4e4f50")));
    EXPECT_EQ(rmw.FormatReply(16), "old_values=\n" + spaces(11) + "0x00001000 41424344 45464748" +
                                       spaces(20) + "ABCDEFGH, new_values=\n" + spaces(11) +
                                       "0x00001000 494a4b4c 4d4e4f50" + spaces(20) + "IJKLMNOP");
    EXPECT_EQ(rmw.FormatReply(8), "old_values=\n" + spaces(11) + "0x00001000 41424344" +
                                      spaces(29) + "ABCD, new_values=\n" + spaces(11) +
                                      "0x00001000 494a4b4c" + spaces(29) + "IJKL");
    // Eight bytes with both: the first four are old values, the last four new ones.
    rmw.AcceptReply(tsl_reply(40, bytes_of("4142434445464748")));
    EXPECT_EQ(rmw.FormatReply(32), "old_values=\n" + spaces(11) + "0x00001000 41424344" +
                                       spaces(29) + "ABCD, new_values=\n" + spaces(11) +
                                       "0x00001000 45464748" + spaces(29) + "EFGH");
    rmw.SetOperation(0x0400);
    EXPECT_EQ(rmw.FormatReply(32), "new_values=\n" + spaces(11) + "0x00001000 41424344 45464748" +
                                       spaces(20) + "ABCDEFGH");
    rmw.SetOperation(0x0000);
    EXPECT_EQ(rmw.FormatReply(32), "");
    rmw.SetOperation(0x0200);
    rmw.SetElementSize(3);
    EXPECT_EQ(rmw.FormatReply(32), "");
    rmw.SetElementSize(0);
    EXPECT_EQ(rmw.FormatReply(32), "");
}

TEST(TslTargetCommands, RegisterTextForms) {
    // read_registers: entries (v0, 4) and (f3, 8) in little-endian variable order.
    Command<tsl::read_registers> read(TargetSelector(), words({2, 4, 35, 8}, 0));
    read.SetTcId(-1);
    read.SetNumRegisters(2);
    read.print_options.abi = targets::abi::o32;
    read.print_options.variable_params_order = 0;
    read.print_options.register_data_order = 0;
    EXPECT_EQ(read.FormatRequest(32),
              "guest_id=00000000, tc_id=ffffffff, num_registers=00000002, registers=v0 f3");
    read.AcceptReply(tsl_reply(42, bytes_of("78563412f0debc9a78563412")));
    EXPECT_EQ(read.FormatReply(32), "registers=" + kRow + "v0=12345678 f3=123456789abcdef0 ");
    // A reply with the first value only.
    read.AcceptReply(tsl_reply(42, bytes_of("78563412f0de")));
    EXPECT_EQ(read.FormatReply(32), "registers=" + kRow + "v0=12345678 ");
    EXPECT_EQ(read.ReplyPayloadSize(), 6);
    EXPECT_EQ(hex_of(read.Reply()), "78563412f0de");

    Command<tsl::read_mod_write_registers> rmw(TargetSelector(), words({2, 4, 1, 4}, 1));
    rmw.SetTcId(3);
    rmw.SetOperation(0x600);
    rmw.SetNumRegisters(2);
    rmw.SetNewValue(0x1122334455667788ull);
    rmw.SetModifyMask(0xffull);
    rmw.print_options.abi = targets::abi::o32;
    EXPECT_EQ(rmw.FormatRequest(32),
              "guest_id=00000000, tc_id=00000003, operation=restore:0 new_values:1 old_values:1 "
              "op:00 atomic:0 unused_bits:00000000, num_registers=00000002, "
              "new_value=1122334455667788, modify_mask=00000000000000ff, registers=v0 at");
    rmw.AcceptReply(tsl_reply(95, bytes_of("00000001000000020000000300000004")));
    EXPECT_EQ(rmw.FormatReply(32), "old_values=" + kRow + "v0=00000001 at=00000002, new_values=" +
                                       kRow + "v0=00000003 at=00000004");
}

TEST(TslTargetCommands, ContextTextForms) {
    Command<tsl::read_context> read{TargetSelector()};
    read.SetContextSize(8);
    read.print_options.abi = targets::abi::o32;
    read.AcceptReply(tsl_reply(43, bytes_of("0000000100000002")));
    EXPECT_EQ(read.FormatReply(32),
              "name=general registers=" + kRow + "zero=00000001 at=00000002 ");
    read.print_options.abi = targets::abi::sh_renesas;
    EXPECT_EQ(read.FormatReply(32), "Exception raised when formatting command reply: "
                                    "No context support for abi sh_renesas");

    // write_context prints its context as a number; the listing uses the data's bytes.
    Command<tsl::write_context> write(TargetSelector(), bytes_of("0102030405060708"));
    write.SetContext(1);
    write.SetContextSize(276);
    write.print_options.abi = targets::abi::o32;
    write.print_options.register_data_order = 0;
    EXPECT_EQ(write.FormatRequest(32),
              "guest_id=00000000, tc_id=00000000, context=00000001, context_size=0114, "
              "name=floating_point_double registers=" +
                  kRow + "d0=0403020108070605 ");
    write.SetContext(0);
    write.SetContextSize(0);
    EXPECT_EQ(write.FormatRequest(32),
              "guest_id=00000000, tc_id=00000000, context=00000000, context_size=0000, "
              "name=general registers=" +
                  kRow + "zero=04030201 at=08070605 ");
}

// Every printer, on messages cut anywhere and with length fields that claim anything, either
// prints or reports its failure: it never reads outside the message.
TEST(TslTargetCommands, PrintersStayInsideTheirMessages) {
    using RequestPrinter = std::string (*)(const PrintOptions&, const MessageView&, int);
    using ReplyPrinter =
        std::string (*)(const PrintOptions&, const MessageView&, const MessageView&, int);
    const RequestPrinter requests[] = {
        tsl::reset_request_text,           tsl::suspend_request_text,
        tsl::resume_request_text,          tsl::inquiry_request_text,
        tsl::read_memory_request_text,     tsl::write_memory_request_text,
        tsl::read_mod_write_request_text,  tsl::write_registers_request_text,
        tsl::read_registers_request_text,  tsl::read_mod_write_registers_request_text,
        tsl::read_context_request_text,    tsl::write_context_request_text,
        tsl::read_core_config_request_text};
    const ReplyPrinter replies[] = {
        tsl::reset_reply_text,           tsl::suspend_reply_text,
        tsl::resume_reply_text,          tsl::inquiry_reply_text,
        tsl::read_memory_reply_text,     tsl::write_memory_reply_text,
        tsl::read_mod_write_reply_text,  tsl::write_registers_reply_text,
        tsl::read_registers_reply_text,  tsl::read_mod_write_registers_reply_text,
        tsl::read_context_reply_text,    tsl::write_context_reply_text,
        tsl::read_core_config_reply_text};
    std::mt19937 random(3);
    PrintOptions options;
    options.abi = targets::abi::o32;
    auto message = [&](std::size_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) {
            // Mostly small numbers, so counts and sizes take values that matter.
            b = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 20);
        }
        if (size >= 2) {
            Nail::PutU16(bytes.data(), static_cast<uint16_t>(random() % 100));
        }
        return bytes;
    };
    int printed = 0;
    for (int round = 0; round < 400; ++round) {
        const std::vector<uint8_t> request = message(random() % 90);
        const std::vector<uint8_t> reply = message(random() % 90);
        const MessageView rq(request.data(), request.size());
        const MessageView rp(reply.data(), reply.size());
        options.variable_params_order = random() % 2;
        options.register_data_order = random() % 2;
        const int limit = static_cast<int>(random() % 40) - 4;
        for (std::size_t i = 0; i < 13; ++i) {
            try {
                requests[i](options, rq, limit);
                replies[i](options, rp, rq, limit);
                ++printed;
            } catch (const std::exception&) {
            }
        }
    }
    EXPECT_GT(printed, 1000);
}

} // namespace
