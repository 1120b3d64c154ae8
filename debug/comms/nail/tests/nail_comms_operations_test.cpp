// The probe comms' operations against the real XQ-sim serving the simulated MIPS board, which
// runs the board's demo program: memory checked against the program as the MIPS binutils read
// it, registers of the halted core, run, stop and step requests with and without deferral,
// settings, channels, diagnostic files, and the refusal of a thread that a run or stop request
// cannot name.

#include "debug/comms/dcl/assembler.h"
#include "debug/comms/nail/nail_comms.h"

#include "debug/comms/probe_description.h"
#include "foundation/tests/support/program_output.h"
#include "protocol/errors/error.h"
#include "targets/mips_register_blocks.h"
#include "testing/xq_sim/xq_sim_probe.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using xq_sim_programs::nm_file;
using xq_sim_programs::objdump_file;

using Bytes = std::vector<std::uint8_t>;

// Status codes of GetTargetStatus.
constexpr std::uint32_t kRunning = 9;

// Register ids of the MIPS naming.
constexpr std::uint32_t kZero = 0;
constexpr std::uint32_t kT0 = 8;
constexpr std::uint32_t kSp = 29;
constexpr std::uint32_t kPc = 66;

class RecordingLogger : public zel::logger {
public:
    std::vector<std::string> lines;

    int level() const override { return zel::log_level::debug; }
    bool Has(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        lines.push_back(text);
    }
};

class QuietScanUI : public ScanDeviceUI {
public:
    int ChooseModeChange(std::uint32_t, std::uint32_t) override { return kChange; }
    std::uint32_t DesiredMode(const VrellSerialNum&) override { return 1; }
    int ConfigurationMismatch(const VrellSerialNum&) override { return 0; }
    std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum&) override { return {}; }

protected:
    void do_log(int, const std::string&, const std::string&) override {}
};

struct Symbol {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

// nm -S: "address size kind name", or "address kind name" without a size.
std::map<std::string, Symbol> SymbolsOf(const std::string& elf) {
    const test_support::program_result listed = test_support::run_program({nm_file(), "-S", elf});
    EXPECT_TRUE(listed.succeeded()) << "nm failed on " << elf;
    std::map<std::string, Symbol> symbols;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string field; words >> field;) {
            fields.push_back(field);
        }
        if (fields.size() != 3 && fields.size() != 4) {
            continue;
        }
        Symbol symbol;
        symbol.address = static_cast<std::uint32_t>(std::stoull(fields[0], nullptr, 16));
        if (fields.size() == 4) {
            symbol.size = static_cast<std::uint32_t>(std::stoul(fields[1], nullptr, 16));
        }
        symbols[fields.back()] = symbol;
    }
    return symbols;
}

// The bytes of the program's code as objdump -s shows them, by address.
std::map<std::uint32_t, std::uint8_t> CodeBytesOf(const std::string& elf) {
    const test_support::program_result listed =
        test_support::run_program({objdump_file(), "-s", "-j", ".text", elf});
    EXPECT_TRUE(listed.succeeded()) << "objdump failed on " << elf;
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        // " 80001000 3c1c8000 279c1234 ...  <text>": an address, then up to four hex groups.
        std::istringstream fields(line);
        std::string address;
        if (line.empty() || line[0] != ' ' || !(fields >> address) ||
            address.find_first_not_of("0123456789abcdef") != std::string::npos) {
            continue;
        }
        std::uint32_t at = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
        for (int group = 0; group < 4; ++group) {
            std::string hex;
            if (!(fields >> hex) || hex.size() % 2 != 0 || hex.size() > 8 ||
                hex.find_first_not_of("0123456789abcdef") != std::string::npos) {
                break;
            }
            for (std::size_t i = 0; i < hex.size(); i += 2) {
                bytes[at++] = static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
            }
        }
    }
    return bytes;
}

// One board running the demo program, XQ-sim serving it and the comms connected to it, shared
// by the tests; each test starts with the session on thread 0 of the one core, halted.
class NailCommsOperationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!xq_sim_probe::available() || nm_file() == nullptr || objdump_file() == nullptr) {
            return;
        }
        program_ = new std::string(xq_sim_probe::program("demo", false));
        probe_ = new xq_sim_probe::served_probe(
            {"--tap", "mips32,endian=little", "--elf", *program_}, "operations");
        log_ = new RecordingLogger();
        notices_ = new std::vector<std::int32_t>();
        comms_ = new CNailComms(*log_, [](const STPID&, APPNOTIFY kind, const CNotifyParmeter&) {
            notices_->push_back(kind);
            return NOTIFICATION_STATUS(0);
        });
        QuietScanUI ui;
        try {
            description_ = new boost::shared_ptr<ProbeDescription>(
                comms_->TryConnectDevice(probe_->identifier(), ui, probe_->options()));
        } catch (const std::exception& e) {
            connectFailure_ = e.what();
        }
    }

    static void TearDownTestSuite() {
        delete description_;
        delete comms_;
        delete notices_;
        delete log_;
        delete probe_;
        delete program_;
        description_ = nullptr;
        comms_ = nullptr;
        notices_ = nullptr;
        log_ = nullptr;
        probe_ = nullptr;
        program_ = nullptr;
    }

    void SetUp() override {
        if (comms_ == nullptr) {
            GTEST_FAIL() << "XQ-sim, the board or the MIPS binutils are not here";
        }
        ASSERT_NE(description_, nullptr) << "the probe did not connect: " << connectFailure_;
        ASSERT_FALSE((*description_)->socs.empty());
        thread_ = STPID::ForThread(STPIDCore((*description_)->probe, 0, 0), 0);
        Select();
        Halt();
    }

    CNailComms& comms() { return *comms_; }

    void Select() {
        comms().DeselectTarget();
        ASSERT_TRUE(comms().SelectTarget(thread_)) << "the thread could not be selected";
    }

    // The status code once the core no longer runs; the probe is asked again each round.
    std::uint32_t WaitStopped() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::uint32_t code = kRunning;
        std::uint32_t detail = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            EXPECT_TRUE(comms().UpdateStatus(thread_, true));
            EXPECT_TRUE(comms().GetTargetStatus(thread_, code, detail));
            if (code != kRunning) {
                return code;
            }
        }
        ADD_FAILURE() << "the core did not stop";
        return code;
    }

    std::uint32_t Status() {
        std::uint32_t code = 0;
        std::uint32_t detail = 0;
        EXPECT_TRUE(comms().UpdateStatus(thread_, true));
        EXPECT_TRUE(comms().GetTargetStatus(thread_, code, detail));
        return code;
    }

    void Halt() {
        if (Status() == kRunning) {
            ASSERT_TRUE(comms().Stop(thread_, false));
            WaitStopped();
        }
        bool stop = false;
        bool run = false;
        comms().TakePendingRunStop(thread_, stop, run);
    }

    Bytes Read(std::uint32_t address, std::uint32_t size, std::uint32_t accessSize) {
        Bytes data(size, 0xEE);
        std::uint64_t transferred = 0;
        EXPECT_TRUE(comms().ReadDataBuffer(thread_, 0,
                                           TargetAddress(address, TargetAddress::kind_32), size,
                                           data.data(), accessSize, transferred, 0));
        EXPECT_EQ(transferred, size);
        return data;
    }

    std::uint32_t ReadWord(std::uint32_t address) {
        const Bytes bytes = Read(address, 4, 4);
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.data(), 4);
        return word;
    }

    // The probe commands whose exchanges the transaction log shows from line `from` on; a
    // "repeated" line counts earlier exchanges, folded until a different request came.
    std::vector<std::string> ExchangesSince(std::size_t from) {
        std::vector<std::string> names;
        for (std::size_t i = from; i < log_->lines.size(); ++i) {
            const std::string& line = log_->lines[i];
            const std::size_t name = line.find("] ");
            const std::size_t arrow = line.find(" -> ");
            if (name != std::string::npos && arrow != std::string::npos && name < arrow &&
                line.compare(arrow + 4, 8, "repeated") != 0) {
                names.push_back(line.substr(name + 2, arrow - name - 2));
            }
        }
        return names;
    }

    Symbol SymbolOf(const std::string& name) {
        const std::map<std::string, Symbol> symbols = SymbolsOf(*program_);
        const auto found = symbols.find(name);
        EXPECT_NE(found, symbols.end()) << name << " is not in the program";
        return found != symbols.end() ? found->second : Symbol();
    }

    // The first and end address of the program's code.
    std::pair<std::uint32_t, std::uint32_t> CodeRange() {
        const std::map<std::uint32_t, std::uint8_t> code = CodeBytesOf(*program_);
        EXPECT_FALSE(code.empty());
        return {code.begin()->first, code.rbegin()->first + 1};
    }

    static std::string* program_;
    static xq_sim_probe::served_probe* probe_;
    static RecordingLogger* log_;
    static std::vector<std::int32_t>* notices_;
    static CNailComms* comms_;
    static boost::shared_ptr<ProbeDescription>* description_;
    static std::string connectFailure_;
    STPID thread_;
};

std::string* NailCommsOperationsTest::program_ = nullptr;
xq_sim_probe::served_probe* NailCommsOperationsTest::probe_ = nullptr;
RecordingLogger* NailCommsOperationsTest::log_ = nullptr;
std::vector<std::int32_t>* NailCommsOperationsTest::notices_ = nullptr;
CNailComms* NailCommsOperationsTest::comms_ = nullptr;
boost::shared_ptr<ProbeDescription>* NailCommsOperationsTest::description_ = nullptr;
std::string NailCommsOperationsTest::connectFailure_;

TEST_F(NailCommsOperationsTest, MemoryReadsAsObjdumpShowsTheCodeAndWritesReadBack) {
    const Symbol tick = SymbolOf("demo_tick");
    const std::map<std::uint32_t, std::uint8_t> code = CodeBytesOf(*program_);
    const std::uint32_t size = std::min<std::uint32_t>(tick.size & ~7u, 64);
    ASSERT_GE(size, 8u);
    Bytes expected;
    for (std::uint32_t at = tick.address; at < tick.address + size; ++at) {
        ASSERT_EQ(code.count(at), 1u) << std::hex << at;
        expected.push_back(code.at(at));
    }
    for (std::uint32_t accessSize : {1u, 2u, 4u, 8u}) {
        EXPECT_EQ(Read(tick.address, size, accessSize), expected) << "access size " << accessSize;
    }

    const Symbol buffer = SymbolOf("demo_buffer");
    const Bytes pattern = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                           0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    std::uint64_t transferred = 0;
    ASSERT_TRUE(comms().WriteDataBuffer(thread_, 0,
                                        TargetAddress(buffer.address, TargetAddress::kind_32),
                                        pattern.size(), pattern.data(), 4, transferred, 0));
    EXPECT_EQ(transferred, pattern.size());
    EXPECT_EQ(Read(buffer.address, 16, 1), pattern);
}

TEST_F(NailCommsOperationsTest, TransfersAreCheckedBeforeAnythingIsSentAndEndTheSession) {
    const Symbol buffer = SymbolOf("demo_buffer");
    const TargetAddress address(buffer.address, TargetAddress::kind_32);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(buffer.address));
    const std::string where = std::string("(address=") + text;
    struct Case {
        bool withData;
        std::uint64_t size;
        std::uint32_t accessSize;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {false, 4, 4, ", num_bytes=4 bytes, access_size=4) : Bad data pointer"},
        {true, 0, 4, ", num_bytes=0 bytes, access_size=4) : Bad num_bytes"},
        {true, std::uint64_t{1} << 32, 4,
         ", num_bytes=4294967296 bytes, access_size=4) : Bad num_bytes"},
        {true, 6, 4, ", num_bytes=6 bytes, access_size=4) : Bad num_bytes for access_size"},
        {true, 6, 3,
         ", num_bytes=6 bytes, access_size=3) : Bad access size : Nail only supports 8, 16, 32 or "
         "64 bit access"},
    };
    Bytes data(16);
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            Select();
            std::uint64_t transferred = 99;
            try {
                if (write) {
                    comms().WriteDataBuffer(thread_, 0, address, c.size,
                                            c.withData ? data.data() : nullptr, c.accessSize,
                                            transferred, 0);
                } else {
                    comms().ReadDataBuffer(thread_, 0, address, c.size,
                                           c.withData ? data.data() : nullptr, c.accessSize,
                                           transferred, 0);
                }
                ADD_FAILURE() << "accepted: " << c.expected;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), std::string(write ? "WriteDataBuffer" : "ReadDataBuffer") +
                                        where + c.expected);
            }
            EXPECT_EQ(transferred, 0u);
            EXPECT_EQ(comms().GetSessionState().state, 0) << c.expected;
        }
    }
}

TEST_F(NailCommsOperationsTest, RegistersOfTheHaltedCore) {
    const std::vector<integer_variant> values = comms().ReadRegisters(thread_, {kZero, kSp, kPc});
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].to_uint64(), 0u);
    EXPECT_GE(values[1].to_uint32(), 0x80000000u);
    EXPECT_LT(values[1].to_uint32(), 0x81000000u);
    integer_variant pc;
    ASSERT_TRUE(comms().ReadStatusPC(thread_, pc));
    EXPECT_EQ(values[2].to_uint32(), pc.to_uint32());
    const auto code = CodeRange();
    EXPECT_GE(pc.to_uint32(), code.first);
    EXPECT_LT(pc.to_uint32(), code.second);

    const integer_variant kept = comms().ReadRegisters(thread_, {kT0}).at(0);
    comms().WriteRegisters(thread_, {kT0}, {integer_variant(std::uint32_t{0x12345678})});
    EXPECT_EQ(comms().ReadRegisters(thread_, {kT0}).at(0).to_uint32(), 0x12345678u);
    comms().WriteRegisters(thread_, {kT0}, {kept});

    StatusWords words;
    ASSERT_TRUE(comms().Inquiry(thread_, words));
    EXPECT_FALSE(comms().IsBreakpointStop(thread_, 1, words));
}

// A write of the PC moves the halted core: the status the comms keep of it, and read the PC
// from, gives the written PC next, whichever way the PC was written; a write of another register
// leaves it where it was.
TEST_F(NailCommsOperationsTest, TheKeptStatusFollowsAWriteOfThePc) {
    const std::vector<targets::mips::block_slot> slots =
        targets::mips::block_slots(targets::mips::kCategoryGeneral, 8, false);
    const std::uint32_t size = targets::mips::block_size(slots);
    // The PC's slot in the general block.
    constexpr std::size_t kPcSlot = 34;
    const auto statusPc = [&] {
        integer_variant pc;
        EXPECT_TRUE(comms().ReadStatusPC(thread_, pc));
        return pc.to_uint64();
    };
    struct write_case {
        const char* name;
        std::function<void(std::uint64_t)> write;
        std::uint64_t moves;
    };
    const write_case cases[] = {
        {"by index",
         [&](std::uint64_t pc) {
             comms().WriteRegisters(thread_, {kPc}, {integer_variant(pc + 4)});
         },
         4},
        {"as a block",
         [&](std::uint64_t pc) {
             Bytes block(size);
             ASSERT_TRUE(comms().ReadRegisterBuffer(thread_, targets::mips::kCategoryGeneral,
                                                    block.data(), size));
             const std::uint64_t next = pc + 8;
             std::memcpy(block.data() + 8 * kPcSlot, &next, 8);
             ASSERT_TRUE(comms().WriteRegisterBuffer(thread_, targets::mips::kCategoryGeneral,
                                                     block.data(), size));
         },
         8},
        {"another register",
         [&](std::uint64_t) {
             comms().WriteRegisters(thread_, {kT0}, {integer_variant(std::uint32_t{0x1234})});
         },
         0},
    };
    // The demo program keeps a pointer in t0: the tests after this one run it again.
    const integer_variant t0 = comms().ReadRegisters(thread_, {kT0}).at(0);
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = statusPc();
        c.write(before);
        EXPECT_EQ(statusPc(), before + c.moves);
        EXPECT_EQ(comms().ReadRegisters(thread_, {kPc}).at(0).to_uint64(), before + c.moves);
        comms().WriteRegisters(thread_, {kPc}, {integer_variant(before)});
        EXPECT_EQ(statusPc(), before);
    }
    comms().WriteRegisters(thread_, {kT0}, {t0});
    EXPECT_EQ(comms().ReadRegisters(thread_, {kT0}).at(0).to_uint64(), t0.to_uint64());
}

// The register blocks of the core: one register list request each, slot for slot what single
// reads give; a block written reads back through single reads and through the status the
// probe reports, and a block the buffer cannot hold moves nothing.
TEST_F(NailCommsOperationsTest, RegisterBlocksMoveInOneRequestEach) {
    const std::vector<targets::mips::block_slot> slots =
        targets::mips::block_slots(targets::mips::kCategoryGeneral, 8, false);
    std::vector<std::uint32_t> numbers;
    for (const targets::mips::block_slot& slot : slots) {
        numbers.push_back(slot.number);
    }
    const std::uint32_t size = targets::mips::block_size(slots);

    // The transaction log shows one line per exchange once the request differs from the last.
    integer_variant pc;
    ASSERT_TRUE(comms().UpdateStatus(thread_, true));
    std::size_t before = log_->lines.size();
    Bytes block(size + 8, 0xEE);
    ASSERT_TRUE(comms().ReadRegisterBuffer(thread_, targets::mips::kCategoryGeneral, block.data(),
                                           static_cast<std::uint32_t>(block.size())));
    EXPECT_EQ(ExchangesSince(before), std::vector<std::string>{"read_registers"});
    EXPECT_EQ(Bytes(block.end() - 8, block.end()), Bytes(8, 0xEE)) << "past the block";

    const std::vector<integer_variant> singles = comms().ReadRegisters(thread_, numbers);
    ASSERT_EQ(singles.size(), slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::uint64_t slot = 0;
        std::memcpy(&slot, block.data() + 8 * i, 8);
        EXPECT_EQ(slot, singles[i].to_uint64()) << "register " << slots[i].number;
    }
    ASSERT_TRUE(comms().ReadStatusPC(thread_, pc));
    std::uint64_t blockPc = 0;
    std::memcpy(&blockPc, block.data() + 8 * 34, 8);
    EXPECT_EQ(blockPc, pc.to_uint64());
    EXPECT_EQ(block[0], 0) << "$zero";

    // Changed t0 to t3 and the PC (the next instruction), written as one block.
    Bytes changed(block.begin(), block.begin() + size);
    const std::uint64_t written[] = {0x11223344, 0x55667788, 0x0badf00d, 0x76543210};
    for (std::size_t i = 0; i < 4; ++i) {
        std::memcpy(changed.data() + 8 * (kT0 + i), &written[i], 8);
    }
    const std::uint64_t nextPc = blockPc + 4;
    std::memcpy(changed.data() + 8 * 34, &nextPc, 8);
    before = log_->lines.size();
    ASSERT_TRUE(comms().WriteRegisterBuffer(thread_, targets::mips::kCategoryGeneral,
                                            changed.data(), size));
    EXPECT_EQ(ExchangesSince(before), std::vector<std::string>{"write_registers"});
    const std::vector<integer_variant> back = comms().ReadRegisters(thread_, {8, 9, 10, 11, kPc});
    ASSERT_EQ(back.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i].to_uint64(), written[i]) << "register " << kT0 + i;
    }
    EXPECT_EQ(back[4].to_uint64(), nextPc);
    // The probe's own status report of the core.
    ASSERT_TRUE(comms().UpdateStatus(thread_, true));
    ASSERT_TRUE(comms().ReadStatusPC(thread_, pc));
    EXPECT_EQ(pc.to_uint64(), nextPc);
    ASSERT_TRUE(
        comms().WriteRegisterBuffer(thread_, targets::mips::kCategoryGeneral, block.data(), size));
    ASSERT_TRUE(comms().UpdateStatus(thread_, true));
    ASSERT_TRUE(comms().ReadStatusPC(thread_, pc));
    EXPECT_EQ(pc.to_uint64(), blockPc);

    // A buffer short of the block, a category without one: nothing moves, the session stays.
    Bytes small(size - 1, 0xEE);
    EXPECT_FALSE(comms().ReadRegisterBuffer(thread_, targets::mips::kCategoryGeneral, small.data(),
                                            size - 1));
    EXPECT_FALSE(comms().WriteRegisterBuffer(thread_, targets::mips::kCategoryGeneral,
                                             changed.data(), size - 1));
    EXPECT_FALSE(comms().ReadRegisterBuffer(thread_, 2048, block.data(), size));
    EXPECT_EQ(small, Bytes(size - 1, 0xEE));
    std::uint64_t keptT0 = 0;
    std::memcpy(&keptT0, block.data() + 8 * kT0, 8);
    EXPECT_EQ(comms().ReadRegisters(thread_, {kT0}).at(0).to_uint64(), keptT0);
    EXPECT_EQ(comms().GetSessionState().state, 1);
}

// The other categories' blocks: where the core answers their registers one list at a time
// the block holds the same values, slot for slot, in one request, and a block written reads
// back; where it does not, the block read fails and leaves the buffer untouched.
TEST_F(NailCommsOperationsTest, OtherBlocksHoldWhatTheirRegistersRead) {
    struct Case {
        std::uint32_t category;
        bool wideFpu;
    };
    for (const Case& c :
         {Case{targets::mips::kCategoryFpu, false}, Case{targets::mips::kCategoryFpu, true},
          Case{targets::mips::kCategoryDsp, false}, Case{targets::mips::kCategoryMsa, false}}) {
        Select();
        const std::vector<targets::mips::block_slot> slots =
            targets::mips::block_slots(c.category, 8, c.wideFpu);
        std::vector<std::uint32_t> numbers;
        for (const targets::mips::block_slot& slot : slots) {
            numbers.push_back(slot.number);
        }
        const std::uint32_t size = targets::mips::block_size(slots);
        std::vector<integer_variant> singles;
        bool served = true;
        try {
            singles = comms().ReadRegisters(thread_, numbers);
        } catch (const std::runtime_error&) {
            served = false;
        }
        Select();
        ASSERT_TRUE(comms().UpdateStatus(thread_, true));
        const std::size_t before = log_->lines.size();
        Bytes block(size, 0xEE);
        EXPECT_EQ(comms().ReadRegisterBuffer(thread_, c.category, block.data(), size), served)
            << c.category << (c.wideFpu ? " wide" : "");
        EXPECT_EQ(ExchangesSince(before), std::vector<std::string>{"read_registers"});
        if (!served) {
            EXPECT_EQ(block, Bytes(size, 0xEE));
            continue;
        }
        ASSERT_EQ(singles.size(), slots.size());
        std::size_t offset = 0;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Bytes expected(slots[i].size);
            singles[i].to_bytes(expected.data(), slots[i].size);
            EXPECT_EQ(Bytes(block.begin() + offset, block.begin() + offset + slots[i].size),
                      expected)
                << "register " << slots[i].number;
            offset += slots[i].size;
        }

        // The board's FPU runs with FR clear, where the 64-bit views overlap in pairs: the wide
        // block is one its threads only read.
        if (c.wideFpu) {
            continue;
        }
        // The first register changed in the block and written reads back as the same value
        // written alone does (the board keeps only what its core holds of it).
        Bytes changed = block;
        for (std::uint32_t i = 0; i < slots[0].size; ++i) {
            changed[i] = static_cast<std::uint8_t>(0x31 + 7 * i);
        }
        const auto readFirst = [&] {
            Bytes value(slots[0].size);
            comms()
                .ReadRegisters(thread_, {slots[0].number})
                .at(0)
                .to_bytes(value.data(), slots[0].size);
            return value;
        };
        ASSERT_TRUE(comms().WriteRegisterBuffer(thread_, c.category, changed.data(), size));
        const Bytes viaBlock = readFirst();
        ASSERT_TRUE(comms().WriteRegisterBuffer(thread_, c.category, block.data(), size));
        comms().WriteRegisters(thread_, {slots[0].number},
                               {integer_variant::from_bytes(changed.data(), slots[0].size, false)});
        EXPECT_EQ(viaBlock, readFirst()) << "register " << slots[0].number;
        if (c.category == targets::mips::kCategoryFpu && !c.wideFpu) {
            EXPECT_EQ(viaBlock, Bytes(changed.begin(), changed.begin() + 4));
        }
        ASSERT_TRUE(comms().WriteRegisterBuffer(thread_, c.category, block.data(), size));
        Bytes again(size, 0xEE);
        ASSERT_TRUE(comms().ReadRegisterBuffer(thread_, c.category, again.data(), size));
        EXPECT_EQ(again, block);
    }
}

TEST_F(NailCommsOperationsTest, RunStopAndStep) {
    const Symbol counter = SymbolOf("demo_counter");
    const std::uint32_t before = ReadWord(counter.address);
    // The board runs while XQ-sim scans it, so each run gets a few exchanges' worth of steps;
    // the program counts on until the counter moves.
    std::uint32_t after = before;
    for (int round = 0; round < 50 && after == before; ++round) {
        ASSERT_TRUE(comms().Run(thread_, Status(), 0, false, {}));
        EXPECT_EQ(Status(), kRunning);
        ASSERT_TRUE(comms().Stop(thread_, false));
        EXPECT_NE(WaitStopped(), kRunning);
        after = ReadWord(counter.address);
    }
    EXPECT_NE(after, before);

    integer_variant first;
    ASSERT_TRUE(comms().ReadStatusPC(thread_, first));
    comms().EnableHWSingleStep(thread_);
    ASSERT_TRUE(comms().Run(thread_, Status(), 0, false, {}));
    WaitStopped();
    integer_variant second;
    ASSERT_TRUE(comms().ReadStatusPC(thread_, second));
    EXPECT_NE(second.to_uint32(), first.to_uint32());
    const auto code = CodeRange();
    EXPECT_GE(second.to_uint32(), code.first);
    EXPECT_LT(second.to_uint32(), code.second);
}

// The status of a halted thread outlives its selection, so that selecting it again, and taking
// the status a run starts from, asks the probe nothing; whatever these comms send that can set
// it going makes the next selection ask again. Another client of XQ-sim resumes the core behind
// their back: they answer what they kept until told that someone else held the probe (as the
// registry tells them from the probe lock), and then see it running.
TEST_F(NailCommsOperationsTest, AHaltedThreadKeepsItsStatusUntilSomethingCanSetItGoing) {
    // The status as the comms have it, asking the probe only when they keep nothing.
    const auto kept = [&] {
        std::uint32_t code = 0;
        std::uint32_t detail = 0;
        EXPECT_TRUE(comms().GetTargetStatus(thread_, code, detail));
        return code;
    };
    RecordingLogger otherLog;
    CNailComms other(otherLog, [](const STPID&, APPNOTIFY, const CNotifyParmeter&) {
        return NOTIFICATION_STATUS(0);
    });
    QuietScanUI ui;
    // The description holds the probe for the other comms.
    const boost::shared_ptr<ProbeDescription> otherProbe =
        other.TryConnectDevice(probe_->identifier(), ui, probe_->options());
    ASSERT_TRUE(otherProbe);
    const auto otherLines = [&] {
        std::string text;
        for (const std::string& line : otherLog.lines) {
            text += line + "\n";
        }
        return text;
    };
    const auto runElsewhere = [&] {
        ASSERT_TRUE(other.SelectTarget(thread_)) << otherLines();
        std::uint32_t code = 0;
        std::uint32_t detail = 0;
        ASSERT_TRUE(other.GetTargetStatus(thread_, code, detail));
        ASSERT_NE(code, kRunning);
        ASSERT_TRUE(other.Run(thread_, code, 0, false, {}));
        other.DeselectTarget();
    };

    // The status a run starts from, as the thread takes it.
    const auto refreshed = [&] {
        std::uint32_t code = 0;
        EXPECT_TRUE(comms().RefreshStatus(thread_, code));
        return code;
    };

    ASSERT_NE(Status(), kRunning);
    runElsewhere();
    Select();
    EXPECT_NE(kept(), kRunning) << "the selection asked the probe again";
    EXPECT_NE(refreshed(), kRunning) << "the run's start asked the probe again";
    comms().ForgetKeptStatus((*description_)->probe);
    EXPECT_EQ(refreshed(), kRunning);
    EXPECT_EQ(kept(), kRunning);
    Halt();

    // A script call begins: a kept status is asked of the probe again, once, when the call first
    // needs it, and the answer stands for the rest of the call. An answer other than the kept
    // one that nothing of these comms explains is marked as a change made elsewhere. The thread
    // stays selected, so that nothing else is asked in between.
    const VrellSerialNum& probe = (*description_)->probe;
    const auto exchanges = [&] { return comms().GetProbeInfo(probe)->device->RepliesReceived(); };
    const auto stopElsewhere = [&] {
        ASSERT_TRUE(other.SelectTarget(thread_)) << otherLines();
        ASSERT_TRUE(other.Stop(thread_, false));
        other.DeselectTarget();
    };
    // The halt as the probe reports it now, kept from here on.
    comms().DoubtKeptStatus(probe);
    ASSERT_NE(kept(), kRunning);
    runElsewhere();
    EXPECT_NE(kept(), kRunning) << "no call began, and the kept status was asked again";
    comms().DoubtKeptStatus(probe);
    EXPECT_EQ(kept(), kRunning) << "a call asking for the state answered what was kept";
    EXPECT_TRUE(comms().TakeStatusChangedElsewhere(thread_));
    EXPECT_FALSE(comms().TakeStatusChangedElsewhere(thread_)) << "the mark was not taken";
    Halt();

    comms().DoubtKeptStatus(probe);
    std::uint64_t start = exchanges();
    EXPECT_NE(kept(), kRunning);
    EXPECT_NE(kept(), kRunning);
    EXPECT_EQ(exchanges(), start + 1) << "a call asked more than once, or not at all";
    EXPECT_FALSE(comms().TakeStatusChangedElsewhere(thread_)) << "nobody else changed the thread";

    // Run and stopped again behind these comms' back, with the pc put back where it was and a
    // register changed: the probe shows the same place and the same stop, so the answer is no
    // sign of a change, but nothing read at the kept halt may stand for this one.
    integer_variant keptPc;
    ASSERT_TRUE(comms().ReadStatusPC(thread_, keptPc));
    const std::uint64_t keptHalt = comms().KeptHaltStamp(thread_);
    ASSERT_NE(keptHalt, 0u);
    const integer_variant t0 = comms().ReadRegisters(thread_, {kT0}).at(0);
    runElsewhere();
    stopElsewhere();
    ASSERT_TRUE(other.SelectTarget(thread_));
    other.WriteRegisters(thread_, {kPc, kT0},
                         {keptPc, integer_variant(std::uint32_t{t0.to_uint32() ^ 0x5A5A5A5Au})});
    other.DeselectTarget();
    comms().DoubtKeptStatus(probe);
    start = exchanges();
    integer_variant pc;
    ASSERT_TRUE(comms().ReadStatusPC(thread_, pc));
    EXPECT_NE(kept(), kRunning);
    EXPECT_EQ(exchanges(), start + 1);
    EXPECT_EQ(pc.to_uint64(), keptPc.to_uint64());
    EXPECT_FALSE(comms().TakeStatusChangedElsewhere(thread_)) << "the inquiry shows no change";
    const std::uint64_t halt = comms().KeptHaltStamp(thread_);
    EXPECT_NE(halt, 0u);
    EXPECT_NE(halt, keptHalt) << "the halt the other client made is stamped as the kept one";
    EXPECT_EQ(comms().ReadRegisters(thread_, {kT0}).at(0).to_uint32(),
              t0.to_uint32() ^ 0x5A5A5A5Au);
    comms().WriteRegisters(thread_, {kT0}, {t0});

    struct invalidation {
        const char* name;
        std::function<void()> act;
    };
    const invalidation cases[] = {
        {"run", [&] { ASSERT_TRUE(comms().Run(thread_, Status(), 0, false, {})); }},
        {"deferred run",
         [&] {
             ASSERT_TRUE(comms().Run(thread_, Status(), 0, true, {}));
             ASSERT_TRUE(comms().RunPending(thread_));
         }},
        // XQ-sim's soft reset leaves the core running.
        {"reset", [&] { ASSERT_TRUE(comms().Reset(thread_, 0)); }},
    };
    for (const invalidation& c : cases) {
        SCOPED_TRACE(c.name);
        Select();
        ASSERT_NE(Status(), kRunning);
        c.act();
        Select();
        EXPECT_EQ(refreshed(), kRunning);
        EXPECT_EQ(kept(), kRunning);
        Halt();
    }
}

// The stamp of a kept halt is what lets a thread answer again what it read at the halt: it
// stays for the rest of the script call while nothing can have changed the core, and every
// change these comms make ends it. Nothing in the probe's replies tells what another client did
// between two calls, so each call's status read stamps a halt of its own.
TEST_F(NailCommsOperationsTest, TheKeptHaltStampLastsUntilSomethingCanChangeTheThread) {
    const VrellSerialNum& probe = (*description_)->probe;
    const auto asked = [&] {
        std::uint32_t code = 0;
        std::uint32_t detail = 0;
        EXPECT_TRUE(comms().GetTargetStatus(thread_, code, detail));
        EXPECT_NE(code, kRunning);
        return comms().KeptHaltStamp(thread_);
    };
    // A new script call, which asks the status once.
    const auto askedInANewCall = [&] {
        comms().DoubtKeptStatus(probe);
        return asked();
    };
    ASSERT_NE(Status(), kRunning);
    const std::uint64_t halt = askedInANewCall();
    ASSERT_NE(halt, 0u);
    EXPECT_EQ(asked(), halt) << "the halt asked again in the same call";
    comms().DoubtKeptStatus(probe);
    EXPECT_EQ(comms().KeptHaltStamp(thread_), 0u) << "a stamp of a status not asked in the call";
    const std::uint64_t next = asked();
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, halt) << "a halt of an earlier call stamped as this call's";

    const integer_variant t0 = comms().ReadRegisters(thread_, {kT0}).at(0);
    // A word of RAM the demo program leaves alone, written with what it holds.
    const std::uint32_t word = 0x80000000u;
    const Bytes held = Read(word, 4, 4);
    struct change {
        const char* name;
        std::function<void()> act;
    };
    const change changes[] = {
        {"register write", [&] { comms().WriteRegisters(thread_, {kT0}, {t0}); }},
        {"read-modify-write of a register",
         [&] { comms().ReadModWriteRegisters(thread_, kT0, 0, 0, Nail::ReadModWriteOptions()); }},
        {"memory write",
         [&] {
             std::uint64_t transferred = 0;
             ASSERT_TRUE(comms().WriteDataBuffer(thread_, 0,
                                                 TargetAddress(word, TargetAddress::kind_32), 4,
                                                 held.data(), 4, transferred, 0));
             ASSERT_EQ(transferred, 4u);
         }},
        {"read-modify-write of memory",
         [&] {
             comms().ReadModWrite(thread_, 0, TargetAddress(word, TargetAddress::kind_32), 0, 0,
                                  Nail::ReadModWriteOptions());
         }},
        {"run and halt",
         [&] {
             ASSERT_TRUE(comms().Run(thread_, Status(), 0, false, {}));
             Halt();
         }},
        {"reset and halt",
         [&] {
             ASSERT_TRUE(comms().Reset(thread_, 0));
             Halt();
         }},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        Select();
        const std::uint64_t before = askedInANewCall();
        ASSERT_NE(before, 0u);
        c.act();
        // In the same call: the change ends the halt the stamp stood for.
        EXPECT_NE(comms().KeptHaltStamp(thread_), before);
        const std::uint64_t after = askedInANewCall();
        EXPECT_NE(after, 0u);
        EXPECT_NE(after, before);
        EXPECT_EQ(asked(), after) << "the halt after the change is kept for the call";
    }
    EXPECT_EQ(Read(word, 4, 4), held);
    EXPECT_EQ(comms().ReadRegisters(thread_, {kT0}).at(0).to_uint64(), t0.to_uint64());
}

// Stamps and epochs of reads come from one count of the process: comms made anew, whose probe
// and thread records are new, never hand out a stamp or an epoch that a thread of other comms
// may still hold.
TEST_F(NailCommsOperationsTest, HaltStampsAndEpochsNeverRepeatForNewRecords) {
    QuietScanUI ui;
    std::set<std::uint64_t> stamps;
    std::set<std::uint64_t> epochs;
    std::size_t handedOut = 0;
    for (int round = 0; round < 2; ++round) {
        RecordingLogger log;
        CNailComms fresh(log, [](const STPID&, APPNOTIFY, const CNotifyParmeter&) {
            return NOTIFICATION_STATUS(0);
        });
        const boost::shared_ptr<ProbeDescription> described =
            fresh.TryConnectDevice(probe_->identifier(), ui, probe_->options());
        ASSERT_TRUE(described);
        ASSERT_TRUE(fresh.SelectTarget(thread_));
        for (int call = 0; call < 3; ++call) {
            fresh.DoubtKeptStatus(described->probe);
            std::uint32_t code = 0;
            std::uint32_t detail = 0;
            ASSERT_TRUE(fresh.GetTargetStatus(thread_, code, detail));
            ASSERT_NE(code, kRunning);
            const std::uint64_t stamp = fresh.KeptHaltStamp(thread_);
            ASSERT_NE(stamp, 0u);
            stamps.insert(stamp);
            epochs.insert(fresh.KeptReadsEpoch(thread_));
            ++handedOut;
        }
        fresh.DeselectTarget();
    }
    EXPECT_EQ(stamps.size(), handedOut) << "a stamp was handed out twice";
    EXPECT_EQ(epochs.size(), handedOut) << "an epoch of reads was handed out twice";
}

// Every diagnostic file is the probe's: a name it does not list is asked of it as any other, and
// XQ-sim answers such a name with an empty text.
TEST_F(NailCommsOperationsTest, EveryDiagnosticFileIsTheProbes) {
    const std::vector<std::string> files = comms().GetDiagnosticFileList(thread_);
    for (const char* name : {"XQ host exchanges", "No such file"}) {
        EXPECT_EQ(std::find(files.begin(), files.end(), name), files.end()) << name;
        EXPECT_EQ(comms().GetDiagnosticFile(thread_, name), "") << name;
    }
}

// The list's words cross the wire as variable parameters; XQ-sim must read them in the order
// the client wrote them, or it decodes other commands than were assembled.
TEST_F(NailCommsOperationsTest, ACommandListOnATimedEventWritesBoardMemory) {
    const Symbol checksum = SymbolOf("demo_checksum");
    const Bytes zero(4, 0);
    std::uint64_t transferred = 0;
    ASSERT_TRUE(comms().WriteDataBuffer(thread_, 0,
                                        TargetAddress(checksum.address, TargetAddress::kind_32),
                                        zero.size(), zero.data(), 4, transferred, 0));
    ASSERT_EQ(ReadWord(checksum.address), 0u);

    char source[64];
    std::snprintf(source, sizeof source, "copy *0x%08x@32, 0x4d4c@32", checksum.address);
    const std::vector<std::uint32_t> words =
        dcl::assembler::assemble(source, [](const std::string&) { return -1; });
    ASSERT_FALSE(words.empty());
    const std::uint32_t list = comms().DCLSetupCommandList(thread_, words);
    const std::uint32_t event = comms().DCLSetupTimedEvent(thread_, 1000, 1000);
    comms().DCLAttachCommandList(thread_, list, event);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadWord(checksum.address) != 0x4d4cu && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(ReadWord(checksum.address), 0x4d4cu);
    comms().DCLDetachCommandList(thread_, list, event);
    comms().DCLRemoveEvent(thread_, event);
    comms().DCLRemoveCommandList(thread_, list);
}

TEST_F(NailCommsOperationsTest, DeferredRequestsWaitForThePendingCalls) {
    const std::uint32_t halted = Status();
    ASSERT_NE(halted, kRunning);

    // A deferred run: the probe still says halted, the comms already say running.
    ASSERT_TRUE(comms().Run(thread_, halted, 0, true, {}));
    EXPECT_EQ(Status(), kRunning);
    bool stop = true;
    bool run = false;
    ASSERT_TRUE(comms().TakePendingRunStop(thread_, stop, run));
    EXPECT_TRUE(run);
    EXPECT_FALSE(stop);
    EXPECT_EQ(Status(), halted);

    // RunPending sends it and leaves it recorded.
    ASSERT_TRUE(comms().Run(thread_, halted, 0, true, {}));
    ASSERT_TRUE(comms().RunPending(thread_));
    ASSERT_TRUE(comms().TakePendingRunStop(thread_, stop, run));
    EXPECT_TRUE(run);
    EXPECT_EQ(Status(), kRunning);

    // A running thread without a deferred run is left as it is.
    EXPECT_TRUE(comms().Run(thread_, kRunning, 0, false, {}));

    // A deferred stop sends nothing until StopPending.
    ASSERT_TRUE(comms().Stop(thread_, true));
    EXPECT_EQ(Status(), kRunning);
    ASSERT_TRUE(comms().StopPending(thread_));
    EXPECT_NE(WaitStopped(), kRunning);
    ASSERT_TRUE(comms().TakePendingRunStop(thread_, stop, run));
    EXPECT_TRUE(stop);
    EXPECT_FALSE(run);
}

TEST_F(NailCommsOperationsTest, AThreadARequestCannotNameIsRefusedNotRunAsAnother) {
    CNailComms::ThreadRecord& record = comms().GetThreadRecord(thread_);
    const std::uint32_t halted = Status();
    record.index = 0x10000;
    log_->lines.clear();
    EXPECT_FALSE(comms().Stop(thread_, true));
    Select();
    EXPECT_FALSE(comms().Run(thread_, halted, 0, false, {}));
    Select();
    EXPECT_FALSE(comms().Run(thread_, halted, 0, true, {}));
    bool stop = true;
    bool run = true;
    EXPECT_TRUE(comms().TakePendingRunStop(thread_, stop, run));
    EXPECT_FALSE(stop);
    EXPECT_FALSE(run);
    record.index = 0;
    EXPECT_TRUE(log_->Has(
        "Error: failed : Thread 65536 cannot be run or stopped: a request holds threads 0 to 65535 "
        "only"));
    // Thread 0, which the cut-off number would have named, never ran.
    Select();
    EXPECT_EQ(Status(), halted);
    EXPECT_TRUE(comms().TakePendingRunStop(thread_, stop, run));
    EXPECT_FALSE(stop);
    EXPECT_FALSE(run);
}

TEST_F(NailCommsOperationsTest, SettingsChannelsAndDiagnosticFiles) {
    EXPECT_FALSE(comms().ReadSettingList(thread_).empty());
    const integer_variant polling = comms().ReadSetting(thread_, "polling");
    comms().WriteSetting(thread_, "polling", polling, 4);
    EXPECT_EQ(comms().ReadSetting(thread_, "polling").to_uint32(), polling.to_uint32());

    EXPECT_TRUE(comms().ValidateChannel(thread_, 1));
    EXPECT_FALSE(comms().ValidateChannel(thread_, 256));
    bool ready = true;
    EXPECT_TRUE(comms().ChannelDataReady(thread_, 1, ready));
    EXPECT_FALSE(ready);
    std::uint8_t received[16];
    std::uint32_t count = 99;
    EXPECT_TRUE(comms().ReadChannel(thread_, 1, sizeof received, count, received, true, 5));
    EXPECT_EQ(count, 0u);

    // XQ-sim takes no profiling requests: the comms answer false and keep the caller's queue.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> samples = {{1, 2}};
    EXPECT_FALSE(comms().ReadProfileData(thread_, 3, 0, samples));
    EXPECT_EQ(samples.size(), 1u);

    const std::vector<std::string> files = comms().GetDiagnosticFileList(thread_);
    ASSERT_NE(std::find(files.begin(), files.end(), "XQ Info Log"), files.end());
    EXPECT_FALSE(comms().GetDiagnosticFile(thread_, "XQ Info Log").empty());

    const STPID absent = STPID::ForThread(STPIDCore((*description_)->probe, 0, 7), 0);
    EXPECT_EQ(comms().GetDiagnosticFileList(absent),
              std::vector<std::string>{"No XQ logs available"});
    EXPECT_EQ(comms().GetDiagnosticFile(absent, "XQ Info Log"),
              "This Target Does Not Support Diagnostic Information");
}

TEST_F(NailCommsOperationsTest, StatusOfAnotherTargetAndAProbeKindReset) {
    const STPID other = STPID::ForThread(STPIDCore((*description_)->probe, 0, 0), 1);
    std::uint32_t code = 0;
    std::uint32_t detail = 0;
    log_->lines.clear();
    EXPECT_FALSE(comms().GetTargetStatus(other, code, detail));
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(detail, 1u);
    EXPECT_TRUE(log_->Has("Error: failed : ContextID (" + other.ToString() +
                          ") is not the current SessionContextID(" + thread_.ToString() + ")"));
    EXPECT_EQ(comms().GetSessionState().state, 0);

    // XQ-sim's status always reports its stub loaded (bit 2 of the target status byte), so a
    // probe-kind reset is carried out as a soft reset of the core.
    Select();
    ASSERT_TRUE(comms().Stop(thread_, true));
    notices_->clear();
    EXPECT_TRUE(comms().Reset(thread_, 0));
    EXPECT_EQ(comms().GetSessionState().state, 1);
    // The next status shows the reset: the core is announced and forgets its deferred stop.
    EXPECT_EQ(Status(), kRunning);
    EXPECT_EQ(*notices_, std::vector<std::int32_t>{12});
    bool stop = true;
    bool run = true;
    EXPECT_TRUE(comms().TakePendingRunStop(thread_, stop, run));
    EXPECT_FALSE(stop);
    EXPECT_FALSE(run);
}

TEST_F(NailCommsOperationsTest, BreakpointStopsByCategoryAndStatusWord) {
    struct Case {
        std::uint32_t eventKind;
        std::uint16_t category;
        std::uint16_t word;
        bool breakpoint;
    };
    // Category 1 is a halted thread, 2 a memory fault; the core is little-endian.
    const std::vector<Case> cases = {
        {2, 1, 16, true},  {2, 1, 0x100, true}, {2, 1, 0x180, true}, {2, 1, 0x80, false},
        {2, 2, 14, true},  {2, 2, 16, false},   {2, 3, 14, false},   {2, 3, 16, false},
        {1, 1, 16, false}, {3, 2, 14, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(comms().IsBreakpointStop(thread_, c.eventKind, StatusWords(c.category, c.word)),
                  c.breakpoint)
            << c.eventKind << " " << c.category << " " << c.word;
    }
}

TEST_F(NailCommsOperationsTest, AStatusRefusedAsABadParameterMarksTheThreadNotReady) {
    // The core has one thread; XQ-sim refuses an inquiry of thread 5 as a bad parameter.
    CNailComms::ThreadRecord& record = comms().GetThreadRecord(thread_);
    record.index = 5;
    const bool refreshed = comms().UpdateStatus(thread_, true);
    const std::pair<std::uint16_t, std::uint16_t> error = record.lastStatusError;
    const std::uint8_t signal = record.status.signal_number;
    std::uint32_t code = 0;
    std::uint32_t detail = 0;
    const bool known = comms().GetTargetStatus(thread_, code, detail);
    record.index = 0;
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(error, (std::pair<std::uint16_t, std::uint16_t>(2, 3)));
    EXPECT_EQ(signal, 11u);
    EXPECT_EQ(comms().GetTargetState().state, 2);
    EXPECT_TRUE(known);
    EXPECT_EQ(code, 3u);
}

} // namespace
