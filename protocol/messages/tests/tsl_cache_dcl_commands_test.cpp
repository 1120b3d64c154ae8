/*
 * Tests the cache, TLB, thread context, DCL and breakpoint commands from request bytes to printed
 * text. Requests are set up through the setters and compared with Python's packing or with literal
 * bytes. Replies are built by the support helpers, handed to AcceptReply and then read through
 * accessors, Reply and FormatReply. Size limits, short replies and messages whose length field
 * disagrees with their real size are covered separately. The last test calls the printing
 * functions directly, since it needs messages with inconsistent lengths.
 */
#include "protocol/messages/tsl_cache_dcl_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/python_layouts.h"
#include "protocol/messages/tests/support/random_fields.h"
#include "protocol/messages/text_form.h"

namespace {

using namespace messages_test;

// Every command built here pushes its request to built and the matching expression to expressions.
// The two lists must grow in step, because they are compared position by position after a single
// Python run. Random values make swapped fields visible, which equal or zero values would hide.
TEST(TslCacheDclCommands, RequestsMatchTheWireLayouts) {
    Random r(20240611);
    std::vector<std::string> built;
    std::vector<std::string> expressions;
    for (int round = 0; round < 3; ++round) {
        {
            const TargetSelector t = r.target();
            const uint32_t seq = r.u32();
            const uint64_t address = r.u64();
            const uint32_t a = r.u32(), b = r.u32(), c = r.u32(), flags = r.u32();
            Command<tsl::cache_operation> cmd(t);
            // The setter receives 16 bits while the header field is 32 bits wide, so the expected
            // value is masked in the same way.
            cmd.SetSequenceNumber(static_cast<uint16_t>(seq));
            cmd.SetAddress(address);
            cmd.SetLineSize(a);
            cmd.SetOperation(b);
            cmd.SetCount(c);
            cmd.SetFlags(flags);
            built.push_back(hex_of(cmd.RequestBuffer()));
            // 16 header bytes, an 8-byte address and four 4-byte fields make 40. The command id is
            // 51.
            expressions.push_back(tsl_header_expr(40, 51, seq & 0xFFFF, t) +
                                  "+struct.pack('>QIIII'," + num(address) + "," + num(a) + "," +
                                  num(b) + "," + num(c) + "," + num(flags) + ")");
        }
        {
            const TargetSelector t = r.target();
            const uint32_t type = r.u32(), start = r.u32(), count = r.u32(), ways = r.u32();
            const uint8_t flags = r.u8();
            Command<tsl::read_cache> cmd(t);
            cmd.SetType(type);
            cmd.SetStart(start);
            cmd.SetCount(count);
            cmd.SetWays(ways);
            cmd.SetFlags(flags);
            built.push_back(hex_of(cmd.RequestBuffer()));
            // Four 4-byte fields and one flag byte after the header make 33; the message is not
            // padded to a multiple of four.
            expressions.push_back(tsl_header_expr(33, 93, 0, t) + "+struct.pack('>IIIIB'," +
                                  num(type) + "," + num(start) + "," + num(count) + "," +
                                  num(ways) + "," + num(flags) + ")");
        }
        {
            const TargetSelector t = r.target();
            const std::vector<uint8_t> data = r.bytes(40);
            uint32_t v[7];
            // The seven values are drawn in the order they have on the wire, so v can be appended
            // to the expression as it stands.
            for (uint32_t& x : v) {
                x = r.u32();
            }
            const bool tag_only = r.u32() % 2 == 1;
            Command<tsl::write_cache> cmd(t, data);
            cmd.SetType(v[0]);
            cmd.SetStart(v[1]);
            cmd.SetCount(v[2]);
            cmd.SetWays(v[3]);
            cmd.SetTagCount(v[4]);
            cmd.SetDataCount(v[5]);
            cmd.SetWordSize(v[6]);
            cmd.SetTagOnly(tag_only);
            built.push_back(hex_of(cmd.RequestBuffer()));
            // Fixed part: 16 header bytes, seven 4-byte fields, the tag_only byte and three zero
            // bytes, 48 in all. The data follows directly and may have any length, since it need
            // not consist of whole words.
            std::string e =
                tsl_header_expr(48 + data.size(), 94, 0, t) + "+struct.pack('>IIIIIIIB3x'";
            for (uint32_t x : v) {
                e += "," + num(x);
            }
            expressions.push_back(e + "," + (tag_only ? "1" : "0") + ")+" + data_expr(data));
        }
        {
            const TargetSelector t = r.target();
            // These two requests consist of the header alone, so the length is 16 and just the id
            // differs.
            Command<tsl::get_tcs> tcs(t);
            built.push_back(hex_of(tcs.RequestBuffer()));
            expressions.push_back(tsl_header_expr(16, 52, 0, t));
            Command<tsl::get_tc_status> status(t);
            built.push_back(hex_of(status.RequestBuffer()));
            expressions.push_back(tsl_header_expr(16, 53, 0, t));
        }
        {
            const TargetSelector t = r.target();
            // The guest stays below 256, so this round trip says nothing about larger values.
            const uint32_t index = r.u32(), count = r.u32(), guest = r.u32() % 256;
            Command<tsl::read_tlb> cmd(t);
            cmd.SetIndex(index);
            cmd.SetCount(count);
            cmd.SetGuest(guest);
            built.push_back(hex_of(cmd.RequestBuffer()));
            expressions.push_back(tsl_header_expr(28, 54, 0, t) + "+struct.pack('>III'," +
                                  num(index) + "," + num(count) + "," + num(guest) + ")");
        }
        {
            const TargetSelector t = r.target();
            const uint32_t index = r.u32(), guest = r.u32(), legacy = r.u32(), ctl = r.u32();
            const uint64_t lo0 = r.u64(), lo1 = r.u64(), hi = r.u64(), mask = r.u64();
            Command<tsl::write_tlb> cmd(t);
            cmd.SetIndex(index);
            cmd.SetGuest(guest);
            cmd.SetEntryLo0(lo0);
            cmd.SetEntryLo1(lo1);
            cmd.SetEntryHi(hi);
            cmd.SetPageMaskLegacy(legacy);
            cmd.SetGuestCtl1(ctl);
            cmd.SetPageMask(mask);
            built.push_back(hex_of(cmd.RequestBuffer()));
            // The payload is 4 + 4 + 3 * 8 + 4 + 4 + 8 = 48 bytes, 64 with the header. The legacy
            // page mask and guestctl1 come before the 64-bit page mask, which is the last field.
            expressions.push_back(tsl_header_expr(64, 55, 0, t) + "+struct.pack('>IIQQQIIQ'," +
                                  num(index) + "," + num(guest) + "," + num(lo0) + "," + num(lo1) +
                                  "," + num(hi) + "," + num(legacy) + "," + num(ctl) + "," +
                                  num(mask) + ")");
        }
        {
            const TargetSelector t = r.target();
            const uint32_t tc = r.u32() % 256;
            const uint64_t start = r.u64();
            Command<tsl::bind_tc> cmd(t);
            cmd.SetTC(tc);
            cmd.SetStartAddress(start);
            built.push_back(hex_of(cmd.RequestBuffer()));
            // The 64-bit address follows the 4-byte tc at once, without alignment: 16 + 4 + 8 =
            // 28.
            expressions.push_back(tsl_header_expr(28, 56, 0, t) + "+struct.pack('>IQ'," + num(tc) +
                                  "," + num(start) + ")");
        }
        {
            const TargetSelector t = r.target();
            const std::vector<uint8_t> words = r.words(10);
            Command<tsl::dcl_setup_command_list> cmd(t, words);
            built.push_back(hex_of(cmd.RequestBuffer()));
            // The DCL version is packed little-endian while the word count beside it is
            // big-endian. The count is in 4-byte words, so 40 bytes of data give 10.
            expressions.push_back(tsl_header_expr(24 + words.size(), 63, 0, t) +
                                  "+struct.pack('<I',1)+struct.pack('>I'," + num(words.size() / 4) +
                                  ")+" + data_expr(words));
        }
        {
            const TargetSelector t = r.target();
            const std::vector<uint8_t> list = r.words(8);
            const std::vector<uint8_t> args = r.words(8);
            Command<tsl::dcl_run_now> cmd(t, list, args);
            built.push_back(hex_of(cmd.RequestBuffer()));
            // Both counts come before both blocks: the list starts at offset 28 and the arguments
            // follow right after it. An empty block is possible and simply adds no bytes.
            expressions.push_back(tsl_header_expr(28 + list.size() + args.size(), 64, 0, t) +
                                  "+struct.pack('<I',1)+struct.pack('>II'," + num(list.size() / 4) +
                                  "," + num(args.size() / 4) + ")+" + data_expr(list) + "+" +
                                  data_expr(args));
        }
        {
            const TargetSelector t = r.target();
            const uint32_t list_id = r.u32(), event = r.u32(), period = r.u32(), repeat = r.u32();
            // The DCL requests below share this version field and differ in id and in the zero,
            // one or two 4-byte fields after it, giving lengths of 20, 24 or 28.
            const std::string version = "+struct.pack('<I',1)";
            Command<tsl::dcl_remove_command_list> remove(t);
            remove.SetCommandListId(list_id);
            built.push_back(hex_of(remove.RequestBuffer()));
            expressions.push_back(tsl_header_expr(24, 65, 0, t) + version + "+struct.pack('>I'," +
                                  num(list_id) + ")");
            Command<tsl::dcl_attach_command_list> attach(t);
            attach.SetCommandListId(list_id);
            attach.SetEventId(event);
            built.push_back(hex_of(attach.RequestBuffer()));
            expressions.push_back(tsl_header_expr(28, 66, 0, t) + version + "+struct.pack('>II'," +
                                  num(list_id) + "," + num(event) + ")");
            Command<tsl::dcl_detach_command_list> detach(t);
            detach.SetCommandListId(list_id);
            detach.SetEventId(event);
            built.push_back(hex_of(detach.RequestBuffer()));
            expressions.push_back(tsl_header_expr(28, 67, 0, t) + version + "+struct.pack('>II'," +
                                  num(list_id) + "," + num(event) + ")");
            Command<tsl::dcl_setup_timed_event> timed(t);
            timed.SetPeriod(period);
            timed.SetRepeat(repeat);
            built.push_back(hex_of(timed.RequestBuffer()));
            expressions.push_back(tsl_header_expr(28, 68, 0, t) + version + "+struct.pack('>II'," +
                                  num(period) + "," + num(repeat) + ")");
            Command<tsl::dcl_remove_event> remove_event(t);
            remove_event.SetEventId(event);
            built.push_back(hex_of(remove_event.RequestBuffer()));
            expressions.push_back(tsl_header_expr(24, 69, 0, t) + version + "+struct.pack('>I'," +
                                  num(event) + ")");
            Command<tsl::dcl_flush_all> flush(t);
            built.push_back(hex_of(flush.RequestBuffer()));
            expressions.push_back(tsl_header_expr(20, 70, 0, t) + version);
        }
        {
            const TargetSelector t = r.target();
            const std::vector<uint8_t> data = r.bytes(12);
            const uint8_t type = r.u8();
            const bool insert = r.u32() % 2 == 1;
            const uint32_t size = r.u32();
            const uint64_t address = r.u64();
            Command<tsl::remote_breakpoint> cmd(t, data);
            cmd.SetType(type);
            cmd.SetInsert(insert);
            cmd.SetSize(size);
            cmd.SetAddress(address);
            built.push_back(hex_of(cmd.RequestBuffer()));
            // Type and insert take one byte each, two zero bytes align the size, and the 8-byte
            // address ends the fixed part at 32. The instruction bytes follow.
            expressions.push_back(tsl_header_expr(32 + data.size(), 89, 0, t) +
                                  "+struct.pack('>BB2xIQ'," + num(type) + "," +
                                  (insert ? "1" : "0") + "," + num(size) + "," + num(address) +
                                  ")+" + data_expr(data));
        }
    }
    // Comparing whole vectors also checks that Python returned one line for each request.
    EXPECT_EQ(built, python_hex(expressions));
}

TEST(TslCacheDclCommands, LiteralRequests) {
    // dcl_flush_all: the bare header, then the version as the bytes 01 00 00 00.
    Command<tsl::dcl_flush_all> flush((TargetSelector()));
    // The header starts with length 0014, which is 20, and id 0046, which is 70.
    EXPECT_EQ(hex_of(flush.RequestBuffer()), "00140046000000000000000000000000"
                                             "01000000");
    // The request text shows the version in the order of its bytes, hence 01000000, whereas reply
    // texts show 00000001.
    EXPECT_EQ(flush.FormatRequest(32), "dcl_version=01000000");
    EXPECT_EQ(flush.Name(), "dcl_flush_all");

    // dcl_run_now with three list words and two argument words: 48 bytes, arguments at 40.
    const std::vector<uint8_t> list = bytes_of("111111112222222233333333");
    const std::vector<uint8_t> args = bytes_of("aaaaaaaabbbbbbbb");
    Command<tsl::dcl_run_now> run(TargetSelector(), list, args);
    const MessageBuffer request = run.RequestBuffer();
    // 28 fixed bytes, 12 of list and 8 of arguments make 48; the arguments start at 28 + 12 = 40.
    ASSERT_EQ(request.size(), 48);
    EXPECT_EQ(Nail::GetU16(request.data()), 48);
    EXPECT_EQ(Nail::GetU32(request.data() + 20), 3u);
    EXPECT_EQ(Nail::GetU32(request.data() + 24), 2u);
    EXPECT_EQ(hex_of(request.data() + 40, 8), "aaaaaaaabbbbbbbb");
    // This size leaves out the 16-byte header but includes the version and the two counts: 48 - 16
    // = 32.
    EXPECT_EQ(run.RequestPayloadSize(), 32);

    // read_cache with tag_only and eva: flags byte 0x05, 33 bytes without padding.
    Command<tsl::read_cache> cache((TargetSelector()));
    cache.SetFlags(tsl::read_cache_tag_only | tsl::read_cache_eva);
    ASSERT_EQ(cache.RequestBuffer().size(), 33);
    // Offset 32 is the last byte of the message, after the header and four 4-byte fields.
    EXPECT_EQ(cache.RequestBuffer().data()[32], 0x05);

    // A removal carries insert 0 in the same layout as a planting.
    const std::vector<uint8_t> instruction = bytes_of("7000003f");
    Command<tsl::remote_breakpoint> plant(TargetSelector(0, 1), instruction);
    Command<tsl::remote_breakpoint> remove(TargetSelector(0, 1), instruction);
    plant.SetInsert(true);
    remove.SetInsert(false);
    plant.SetAddress(0x80001000);
    remove.SetAddress(0x80001000);
    std::string planted = hex_of(plant.RequestBuffer());
    const std::string removed = hex_of(remove.RequestBuffer());
    // Two digits stand for one byte, so position 34 is byte 17: the insert flag, just after the
    // header and the type byte.
    EXPECT_EQ(planted.substr(34, 2), "01");
    EXPECT_EQ(removed.substr(34, 2), "00");
    // With the flag overwritten the two texts must be equal, which proves that no other byte
    // depends on it.
    planted.replace(34, 2, "00");
    EXPECT_EQ(planted, removed);
}

TEST(TslCacheDclCommands, DclDataMustBeWholeWordsAndFitTheLengthField) {
    const std::vector<uint8_t> partial(6, 1);
    EXPECT_THROW(Command<tsl::dcl_setup_command_list>(TargetSelector(), partial), BadParameter);
    // The list is valid here and the arguments are not, so the second block has to be checked as
    // well.
    EXPECT_THROW(Command<tsl::dcl_run_now>(TargetSelector(), std::vector<uint8_t>(4), partial),
                 BadParameter);

    // 24 bytes before the words: 65508 bytes of words fill the 16-bit length exactly.
    const std::vector<uint8_t> largest(65508);
    Command<tsl::dcl_setup_command_list> fits(TargetSelector(), largest);
    // 24 + 65508 = 65532. One more word would make 65536, which a 16-bit length cannot hold, and
    // that is the case refused next.
    EXPECT_EQ(Nail::GetU16(fits.RequestBuffer().data()), 65532);
    EXPECT_EQ(Nail::GetU32(fits.RequestBuffer().data() + 20), 65508u / 4);
    EXPECT_THROW(
        Command<tsl::dcl_setup_command_list>(TargetSelector(), std::vector<uint8_t>(65512)),
        Generic);
    // The two blocks of dcl_run_now count together.
    const std::vector<uint8_t> half(32752);
    // 28 + 2 * 32752 = 65532 still fits. The next case adds 8 bytes and reaches 65540, although
    // either block would fit by itself.
    EXPECT_NO_THROW(Command<tsl::dcl_run_now>(TargetSelector(), half, half));
    EXPECT_THROW(Command<tsl::dcl_run_now>(TargetSelector(), half, std::vector<uint8_t>(32760)),
                 Generic);
    // Caught by hand because the detail text is checked too. 32 fixed bytes and 65504 of data make
    // 65536, one more than the largest length.
    try {
        Command<tsl::remote_breakpoint>(TargetSelector(), std::vector<uint8_t>(65504));
        FAIL();
    } catch (const Generic& e) {
        EXPECT_EQ(e.detail, "Message size is larger than maximum data size permitted by protocol");
    }
    // Byte data can reach the limit exactly: 48 + 65487 = 65535 is accepted and one byte more is
    // refused.
    EXPECT_THROW(Command<tsl::write_cache>(TargetSelector(), std::vector<uint8_t>(65488)), Generic);
    EXPECT_NO_THROW(Command<tsl::write_cache>(TargetSelector(), std::vector<uint8_t>(65487)));
}

// Every command with a required reply payload refuses shorter ones and keeps none of them.
TEST(TslCacheDclCommands, ShortRepliesAreRefused) {
    // Holds the commands through their base class so that one loop can drive different types. The
    // id is the one the reply must echo, and required is the smallest payload in bytes, without
    // the header.
    struct Case {
        std::unique_ptr<Nail::CommandBase> command;
        uint16_t id;
        int required;
    };
    const TargetSelector t;
    std::vector<Case> cases;
    cases.push_back({std::make_unique<Command<tsl::get_tc_status>>(t), 53, 4});
    // 32 bytes cover three 64-bit and two 32-bit fields. The 64-bit page mask after them is
    // optional and so not part of the minimum.
    cases.push_back({std::make_unique<Command<tsl::read_tlb>>(t), 54, 32});
    cases.push_back(
        {std::make_unique<Command<tsl::dcl_setup_command_list>>(t, ConstBuffer()), 63, 8});
    cases.push_back(
        {std::make_unique<Command<tsl::dcl_run_now>>(t, ConstBuffer(), ConstBuffer()), 64, 8});
    cases.push_back({std::make_unique<Command<tsl::dcl_remove_command_list>>(t), 65, 4});
    cases.push_back({std::make_unique<Command<tsl::dcl_attach_command_list>>(t), 66, 4});
    cases.push_back({std::make_unique<Command<tsl::dcl_detach_command_list>>(t), 67, 4});
    cases.push_back({std::make_unique<Command<tsl::dcl_setup_timed_event>>(t), 68, 8});
    cases.push_back({std::make_unique<Command<tsl::dcl_remove_event>>(t), 69, 4});
    cases.push_back({std::make_unique<Command<tsl::dcl_flush_all>>(t), 70, 4});
    // Three 4-byte counts; cache data after them is not required.
    cases.push_back({std::make_unique<Command<tsl::read_cache>>(t), 93, 12});
    for (Case& c : cases) {
        SCOPED_TRACE(c.command->Name());
        expect_short_tsl_replies_refused(*c.command, c.id, c.required);
        // Formatting without a reply returns this text and does not throw. Seeing it here also
        // shows that none of the refused replies was stored.
        EXPECT_EQ(c.command->FormatReply(32), "Exception raised when formatting command reply: "
                                              "No message received, cannot access reply");
        // A payload of exactly the required size is accepted, and the earlier refusals do not stop
        // the command from taking it.
        c.command->AcceptReply(
            tsl_reply(c.id, std::vector<uint8_t>(static_cast<std::size_t>(c.required))));
        EXPECT_TRUE(c.command->HasReply());
    }
    // Commands without fixed reply fields take an empty reply.
    Command<tsl::write_tlb> write(t);
    // An empty reply is valid here, and its text is empty as well.
    write.AcceptReply(tsl_reply(55, {}));
    EXPECT_EQ(write.ReplyPayloadSize(), 0);
    EXPECT_EQ(write.FormatReply(32), "");
}

TEST(TslCacheDclCommands, ReplyFields) {
    // The extra parentheses matter: without them the line would declare a function instead of an
    // object. Braces serve the same purpose further down.
    Command<tsl::dcl_setup_timed_event> timed((TargetSelector()));
    timed.AcceptReply(tsl_reply(68, bytes_of("0000000112345678")));
    EXPECT_EQ(timed.event_id(), 0x12345678u);
    // Replies carry the version big-endian, unlike requests, so these bytes read as 1.
    EXPECT_EQ(timed.dcl_version(), 1u);
    EXPECT_EQ(timed.FormatReply(32), "dcl_version=00000001, event_id=12345678");

    Command<tsl::dcl_setup_command_list> setup{TargetSelector(), ConstBuffer()};
    setup.AcceptReply(tsl_reply(63, bytes_of("00000001cafef00d")));
    EXPECT_EQ(setup.command_list_id(), 0xcafef00du);
    EXPECT_EQ(setup.FormatReply(32), "dcl_version=00000001, command_list_id=cafef00d");

    Command<tsl::dcl_run_now> run{TargetSelector(), ConstBuffer(), ConstBuffer()};
    run.AcceptReply(tsl_reply(64, bytes_of("0000000100000002a1a2a3a4b1b2b3b4")));
    // The count is in 4-byte words: 2 stands for the 8 bytes that Reply returns once the version
    // and the count are skipped.
    EXPECT_EQ(run.result_data_count(), 2u);
    EXPECT_EQ(hex_of(run.Reply()), "a1a2a3a4b1b2b3b4");

    Command<tsl::read_cache> cache((TargetSelector()));
    cache.AcceptReply(tsl_reply(93, bytes_of("000000020000000300000004")));
    EXPECT_EQ(cache.tag_count(), 2u);
    EXPECT_EQ(cache.data_count(), 3u);
    EXPECT_EQ(cache.word_size(), 4u);
    // ReplyPayloadSize counts what follows the fixed fields. The 12 bytes here are the three
    // counts, so nothing is left.
    EXPECT_EQ(cache.ReplyPayloadSize(), 0);
}

TEST(TslCacheDclCommands, TlbReplyWithAndWithoutPagemask) {
    Random r(20240611);
    const uint64_t lo0 = r.u64(), lo1 = r.u64(), hi = r.u64(), mask = r.u64();
    const uint32_t legacy = r.u32(), ctl = r.u32();
    // Python packs the reply, so the accessors are checked against a layout that the C++ code did
    // not produce. The full form has 24 + 8 + 8 = 40 bytes.
    const std::vector<std::string> packed = python_hex({
        "struct.pack('>QQQIIQ'," + num(lo0) + "," + num(lo1) + "," + num(hi) + "," + num(legacy) +
            "," + num(ctl) + "," + num(mask) + ")",
    });
    const std::vector<uint8_t> full = bytes_of(packed.at(0));

    Command<tsl::read_tlb> tlb((TargetSelector()));
    tlb.AcceptReply(tsl_reply(54, full));
    EXPECT_EQ(tlb.entrylo0(), lo0);
    EXPECT_EQ(tlb.entrylo1(), lo1);
    EXPECT_EQ(tlb.entryhi(), hi);
    EXPECT_EQ(tlb.pagemask_legacy(), legacy);
    EXPECT_EQ(tlb.guestctl1(), ctl);
    EXPECT_TRUE(tlb.has_pagemask());
    EXPECT_EQ(tlb.pagemask(), mask);
    // The page mask counts as a fixed field, so a full reply leaves no data.
    EXPECT_EQ(tlb.ReplyPayloadSize(), 0);
    EXPECT_EQ(tlb.FormatReply(32),
              "entrylo0=" + Nail::hex16(lo0) + ", entrylo1=" + Nail::hex16(lo1) +
                  ", entryhi=" + Nail::hex16(hi) + ", pagemask_legacy=" + Nail::hex8(legacy) +
                  ", guestctl1=" + Nail::hex8(ctl) + ", pagemask=" + Nail::hex16(mask));

    // An older probe ends after guestctl1. Bytes that trail the length field are not the
    // pagemask.
    std::vector<uint8_t> older =
        tsl_reply_bytes(54, std::vector<uint8_t>(full.begin(), full.begin() + 32));
    // These 8 bytes sit where the page mask would be but lie past the length of 48 in the header.
    // Code that trusted the buffer size would return EE bytes as the mask.
    older.insert(older.end(), 8, 0xEE);
    Command<tsl::read_tlb> old((TargetSelector()));
    old.AcceptReply(message(older));
    // The size is 32 received minus 40 for the full layout. It is signed and goes negative here,
    // so do not use it as a length unchecked; Reply still gives an empty buffer.
    EXPECT_EQ(old.ReplyPayloadSize(), -8);
    EXPECT_FALSE(old.has_pagemask());
    // Without the 64-bit field, pagemask falls back to the legacy value.
    EXPECT_EQ(old.pagemask(), legacy);
    EXPECT_EQ(old.Reply().size(), 0);
    const std::string text = old.FormatReply(32);
    // The search does not match pagemask_legacy=, because the equals sign must follow pagemask
    // directly.
    EXPECT_EQ(text.find("pagemask="), std::string::npos);
    EXPECT_NE(text.find("guestctl1=" + Nail::hex8(ctl)), std::string::npos);
}

TEST(TslCacheDclCommands, TcStatusEntries) {
    // mvpcontrol, then one whole entry in each byte order and 16 bytes of a partial one.
    const std::string entry_big =
        "00000001000000020000000300000004000000050000000600000000000000ff";
    const std::string entry_little =
        "01000000020000000300000004000000050000000600000007000000000000ff";
    Command<tsl::get_tc_status> big((TargetSelector()));
    // An entry takes 32 bytes: six 4-byte fields and an 8-byte status. The 32 digits at the end
    // are 16 bytes, half an entry, and must be dropped.
    big.AcceptReply(tsl_reply(53, bytes_of("8000000a" + entry_big + std::string(32, 'e'))));
    EXPECT_EQ(big.mvpcontrol(), 0x8000000au);
    // The argument is the byte order of the entries: 1 for big-endian, 0 for little-endian.
    const std::vector<tsl::tc_status_entry> entries = big.Entries(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tcbind, 1u);
    EXPECT_EQ(entries[0].is_last_halted, 6u);
    EXPECT_EQ(entries[0].status, 0xffu);
    // The comma and blank after mvpcontrol are printed whether or not entries follow; each entry
    // then begins with its own line feed.
    EXPECT_EQ(big.FormatReply(32),
              "mvpcontrol=8000000a, \n             [ 0] tcbind=00000001 tcstatus=00000002 "
              "tchalt=00000003 vpeconf0=00000004 pc=00000005 is_last_halted=00000006 "
              "status=00000000000000ff");

    Command<tsl::get_tc_status> little((TargetSelector()));
    little.AcceptReply(tsl_reply(53, bytes_of("00000000" + entry_little)));
    const std::vector<tsl::tc_status_entry> read_little = little.Entries(0);
    ASSERT_EQ(read_little.size(), 1u);
    EXPECT_EQ(read_little[0].tcbind, 1u);
    EXPECT_EQ(read_little[0].pc, 5u);
    // The last 8 bytes are 07, six zeros and ff. Read little-endian, ff becomes the top byte.
    EXPECT_EQ(read_little[0].status, 0xff00000000000007ull);
    // The printer takes the byte order from print_options, while Entries takes it from its
    // argument. Changing it after the reply was accepted still affects the text.
    little.print_options.variable_params_order = 0;
    EXPECT_NE(little.FormatReply(32).find("tcbind=00000001 "), std::string::npos);
    EXPECT_NE(little.FormatReply(32).find("status=ff00000000000007"), std::string::npos);

    // Entry counts by payload length: 4 none, 35 none, 36 one, 68 two.
    struct Case {
        std::size_t payload;
        std::size_t lines;
    };
    // Entries are counted as (payload - 4) / 32, rounded down: 35 leaves 31 bytes and gives none,
    // 36 leaves 32 and gives one, 68 leaves 64 and gives two.
    for (const Case& c : {Case{4, 0}, Case{35, 0}, Case{36, 1}, Case{68, 2}}) {
        Command<tsl::get_tc_status> command((TargetSelector()));
        command.AcceptReply(tsl_reply(53, std::vector<uint8_t>(c.payload, 0)));
        const std::string text = command.FormatReply(32);
        std::size_t lines = 0;
        for (char ch : text) {
            // Every entry starts with one line feed and the text has no others, so counting them
            // counts the entries.
            lines += ch == '\n';
        }
        EXPECT_EQ(lines, c.lines) << c.payload;
        EXPECT_EQ(command.Entries(1).size(), c.lines);
        if (c.lines == 0) {
            EXPECT_EQ(text, "mvpcontrol=00000000, ");
        }
        if (c.lines == 2) {
            EXPECT_NE(text.find("\n             [ 1] tcbind="), std::string::npos);
        }
    }
}

TEST(TslCacheDclCommands, RequestTexts) {
    Command<tsl::read_tlb> tlb((TargetSelector()));
    tlb.SetIndex(5);
    tlb.SetGuest(2);
    // The count was never set and prints as zero: fields that are not set are sent as zeros.
    EXPECT_EQ(tlb.FormatRequest(32), "index=00000005, count=00000000, guest=00000002");

    Command<tsl::bind_tc> bind((TargetSelector()));
    bind.SetTC(1);
    bind.SetStartAddress(0x100000000ull);
    EXPECT_EQ(bind.FormatRequest(32), "tc=00000001, start_address=0000000100000000");

    Command<tsl::read_cache> cache((TargetSelector()));
    cache.SetType(1);
    cache.SetFlags(0x0D);
    // 0x0D is 8 + 4 + 1. The named flags account for 5 of it, and the rest shows as
    // unused_bits:08, two digits for a one-byte field.
    EXPECT_EQ(cache.FormatRequest(32), "type=00000001, start=00000000, count=00000000, "
                                       "ways=00000000, flags=eva:1 skip_invalid:0 tag_only:1 "
                                       "unused_bits:08");

    Command<tsl::cache_operation> operation((TargetSelector()));
    operation.SetAddress(0xffffffff80001000ull);
    // The flags are a 32-bit word here with just one named bit, so bit 1, which is skip_invalid
    // for read_cache, is reported as unused.
    operation.SetFlags(0x80000003u);
    EXPECT_EQ(operation.FormatRequest(32), "address=ffffffff80001000, line_size=00000000, "
                                           "operation=00000000, count=00000000, "
                                           "flags=eva:1 unused_bits:80000002");

    Command<tsl::write_tlb> write((TargetSelector()));
    write.SetEntryHi(0x123456789abcdef0ull);
    write.SetPageMask(0xfedcba9876543210ull);
    EXPECT_EQ(write.FormatRequest(32),
              "index=00000000, guest=00000000, entrylo0=0000000000000000, "
              "entrylo1=0000000000000000, entryhi=123456789abcdef0, pagemask_legacy=00000000, "
              "guestctl1=00000000, pagemask=fedcba9876543210");

    // Words dump in 4-byte groups shown last byte first.
    Command<tsl::dcl_setup_command_list> setup(TargetSelector(), bytes_of("1122334455667788"));
    const std::string text = setup.FormatRequest(32);
    // rfind with position 0 can match just at the start, so this is a prefix check that leaves the
    // dump lines out.
    EXPECT_EQ(text.rfind("dcl_version=01000000, count=00000002, data=[8]\n", 0), 0u) << text;
    // The bytes 11 22 33 44 appear as 44332211, so a reader must reverse each group to get the
    // order sent.
    EXPECT_NE(text.find(" 44332211 88776655 "), std::string::npos) << text;

    Command<tsl::dcl_attach_command_list> attach((TargetSelector()));
    attach.SetCommandListId(7);
    attach.SetEventId(9);
    EXPECT_EQ(attach.FormatRequest(32),
              "dcl_version=01000000, command_list_id=00000007, event_id=00000009");

    Command<tsl::dcl_run_now> run{TargetSelector(), ConstBuffer(), ConstBuffer()};
    // With both blocks empty the text ends in data=[0] and no dump line follows.
    EXPECT_EQ(run.FormatRequest(32), "dcl_version=01000000, command_list_count=00000000, "
                                     "arguments_count=00000000, data=[0]");

    Command<tsl::remote_breakpoint> breakpoint(TargetSelector(), bytes_of("0000000d"));
    breakpoint.SetType(3);
    breakpoint.SetInsert(true);
    breakpoint.SetSize(4);
    breakpoint.SetAddress(0xbfc00000);
    const std::string planted = breakpoint.FormatRequest(32);
    EXPECT_EQ(planted.rfind("type=03, insert=01, size=00000004, address=00000000bfc00000, "
                            "data=[4]\n",
                            0),
              0u)
        << planted;
    // Instruction bytes are dumped one by one in the order sent, not in reversed 4-byte groups as
    // the DCL words are.
    EXPECT_NE(planted.find(" 00 00 00 0d "), std::string::npos) << planted;

    Command<tsl::write_cache> write_cache{TargetSelector(), ConstBuffer()};
    write_cache.SetWordSize(4);
    write_cache.SetTagOnly(true);
    // tag_only is one byte on the wire and prints as two digits, unlike the 4-byte fields before
    // it.
    EXPECT_EQ(write_cache.FormatRequest(32),
              "type=00000000, start=00000000, count=00000000, ways=00000000, "
              "tag_count=00000000, data_count=00000000, word_size=00000004, tag_only=01, "
              "data=[0]");
}

TEST(TslCacheDclCommands, ReplyTextsWithData) {
    Command<tsl::dcl_run_now> run{TargetSelector(), ConstBuffer(), ConstBuffer()};
    run.AcceptReply(tsl_reply(64, bytes_of("0000000100000000")));
    // A reply with just the fixed fields is complete, and its data shows as empty.
    EXPECT_EQ(run.FormatReply(32), "dcl_version=00000001, result_data_count=00000000, data=[0]");

    Command<tsl::get_tcs> tcs((TargetSelector()));
    tcs.AcceptReply(tsl_reply(52, bytes_of("000102")));
    // This reply has no fixed fields, so Reply returns the payload from its first byte.
    EXPECT_EQ(hex_of(tcs.Reply()), "000102");
    const std::string listed = tcs.FormatReply(32);
    EXPECT_EQ(listed.rfind("data=[3]\n", 0), 0u);
    EXPECT_NE(listed.find(" 00 01 02"), std::string::npos);

    Command<tsl::read_cache> cache((TargetSelector()));
    cache.AcceptReply(tsl_reply(93, bytes_of("000000010000000100000004deadbeef")));
    // The limit of 2 lets two of the four data bytes into the dump.
    const std::string text = cache.FormatReply(2);
    EXPECT_EQ(text.rfind("tag_count=00000001, data_count=00000001, word_size=00000004, "
                         "data=[4]\n",
                         0),
              0u);
    // The byte limit bounds the dump, not the count.
    EXPECT_NE(text.find(" de ad"), std::string::npos);
    // The field names and numbers contain no "be", so finding it would mean that the third data
    // byte was printed.
    EXPECT_EQ(text.find("be"), std::string::npos);
}

// Printers read only what the header's length names and what the message holds.
TEST(TslCacheDclCommands, PrintersStayInsideTheMessage) {
    const Nail::PrintOptions options;
    // Trailing bytes beyond the named length are not data.
    std::vector<uint8_t> trailing = tsl_reply_bytes(64, bytes_of("0000000100000002"));
    // The 8 added bytes are just what a count of two words promises, but the header still says 24
    // bytes in all. The length wins over the count, so no data is shown.
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(tsl::dcl_run_now_reply_text(options, view_of(trailing), MessageView(), 32),
              "dcl_version=00000001, result_data_count=00000002, data=[0]");

    // A length that claims more than arrived dumps what is there.
    std::vector<uint8_t> cut = tsl_reply_bytes(64, bytes_of("0000000100000002a1a2a3a4"));
    // The length now claims 200 bytes while 28 are present. After the header and the two fixed
    // fields, 4 bytes of data remain.
    cut[1] = 200;
    EXPECT_EQ(tsl::dcl_run_now_reply_text(options, view_of(cut), MessageView(), 32)
                  .rfind("dcl_version=00000001, result_data_count=00000002, data=[4]\n", 0),
              0u);

    // Fixed fields past the named payload are refused, not read.
    std::vector<uint8_t> short_fields =
        tsl_reply_bytes(93, bytes_of("00000001000000020000000300000004"));
    // The bytes of word_size are present in the buffer, so the refusal has to come from the length
    // field.
    short_fields[1] = 24; // payload of 8: word_size is outside it
    EXPECT_THROW(tsl::read_cache_reply_text(options, view_of(short_fields), MessageView(), 32),
                 std::out_of_range);
    // Four bytes do not hold a full header, so both printers below must throw before they reach a
    // payload field.
    std::vector<uint8_t> tiny = {0, 10, 0, 53};
    EXPECT_THROW(tsl::get_tc_status_reply_text(options, view_of(tiny), MessageView(), 32),
                 std::out_of_range);
    EXPECT_THROW(tsl::dcl_flush_all_request_text(options, view_of(tiny), 32), std::out_of_range);
    // A status list cut inside an entry prints no partial entry.
    std::vector<uint8_t> partial = tsl_reply_bytes(53, std::vector<uint8_t>(36, 0));
    // The length still names a payload of 36 bytes, but 30 remain. After mvpcontrol that leaves
    // 26, less than the 32 of an entry.
    partial.resize(16 + 30);
    EXPECT_EQ(tsl::get_tc_status_reply_text(options, view_of(partial), MessageView(), 32),
              "mvpcontrol=00000000, ");
}

} // namespace
