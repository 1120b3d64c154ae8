#include "protocol/messages/xq_config_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/random_fields.h"

namespace {

using namespace messages_test;

using Nail::ProbeConfig;

// The flags of the configuration word in bit order, as members of the record.
bool ProbeConfig::*const kFlags[] = {
    &ProbeConfig::on_reset_debug_mode,
    &ProbeConfig::stub_cache,
    &ProbeConfig::persistent_suspend,
    &ProbeConfig::reflash_acknowledge,
    &ProbeConfig::stub_failed_auto_reload_enabled,
    &ProbeConfig::on_reset_debug_enabled,
    &ProbeConfig::on_reset_run_boot_rom,
    &ProbeConfig::on_reset_expect_call_from_rom,
    &ProbeConfig::reset_mode,
    &ProbeConfig::sh_flash_expose,
    &ProbeConfig::sh_flash_error,
    &ProbeConfig::ase_exception,
    &ProbeConfig::arp_test,
    &ProbeConfig::dhcp_enable,
    &ProbeConfig::jtag_edge,
    &ProbeConfig::xq_sim,
    &ProbeConfig::jtag_frequency_active,
    &ProbeConfig::master_slave_available,
    &ProbeConfig::slave_processor,
    &ProbeConfig::core_disabled,
    &ProbeConfig::rt_mode,
    &ProbeConfig::rt_real_time_mode,
};

// Requests of every command for random targets and fields, against Python's packing.
TEST(XqConfigCommands, RequestsMatchTheWireLayouts) {
    const std::string script = R"(
import struct,sys
bits=list(range(14))+[19,20,21,22,23,24,28,29]
for line in sys.argv[1].split('\n'):
  if not line: continue
  f=line.split(',')
  k=f[0]; core=int(f[1]); th=int(f[2])
  def head(code,n,c=core,m=1<<th): return struct.pack('>BBHBBI',code,0,0,c,m,n)
  if k=='read_config': print(head(15,0).hex())
  if k=='read_console_config': print(head(25,0).hex())
  if k=='read_setting_list': print(head(75,0).hex())
  if k=='write_console_config': print((head(29,2)+struct.pack('>H',int(f[3]))).hex())
  if k=='read_setting':
    name=bytes.fromhex(f[3]); print((head(76,len(name))+name).hex())
  if k=='write_setting':
    t,s=int(f[3]),int(f[4]); v=bytes.fromhex(f[5]); name=bytes.fromhex(f[6])
    print((head(77,10+len(v)+len(name))+struct.pack('>HII',0,t,s)+v+name).hex())
  if k=='write_config':
    v=[int(x) for x in f[3:]]
    flags=v[0]; cfg=0
    for i,b in enumerate(bits): cfg|=((flags>>i)&1)<<b
    cfg|=(v[1]&7)<<16; cfg|=v[2]&0xce00c000
    k23=((v[11]&15)|(v[12]<<4))&255; k01=((v[13]&15)|(v[14]<<4))&255
    block=struct.pack('>IIBBBBIIBBBBIIB31x',cfg,v[3],v[4],v[5],v[6],v[7],v[8],v[9],k23,k01,0,
                      v[15],v[16],v[17],v[18])
    print((head(16,64,0,1)+block).hex())
)";
    std::mt19937 random(3);
    auto bytes = [&](std::size_t n) { return random_bytes(random, n); };
    std::string input;
    std::string ours;
    for (int i = 0; i < 49; ++i) {
        const uint32_t core = random() % 256;
        const uint16_t thread = static_cast<uint16_t>(random() % 8);
        const TargetSelector target(random() % 3, core, thread);
        std::string line = std::to_string(core) + "," + std::to_string(thread);
        MessageBuffer request;
        switch (i % 7) {
        case 0:
            request = Command<xq::read_config>(target).RequestBuffer();
            line = "read_config," + line;
            break;
        case 1:
            request = Command<xq::read_console_config>(target).RequestBuffer();
            line = "read_console_config," + line;
            break;
        case 2:
            request = Command<xq::read_setting_list>(target).RequestBuffer();
            line = "read_setting_list," + line;
            break;
        case 3: {
            Command<xq::write_console_config> c(target);
            const uint16_t flags = static_cast<uint16_t>(random());
            c.SetFlags(flags);
            request = c.RequestBuffer();
            line = "write_console_config," + line + "," + std::to_string(flags);
            break;
        }
        case 4: {
            const std::vector<uint8_t> name = bytes(1 + random() % 30);
            request = Command<xq::read_setting>(target, name).RequestBuffer();
            line = "read_setting," + line + "," + hex_of(name);
            break;
        }
        case 5: {
            const std::vector<uint8_t> value = bytes(random() % 12);
            const std::vector<uint8_t> name = bytes(1 + random() % 30);
            Command<xq::write_setting> c(target, value, name);
            const uint32_t type = random();
            const uint32_t size = random();
            c.SetType(type);
            c.SetSize(size);
            request = c.RequestBuffer();
            line = "write_setting," + line + "," + std::to_string(type) + "," +
                   std::to_string(size) + "," + hex_of(value) + "," + hex_of(name);
            break;
        }
        default: {
            ProbeConfig config;
            uint32_t flags = random() & 0x3FFFFF;
            for (std::size_t b = 0; b < 22; ++b) {
                config.*kFlags[b] = (flags >> b) & 1u;
            }
            config.jtag_clock_index = static_cast<uint8_t>(random() % 8);
            config.unused_bits = random();
            config.profiler_sample_period = random();
            config.xq_type = static_cast<uint8_t>(random());
            config.xq_type_reserved = static_cast<uint8_t>(random());
            config.must_be_one = static_cast<uint8_t>(random());
            config.product_flash_code = static_cast<uint8_t>(random());
            config.xq_spec = random();
            config.profile_threads = random();
            config.korva_thread_23_cap.lower_thread = static_cast<uint8_t>(random() % 16);
            config.korva_thread_23_cap.upper_thread = static_cast<uint8_t>(random() % 16);
            config.korva_thread_01_cap.lower_thread = static_cast<uint8_t>(random() % 16);
            config.korva_thread_01_cap.upper_thread = static_cast<uint8_t>(random() % 16);
            config.num_threads = static_cast<uint8_t>(random());
            config.core_version = random();
            config.jtag_frequency = random();
            config.num_targets = static_cast<uint8_t>(random());
            Command<xq::write_config> c;
            c.SetConfig(config);
            request = c.RequestBuffer();
            const uint32_t fields[] = {
                flags,
                config.jtag_clock_index,
                config.unused_bits,
                config.profiler_sample_period,
                config.xq_type,
                config.xq_type_reserved,
                config.must_be_one,
                config.product_flash_code,
                config.xq_spec,
                config.profile_threads,
                0,
                config.korva_thread_23_cap.lower_thread,
                config.korva_thread_23_cap.upper_thread,
                config.korva_thread_01_cap.lower_thread,
                config.korva_thread_01_cap.upper_thread,
                config.num_threads,
                config.core_version,
                config.jtag_frequency,
                config.num_targets,
            };
            line = "write_config," + line;
            for (uint32_t field : fields) {
                line += "," + std::to_string(field);
            }
            break;
        }
        }
        input += line + "\n";
        ours += hex_of(request) + "\n";
    }
    EXPECT_EQ(ours, test_support::run_python(script, {input}));

    // As built, the configuration block is zero but must_be_one.
    EXPECT_EQ(hex_of(Command<xq::write_config>().RequestBuffer()),
              "10000000000100000040" + std::string(20, '0') + "01" + std::string(106, '0'));
}

TEST(XqConfigCommands, RequestsTooLongForTheLengthFieldAreRefused) {
    const TargetSelector target(0, 1, 0);
    try {
        Command<xq::read_setting>(target, std::vector<uint8_t>(65536));
        FAIL();
    } catch (const Generic& e) {
        EXPECT_EQ(e.detail, "Message size is larger than maximum data size permitted by protocol");
    }
    EXPECT_EQ(Command<xq::read_setting>(target, std::vector<uint8_t>(65535)).RequestPayloadSize(),
              65535);
    // The value and the name together, after the 10 fixed bytes.
    EXPECT_THROW(
        Command<xq::write_setting>(target, std::vector<uint8_t>(65000), std::vector<uint8_t>(526)),
        Generic);
    EXPECT_THROW(
        Command<xq::write_setting>(target, std::vector<uint8_t>(65536), std::vector<uint8_t>()),
        Generic);
    EXPECT_EQ(
        Command<xq::write_setting>(target, std::vector<uint8_t>(65000), std::vector<uint8_t>(525))
            .RequestPayloadSize(),
        65535);
}

TEST(XqConfigCommands, ReplySizes) {
    struct Case {
        std::function<std::unique_ptr<CommandBase>()> make;
        uint8_t code;
        int required;
    };
    const TargetSelector t(0, 0, 0);
    const std::vector<uint8_t> name{'a', 0};
    const Case cases[] = {
        {[t] { return std::make_unique<Command<xq::read_config>>(t); }, 15, 33},
        {[] { return std::make_unique<Command<xq::write_config>>(); }, 16, 0},
        {[t] { return std::make_unique<Command<xq::read_console_config>>(t); }, 25, 13},
        {[t] { return std::make_unique<Command<xq::write_console_config>>(t); }, 29, 0},
        {[t] { return std::make_unique<Command<xq::read_setting_list>>(t); }, 75, 0},
        {[t, name] { return std::make_unique<Command<xq::read_setting>>(t, name); }, 76, 10},
        {[t, name] { return std::make_unique<Command<xq::write_setting>>(t, name, name); }, 77, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        if (c.required == 0) {
            auto command = c.make();
            command->AcceptReply(xq_reply(c.code, {}));
            EXPECT_EQ(command->ReplyPayloadSize(), 0);
            continue;
        }
        auto missing = c.make();
        expect_payload_missing([&] { missing->AcceptReply(xq_reply(c.code, {})); }, c.required);
        auto short_reply = c.make();
        expect_payload_short(
            [&] {
                short_reply->AcceptReply(xq_reply(
                    c.code, std::vector<uint8_t>(static_cast<std::size_t>(c.required - 1))));
            },
            c.required);
        EXPECT_FALSE(short_reply->HasReply());
        auto accepted = c.make();
        accepted->AcceptReply(
            xq_reply(c.code, std::vector<uint8_t>(static_cast<std::size_t>(c.required))));
        EXPECT_TRUE(accepted->HasReply());
    }
}

// Random blocks decoded field by field as Python reads them; writing a decoded block back
// gives the same bytes but the reserved ones, which become 0.
TEST(XqConfigCommands, ConfigurationBlockDecodesAndEncodesAgain) {
    std::mt19937 random(21);
    for (int round = 0; round < 8; ++round) {
        std::vector<uint8_t> block(64);
        for (uint8_t& b : block) {
            b = static_cast<uint8_t>(random());
        }
        if (round == 0) {
            Nail::PutU32(block.data(), 0xffffffffu);
        }
        Command<xq::read_config> read(TargetSelector(0, 2, 0));
        read.AcceptReply(xq_reply(15, block));
        const ProbeConfig config = read.probe_config();

        std::string ours;
        for (auto flag : kFlags) {
            ours += config.*flag ? "1" : "0";
        }
        ours +=
            " " + std::to_string(config.jtag_clock_index) + " " +
            std::to_string(config.unused_bits) + " " +
            std::to_string(config.profiler_sample_period) + " " + std::to_string(config.xq_type) +
            " " + std::to_string(config.xq_type_reserved) + " " +
            std::to_string(config.must_be_one) + " " + std::to_string(config.product_flash_code) +
            " " + std::to_string(config.xq_spec) + " " + std::to_string(config.profile_threads) +
            " " + std::to_string(config.korva_thread_23_cap.lower_thread) + " " +
            std::to_string(config.korva_thread_23_cap.upper_thread) + " " +
            std::to_string(config.korva_thread_01_cap.lower_thread) + " " +
            std::to_string(config.korva_thread_01_cap.upper_thread) + " " +
            std::to_string(config.num_threads) + " " + std::to_string(config.core_version) + " " +
            std::to_string(config.jtag_frequency) + " " + std::to_string(config.num_targets) + "\n";
        const std::string theirs = test_support::run_python(
            "import struct,sys\n"
            "b=bytes.fromhex(sys.argv[1])\n"
            "f=struct.unpack('>IIBBBBIIBBBBIIB',b[:33])\n"
            "cfg=f[0]\n"
            "bits=list(range(14))+[19,20,21,22,23,24,28,29]\n"
            "print(''.join(str((cfg>>i)&1) for i in bits),(cfg>>16)&7,cfg&0xce00c000,"
            "*f[1:8],f[8]&15,f[8]>>4,f[9]&15,f[9]>>4,*f[11:])\n",
            {hex_of(block)});
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(config.ConfigWord(), Nail::GetU32(block.data()));

        Command<xq::write_config> write;
        write.SetConfig(config);
        std::vector<uint8_t> expected(block.begin(), block.begin() + 33);
        expected[22] = 0;
        expected.resize(64, 0);
        EXPECT_EQ(hex_of(write.RequestBuffer().Offset(10)), hex_of(expected));
    }
    // 33 payload bytes are enough for every field.
    Command<xq::read_config> least{TargetSelector()};
    std::vector<uint8_t> short_block(33, 0);
    short_block[32] = 9;
    least.AcceptReply(xq_reply(15, short_block));
    EXPECT_EQ(least.probe_config().num_targets, 9);
    EXPECT_EQ(least.ReplyPayloadSize(), -31);
}

TEST(XqConfigCommands, ConfigurationTexts) {
    Command<xq::read_config> read{TargetSelector()};
    read.AcceptReply(xq_reply(15, bytes_of("ffffffff"
                                           "00000064"
                                           "07"
                                           "12"
                                           "01"
                                           "34"
                                           "deadbeef"
                                           "0000000f"
                                           "3a"
                                           "21"
                                           "99"
                                           "04"
                                           "00010002"
                                           "00989680"
                                           "02")));
    EXPECT_EQ(read.FormatReply(32),
              "cfg=on_reset_debug_mode:1 stub_cache:1 persistent_suspend:1 reflash_acknowledge:1 "
              "stub_failed_auto_reload_enabled:1 on_reset_debug_enabled:1 "
              "on_reset_run_boot_rom:1 on_reset_expect_call_from_rom:1 reset_mode:1 "
              "sh_flash_expose:1 sh_flash_error:1 ase_exception:1 arp_test:1 dhcp_enable:1 "
              "jtag_clock_index:7 jtag_edge:1 xq_sim:1 jtag_frequency_active:1 "
              "master_slave_available:1 slave_processor:1 core_disabled:1 rt_mode:1 "
              "rt_real_time_mode:1 unused_bits:ce00c000, profiler_sample_period=00000064, "
              "xq_type=<unknown value for xq_type : 07>, xq_type_reserved=12, must_be_one=01, "
              "product_flash_code=34, xq_spec=deadbeef, profile_threads=0000000f, "
              "korva_thread_23_cap=thread_2:a thread_3:3 unused_bits:00, "
              "korva_thread_01_cap=thread_0:1 thread_1:2 unused_bits:00, num_threads=04, "
              "core_version=00010002, jtag_frequency=00989680, num_targets=02");
    EXPECT_EQ(read.FormatRequest(32), "");

    const std::string zero_flags =
        "on_reset_debug_mode:0 stub_cache:0 persistent_suspend:0 reflash_acknowledge:0 "
        "stub_failed_auto_reload_enabled:0 on_reset_debug_enabled:0 on_reset_run_boot_rom:0 "
        "on_reset_expect_call_from_rom:0 reset_mode:0 sh_flash_expose:0 sh_flash_error:0 "
        "ase_exception:0 arp_test:0 dhcp_enable:0 jtag_clock_index:";
    const std::string high_zero = " jtag_edge:0 xq_sim:0 jtag_frequency_active:0 "
                                  "master_slave_available:0 slave_processor:0 core_disabled:0 "
                                  "rt_mode:0 rt_real_time_mode:0 unused_bits:";
    EXPECT_EQ(xq::config_word_text(0x00070000), zero_flags + "7" + high_zero + "00000000");
    EXPECT_EQ(xq::config_word_text(0x0000c000), zero_flags + "0" + high_zero + "0000c000");
    EXPECT_EQ(xq::xq_type_text(2), "usb");

    Command<xq::write_config> write;
    EXPECT_EQ(write.FormatRequest(32),
              "cfg=" + zero_flags + "0" + high_zero +
                  "00000000, profiler_sample_period=00000000, xq_type=scsi, "
                  "xq_type_reserved=00, must_be_one=01, product_flash_code=00, "
                  "xq_spec=00000000, profile_threads=00000000, "
                  "korva_thread_23_cap=thread_2:0 thread_3:0 unused_bits:00, "
                  "korva_thread_01_cap=thread_0:0 thread_1:0 unused_bits:00, num_threads=00, "
                  "core_version=00000000, jtag_frequency=00000000, num_targets=00");
}

TEST(XqConfigCommands, ConsoleConfiguration) {
    Command<xq::read_console_config> read(TargetSelector(0, 1, 0));
    read.AcceptReply(xq_reply(25, bytes_of("20"
                                           "01"
                                           "02"
                                           "03"
                                           "04"
                                           "05"
                                           "41"
                                           "1234abcd"
                                           "ffff")));
    const Nail::ConsoleConfig config = read.console_config();
    EXPECT_EQ(config.core_config.command, 1u);
    EXPECT_EQ(config.core_config.target, 1u);
    EXPECT_EQ(config.core_config.unused_bits, 0x20);
    EXPECT_EQ(config.revision_letter, 0x41);
    EXPECT_EQ(config.jtag_id, 0x1234abcdu);
    EXPECT_TRUE(config.single_step_or_trace_exceptions && config.ldtlb_exceptions &&
                config.trace_cache && config.trace_callstack && config.trace_filter);
    EXPECT_EQ(config.unused_bits, 0xffe0);
    EXPECT_EQ(read.FormatReply(32),
              "endian=command:big memory_data:big register_data:big variable_params:big "
              "channel_data:big target:big unused_bits:20, proc_family=01, proc_type=02, "
              "major_version=03, minor_version=04, revision_number=05, revision_letter=41, "
              "jtag_id=1234abcd, flags=single_step_or_trace_exceptions:1 ldtlb_exceptions:1 "
              "trace_cache:1 trace_callstack:1 trace_filter:1 unused_bits:ffe0");

    EXPECT_EQ(Nail::CoreByteOrderText(0),
              "command:big memory_data:big register_data:big variable_params:big "
              "channel_data:big target:big unused_bits:00");
    EXPECT_EQ(Nail::CoreByteOrderText(0xff),
              "command:little memory_data:little register_data:little variable_params:little "
              "channel_data:little target:little unused_bits:a0");
    // Each kind from its own bit, and back through the flags encoding.
    const Nail::CoreConfig mixed = Nail::DecodeCoreConfig(0x4A);
    EXPECT_EQ(mixed.command, 1u);
    EXPECT_EQ(mixed.memory_data, 0u);
    EXPECT_EQ(mixed.register_data, 1u);
    EXPECT_EQ(mixed.variable_params, 0u);
    EXPECT_EQ(mixed.channel_data, 1u);
    EXPECT_EQ(mixed.target, 0u);
    for (unsigned b = 0; b < 256; ++b) {
        EXPECT_EQ(Nail::EncodeByteOrderFlags(Nail::DecodeCoreConfig(static_cast<uint8_t>(b))), b);
    }

    Command<xq::write_console_config> write(TargetSelector(0, 1, 0));
    write.SetFlags(1);
    EXPECT_EQ(write.FormatRequest(32),
              "flags=single_step_or_trace_exceptions:1 ldtlb_exceptions:0 trace_cache:0 "
              "trace_callstack:0 trace_filter:0 unused_bits:0000");
}

TEST(XqConfigCommands, SettingTexts) {
    const std::vector<uint8_t> name = text_bytes(std::string("JTAG Clock", 11));
    Command<xq::read_setting> read(TargetSelector(), name);
    EXPECT_EQ(read.FormatRequest(32), "setting=[11]\"JTAG Clock\\x00\"");
    read.AcceptReply(xq_reply(76, bytes_of("0000"
                                           "00000004"
                                           "00000004"
                                           "88130000")));
    EXPECT_EQ(read.type(), 4u);
    EXPECT_EQ(read.size(), 4u);
    EXPECT_EQ(hex_of(read.Reply()), "88130000");
    read.print_options.variable_params_order = 0;
    EXPECT_EQ(read.FormatReply(32), "type=00000004, size=00000004, \"JTAG Clock\\x00\"=00001388");
    read.print_options.variable_params_order = 1;
    EXPECT_EQ(read.FormatReply(32), "type=00000004, size=00000004, \"JTAG Clock\\x00\"=88130000");

    const Nail::PrintOptions options;
    const std::vector<uint8_t> x{'X', 0};
    const MessageBuffer request = Command<xq::read_setting>(TargetSelector(), x).RequestBuffer();
    auto reply_text = [&](const std::string& payload, int limit) {
        const MessageBuffer reply = xq_reply(76, bytes_of(payload));
        return xq::read_setting_reply_text(options, view_of(reply), view_of(request), limit);
    };
    // A size beyond the value bytes present, even one that would wrap an offset.
    EXPECT_EQ(reply_text("0000"
                         "00000004"
                         "00000008"
                         "11223344",
                         32),
              "type=00000004, size=00000008, invalid size parameter");
    EXPECT_EQ(reply_text("0000"
                         "00000001"
                         "ffffffff"
                         "11223344",
                         32),
              "type=00000001, size=ffffffff, invalid size parameter");
    EXPECT_EQ(reply_text("0000"
                         "00000001"
                         "00000003"
                         "610022",
                         32),
              "type=00000001, size=00000003, \"X\\x00\"=[3]\"a\\x00\\\"\"");
    EXPECT_EQ(reply_text("0000"
                         "00000001"
                         "00000003"
                         "610022",
                         1),
              "type=00000001, size=00000003, \"X\\x00\"=[3]\"a\"");

    // The request form: the name is what follows the value, cut to the byte limit.
    Command<xq::write_setting> write(TargetSelector(), bytes_of("88130000"), x);
    write.SetType(4);
    write.SetSize(4);
    write.print_options.variable_params_order = 0;
    EXPECT_EQ(write.FormatRequest(32), "type=00000004, size=00000004, \"X\\x00\"=00001388");
    EXPECT_EQ(write.FormatRequest(1), "type=00000004, size=00000004, \"X\"=00001388");
    write.SetSize(7);
    EXPECT_EQ(write.FormatRequest(32), "type=00000004, size=00000007, invalid size parameter");
    write.SetSize(0xfffffffe);
    EXPECT_EQ(write.FormatRequest(32), "type=00000004, size=fffffffe, invalid size parameter");
    write.SetType(2);
    write.SetSize(6);
    EXPECT_EQ(write.FormatRequest(32), "type=00000002, size=00000006, "
                                       "\"\"=[6]\"\\x88\\x13\\x00\\x00X\\x00\"");
    // Setting lists print whole and read up to the first zero byte.
    Command<xq::read_setting_list> list{TargetSelector()};
    list.AcceptReply(xq_reply(75, text_bytes(std::string("A\nB\0C", 5))));
    EXPECT_EQ(list.FormatReply(32), "settings=[5]\"A\\nB\\x00C\"");
    EXPECT_EQ(list.setting_list(), "A\nB");
}

TEST(XqConfigCommands, BufferText) {
    EXPECT_EQ(Nail::BufferText(MessageBuffer()), "");
    const std::vector<uint8_t> full{'a', 'b', 'c'};
    EXPECT_EQ(Nail::BufferText(MessageBuffer::CopyOf(full.data(), full.size())), "abc");
    EXPECT_EQ(Nail::BufferText(MessageBuffer::CopyOf(full.data(), full.size()).Shrink(2)), "ab");
    const std::vector<uint8_t> zero{'a', 0, 'c'};
    EXPECT_EQ(Nail::BufferText(MessageBuffer::CopyOf(zero.data(), zero.size())), "a");
}

} // namespace
