// The configuration of a MIPS thread behind a gdbserver, over the stand-in gdbserver comms:
// - as gdb-multiarch finds qemu-mips -g (o32, big-endian): its gdbserver gives no target
//   description ("maint print xml-tdesc" has none to print), so the thread lays the reply out
//   as gdb does by convention: every register's gdbserver number, offset and width equal gdb's
//   "maint print raw-registers" on the same qemu; the stand-in serves gdb's reply length and
//   its Status and FIR values, which the configuration reads back;
// - settings and target descriptions as tables: the target type, the byte order, a description
//   with the MIPS features (64-bit registers, a cache tag register named as a description names
//   it), a reply just too short for the FPU, and the FPU registers beyond FCSR and FIR.

#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/mips64_thread.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/xqtiny/tests/support/recording_logger.h"
#include "targets/abi.h"
#include "targets/mips_register_naming.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using description_map = std::map<std::uint32_t, targets::gdb_register_description>;

NOTIFICATION_STATUS Quiet(const STPID&, APPNOTIFY, const CNotifyParmeter&) {
    return 0;
}

// A TCP port nothing listens on just now.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// What gdb-multiarch finds on qemu-mips -g: the target description text, each raw register's
// (name, offset, size, raw value text) by gdb's number, and the 'g' reply's length in bytes.
struct gdb_view {
    std::string tdesc;
    struct raw {
        std::string name;
        std::uint32_t offset;
        std::uint32_t size;
        std::string value;
    };
    std::map<std::uint32_t, raw> registers;
    std::uint32_t replyLength = 0;
};

gdb_view AskGdb() {
    gdb_view view;
    test_support::scratch_directory scratch;
    const std::string source = scratch.path() + "entry.c";
    const std::string program = scratch.path() + "entry";
    std::ofstream(source) << "void __start(void) { for (;;) { } }\n";
    if (std::system(
            ("mips-linux-gnu-gcc -O0 -static -nostdlib -o '" + program + "' '" + source + "'")
                .c_str()) != 0) {
        return view;
    }
    const std::string port = std::to_string(FreePort());
    const std::string output = test_support::shell_output(
        "(qemu-mips -g " + port + " '" + program + "' & sleep 0.5; gdb-multiarch -nx -batch" +
        " -ex 'target remote 127.0.0.1:" + port + "' -ex 'maint print xml-tdesc'" +
        " -ex 'maint print raw-registers' -ex 'maint packet g' -ex kill '" + program +
        "'; wait) 2>&1 || true");
    std::istringstream lines(output);
    std::string line;
    std::vector<std::string> cooked;
    std::vector<gdb_view::raw> raws;
    while (std::getline(lines, line)) {
        if (line.find("target description") != std::string::npos) {
            view.tdesc = line;
        }
        const std::size_t received = line.find("received: \"");
        if (received != std::string::npos) {
            const std::string hex = line.substr(received + 11, line.rfind('"') - received - 11);
            view.replyLength = static_cast<std::uint32_t>(hex.size() / 2);
        }
        std::istringstream fields(line);
        std::string name, number, rel, offset, size, type, value;
        if (!(fields >> name >> number >> rel >> offset >> size >> type >> value) ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (name == "''") {
            raws.push_back({"", static_cast<std::uint32_t>(std::stoul(offset)),
                            static_cast<std::uint32_t>(std::stoul(size)), value});
        } else if (value == "<cooked>") {
            cooked.push_back(name);
        }
    }
    // The raw registers' names are those of the cooked registers that show them, in order.
    for (std::size_t n = 0; n < raws.size() && n < cooked.size(); ++n) {
        raws[n].name = cooked[n];
        view.registers[static_cast<std::uint32_t>(n)] = raws[n];
    }
    return view;
}

// The thread's numbers of gdb's classic MIPS register names.
std::map<std::string, std::uint32_t> ThreadNumbers() {
    std::map<std::string, std::uint32_t> numbers{{"sr", 84},  {"lo", 65},    {"hi", 64},
                                                 {"bad", 80}, {"cause", 85}, {"pc", 66},
                                                 {"fsr", 71}, {"fir", 67}};
    for (std::uint32_t n = 0; n < 32; ++n) {
        numbers["f" + std::to_string(n)] = 32 + n;
    }
    return numbers;
}

template <class Thread>
struct behind_gdbserver {
    explicit behind_gdbserver(const Nail::OptionMap& options = {}) {
        entry.processorType = 0x2000;
        entry.options = options;
    }
    void Build() {
        thread = std::make_unique<Thread>(
            STPID::ForCore(STPIDCore(VrellSerialNum("gdbserver 127.0.0.1:2345"), 0, 0)), comms,
            entry, nullptr, nullptr);
    }
    targets::mips::config& Config() { return thread->Configuration(); }

    xq_test::recording_logger logger;
    boost::shared_ptr<xq_test::GdbServerComms> comms =
        boost::make_shared<xq_test::GdbServerComms>(logger, &Quiet);
    ProcessorEntry entry;
    std::unique_ptr<Thread> thread;
};

TEST(MipsGdbServerConfiguration, QemuUsersGdbserverHasTheClassicLayout) {
    const gdb_view gdb = AskGdb();
    ASSERT_EQ(gdb.tdesc, "There is no target description to print.")
        << "gdb-multiarch on qemu-mips -g did not answer";
    ASSERT_GE(gdb.registers.size(), 72u);
    ASSERT_GT(gdb.replyLength, 0u);

    // The stand-in serves the registers where gdb found them, with qemu's values.
    const std::map<std::string, std::uint32_t> numbers = ThreadNumbers();
    description_map expected;
    for (const auto& [gdbNumber, raw] : gdb.registers) {
        const auto named = numbers.find(raw.name);
        if (gdbNumber >= 72) {
            continue;
        }
        const std::uint32_t thread = gdbNumber < 32 ? gdbNumber : named->second;
        ASSERT_TRUE(gdbNumber < 32 || named != numbers.end()) << raw.name;
        expected[thread] = {"int", gdbNumber, 8 * raw.size, raw.offset};
    }
    behind_gdbserver<CThreadMIPS32> on;
    on.comms->DescribeRegisters(expected, std::vector<std::uint8_t>(gdb.replyLength));
    const std::uint32_t status = std::stoul(gdb.registers.at(32).value, nullptr, 16);
    const std::uint32_t fir = std::stoul(gdb.registers.at(71).value, nullptr, 16);
    on.comms->SetRegisterValue(84, integer_variant(status));
    on.comms->SetRegisterValue(67, integer_variant(fir));
    on.Build();

    EXPECT_EQ(on.comms->taken.size(), expected.size());
    for (const auto& [number, wanted] : expected) {
        SCOPED_TRACE(targets::mips::register_text(number));
        ASSERT_EQ(on.comms->taken.count(number), 1u);
        const targets::gdb_register_description& made = on.comms->taken.at(number);
        EXPECT_EQ(made.gdb_number, wanted.gdb_number);
        EXPECT_EQ(made.byte_offset, wanted.byte_offset);
        EXPECT_EQ(made.bit_size, wanted.bit_size);
        EXPECT_EQ(made.type, "int");
    }
    EXPECT_EQ(on.thread->GdbServerReplySize(), gdb.replyLength);
    targets::mips::config& config = on.Config();
    EXPECT_TRUE(config.is_gdbserver());
    EXPECT_EQ(config.status(), status);
    EXPECT_EQ(config.fir(), fir);
    EXPECT_EQ(config.prid(), 0u);
    EXPECT_EQ(config.config_register(0), 0x80008400u);
    // qemu's reply goes on past FCSR and FIR: the core has an FPU, 32 bits wide.
    EXPECT_EQ(config.config_register(1), 0x80000001u);
    EXPECT_TRUE(config.has_fpu());
    // No DSP in the classic layout.
    EXPECT_EQ(config.config_register(3), 0x80000000u);
    EXPECT_EQ(config.supported_cp0_regs(), "status badvaddr cause");
    EXPECT_EQ(config.extra_fpu_regs(), "");
    EXPECT_EQ(config.name(), "mips32");
    EXPECT_TRUE(config.is_big_endian());
}

TEST(MipsGdbServerConfiguration, TargetTypeAndByteOrderSettings) {
    behind_gdbserver<CThreadMIPS64> r6(Nail::OptionMap{{"default-target-type", "MIPS64r6"}});
    r6.Build();
    EXPECT_EQ(r6.Config().config_register(0), 0x8000C800u);
    EXPECT_EQ(r6.Config().name(), "mips64r6");
    // The classic layout of 64-bit registers.
    EXPECT_EQ(r6.comms->taken.at(84).byte_offset, 32u * 8);
    EXPECT_EQ(r6.comms->taken.at(84).bit_size, 64u);
    EXPECT_EQ(r6.comms->taken.at(32).byte_offset, 38u * 8);
    EXPECT_EQ(r6.comms->taken.at(67).byte_offset, 38u * 8 + 128 + 8);

    behind_gdbserver<CThreadMIPS32> little(Nail::OptionMap{{"endian", "Little"}});
    little.Build();
    EXPECT_EQ(little.Config().config_register(0), 0x80000400u);
    EXPECT_FALSE(little.Config().is_big_endian());

    behind_gdbserver<CThreadMIPS32> micro(Nail::OptionMap{{"default-target-type", "micromips"}});
    micro.Build();
    EXPECT_EQ(micro.Config().config_register(3), 0x80008000u);
    EXPECT_EQ(micro.Config().name(), "micromips32");
    behind_gdbserver<CThreadMIPS32> sixteen(Nail::OptionMap{{"default-target-type", "mips16"}});
    sixteen.Build();
    EXPECT_EQ(sixteen.Config().config_register(1) & 0x4u, 0x4u);
    EXPECT_EQ(sixteen.Config().name(), "mips16");
}

TEST(MipsGdbServerConfiguration, AReplyThatEndsAtTheFloatsHasNoFpu) {
    behind_gdbserver<CThreadMIPS32> on;
    on.comms->DescribeRegisters({{0, {"int", 0, 32, 0}}}, std::vector<std::uint8_t>(38 * 4 + 128));
    on.Build();
    EXPECT_FALSE(on.Config().has_fpu());
    EXPECT_EQ(on.Config().config_register(1), 0x80000000u);
}

TEST(MipsGdbServerConfiguration, ATargetDescriptionsFeatures) {
    behind_gdbserver<CThreadMIPS64> on;
    using feature = GDB_RSPComms::TargetFeature;
    feature cpu{"org.gnu.gdb.mips.cpu", {}};
    for (int n = 0; n < 32; ++n) {
        cpu.registers.push_back({"r" + std::to_string(n), 64});
    }
    cpu.registers.insert(cpu.registers.end(), {{"lo", 64}, {"hi", 64}, {"pc", 64}});
    const feature cp0{"org.gnu.gdb.mips.cp0",
                      {{"status", 32}, {"badvaddr", 64}, {"cause", 32}, {"taglo", 32}}};
    feature fpu{"org.gnu.gdb.mips.fpu", {}};
    for (int n = 0; n < 32; ++n) {
        fpu.registers.push_back({"f" + std::to_string(n), 64});
    }
    fpu.registers.insert(fpu.registers.end(), {{"fcsr", 32}, {"fir", 32}, {"no_such_reg", 32}});
    on.comms->features = {cpu, cp0, fpu};
    on.Build();

    const description_map& taken = on.comms->taken;
    const std::uint32_t itaglo = targets::mips::register_index(targets::abi::numeric, "itaglo");
    ASSERT_EQ(taken.count(itaglo), 1u);
    EXPECT_EQ(taken.at(itaglo).gdb_number, 38u);
    // 64-bit FPU registers are the 64-bit views; each register follows the one before.
    ASSERT_EQ(taken.count(32 + 303), 1u);
    EXPECT_EQ(taken.at(32 + 303).gdb_number, 39u);
    EXPECT_EQ(taken.at(32 + 303).byte_offset, 35u * 8 + 4 + 8 + 4 + 4);
    EXPECT_EQ(taken.count(32), 0u);
    EXPECT_EQ(taken.at(84).gdb_number, 35u);
    EXPECT_EQ(taken.at(66).bit_size, 64u);
    const std::string cp0Names = on.Config().supported_cp0_regs();
    EXPECT_EQ(cp0Names, targets::mips::register_display_name(targets::abi::numeric, 84) + " " +
                            targets::mips::register_display_name(targets::abi::numeric, 80) + " " +
                            targets::mips::register_display_name(targets::abi::numeric, 85) + " " +
                            targets::mips::register_display_name(targets::abi::numeric, itaglo));
    // 64-bit general registers: a 64-bit thread; a 64-bit FPU.
    EXPECT_EQ(on.Config().config_register(0) & 0x6000u, 0x4000u);
    EXPECT_EQ(on.Config().fir(), 0x400000u);
    EXPECT_TRUE(on.Config().has_fpu());
    EXPECT_FALSE(on.Config().has_msa());
    // No DSP accumulators described: revision 2's bit only (not a release-6 target).
    EXPECT_EQ(on.Config().config_register(3), 0x80000800u);
}

TEST(MipsGdbServerConfiguration, TheFpuRegistersBeyondFcsrAndFir) {
    // (described of 68 fccr, 70 fenr, 69 fexr) -> the text.
    const std::vector<std::pair<std::vector<std::uint32_t>, std::string>> rows = {
        {{}, ""}, {{68, 69, 70}, "fccr fenr fexr"}, {{69}, "fexr"}, {{70, 68}, "fccr fenr"}};
    for (const auto& [numbers, text] : rows) {
        behind_gdbserver<CThreadMIPS32> on;
        description_map map{{0, {"int", 0, 32, 0}}};
        std::uint32_t gdb = 1;
        for (std::uint32_t number : numbers) {
            map[number] = {"int", gdb, 32, 4 * gdb};
            ++gdb;
        }
        on.comms->DescribeRegisters(map, std::vector<std::uint8_t>(4 * gdb));
        on.Build();
        EXPECT_EQ(on.Config().extra_fpu_regs(), text);
    }
}

} // namespace
