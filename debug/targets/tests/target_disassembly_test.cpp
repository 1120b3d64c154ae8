#include "debug/targets/target_disassembly.h"

#include "debug/targets/sync_addresses.h"
#include "debug/tests/support/stand_in_program_file.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);
constexpr std::uint64_t kTextStart = 0x80001f80;

// A program whose code runs across the 8 KiB page edge at 0x80002000.
const char* const kProgram = R"(
static volatile int sink;
int square(int x) { return x * x; }
int sum(const int* values, int count) {
    int total = 0;
    for (int i = 0; i < count; ++i) total += values[i] * (i + 1);
    return total;
}
unsigned mix(unsigned a, unsigned b) { return (a << 7) ^ (b >> 3) ^ (a * 2654435761u); }
void entry(void) {
    int values[8];
    for (int i = 0; i < 8; ++i) values[i] = square(i) + (int)mix((unsigned)i, 3u);
    for (;;) sink = sum(values, 8);
}
)";

std::string Tool(const std::string& prefix, const std::string& name) {
    const std::string path = "/usr/bin/" + prefix + "-" + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The program built by Debian's MIPS cross compiler, with what objdump and nm say of it.
struct built_program {
    std::vector<std::uint8_t> text;
    // Instruction words as objdump -D shows them, by address.
    std::map<std::uint64_t, std::string> words;
    // Function symbols by address, from nm.
    std::map<std::uint64_t, std::string> functions;
};

bool Build(const std::string& prefix, built_program& program) {
    const std::string gcc = Tool(prefix, "gcc");
    const std::string objdump = Tool("mips-linux-gnu", "objdump");
    const std::string objcopy = Tool("mips-linux-gnu", "objcopy");
    const std::string nm = Tool("mips-linux-gnu", "nm");
    if (gcc.empty() || objdump.empty() || objcopy.empty() || nm.empty()) {
        return false;
    }
    test_support::scratch_directory scratch;
    const std::string source = scratch.path() + "program.c";
    const std::string elf = scratch.path() + "program.elf";
    const std::string binary = scratch.path() + "program.bin";
    std::ofstream(source) << kProgram;
    const auto built = test_support::run_program(
        {gcc, "-O1", "-fno-inline", "-march=mips32r2", "-msoft-float", "-nostdlib",
         "-ffreestanding", "-fno-pic", "-mno-abicalls", "-G0", "-static", "-Wl,-N,--build-id=none",
         "-Wl,-Ttext=0x80001f80", "-Wl,-e,entry", "-o", elf, source});
    if (!built.succeeded() ||
        !test_support::run_program({objcopy, "-O", "binary", "-j", ".text", elf, binary})
             .succeeded()) {
        throw std::runtime_error("the MIPS program could not be built");
    }
    const std::string bytes = test_support::file_contents(binary);
    program.text.assign(bytes.begin(), bytes.end());

    const std::regex line(R"(^\s*([0-9a-f]+):\s+([0-9a-f]{8})\s)");
    std::istringstream listing(
        test_support::run_program({objdump, "-D", "-j", ".text", elf}).output);
    for (std::string text; std::getline(listing, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line)) {
            program.words[std::stoull(match[1], nullptr, 16)] = match[2];
        }
    }
    std::istringstream symbols(test_support::run_program({nm, elf}).output);
    for (std::string address, kind, name; symbols >> address >> kind >> name;) {
        if (kind == "T") {
            program.functions[std::stoull(address, nullptr, 16) & 0xffffffffu] = name;
        }
    }
    return !program.words.empty();
}

// The program files of the tests: instruction starts and function names as objdump and nm
// report them.
class objdump_sync_addresses : public SyncAddressImpl {
public:
    explicit objdump_sync_addresses(const built_program& program) : program_(program) {}
    bool FillPage(Bitmap& bitmap, const TargetAddress& page, std::uint32_t) override {
        for (const auto& word : program_.words) {
            if (word.first >= page.value && word.first < page.value + kPageSize) {
                const std::uint64_t bit = word.first - page.value;
                bitmap[bit / 32] |= 1u << (bit % 32);
            }
        }
        return true;
    }

private:
    const built_program& program_;
};

class objdump_program_file : public xq_test::stand_in_program_file {
public:
    explicit objdump_program_file(const built_program& program)
        : program_(program), sync_(program) {}
    ::SyncAddresses* GetSyncAddresses() override { return &sync_; }
    std::string AddressToSymbol(const TargetAddress& address, TargetAddress& lookedUp,
                                std::uint32_t, std::int32_t) override {
        lookedUp = address;
        const auto found = program_.functions.find(address.value);
        return found == program_.functions.end() ? std::string() : found->second;
    }

private:
    const built_program& program_;
    objdump_sync_addresses sync_;
};

struct Order {
    const char* compiler;
    bool bigEndian;
};

class TargetDisassemblyTest : public ::testing::TestWithParam<Order> {
protected:
    void SetUp() override {
        if (!Build(GetParam().compiler, program)) {
            GTEST_FAIL() << "Debian's MIPS cross tools are not installed";
        }
        ConnectedCore core = xq_test::MipsCore({0});
        core.processors[0].threadWord = GetParam().bigEndian ? 1 : 0;
        target = std::make_unique<CGenericTarget>(kCore, core, comms, &shared, logger);
        thread = target->GetThread(0);
        comms->PutBytes(kTextStart, program.text);
    }

    DisassemblyResult Synced(std::uint64_t address, std::uint32_t options) {
        DisassemblyRequest request;
        request.address = TargetAddress(address, TargetAddress::kind_32);
        request.options = options;
        DisassemblyResult result;
        EXPECT_TRUE(target->DisassembleSynced(thread->id(), request, result, 0));
        return result;
    }

    built_program program;
    xq_test::core_models models;
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    std::unique_ptr<CGenericTarget> target;
    CGenericThread* thread = nullptr;
};

TEST_P(TargetDisassemblyTest, EveryInstructionIsADataDirectiveOfItsWord) {
    using namespace disassembly_options;
    for (const auto& word : program.words) {
        SCOPED_TRACE(word.first);
        const DisassemblyResult result = Synced(word.first, kOpStrings | kHexVals);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.size, 4);
        EXPECT_EQ(result.lines[0].mnemonic, "dc.l");
        ASSERT_EQ(result.lines[0].operands.size(), 1u);
        EXPECT_EQ(result.lines[0].operands[0].text, Upper(word.second));
    }
    // Through the plain form too, and upper-cased on request.
    DisassemblyResult result;
    ASSERT_TRUE(target->DisassembleAddress(
        thread->id(), TargetAddress(kTextStart, TargetAddress::kind_32), result, false, true));
    EXPECT_EQ(result.lines.at(0).operands.at(0).text, Upper(program.words.at(kTextStart)));
    EXPECT_EQ(Synced(kTextStart, kOpStrings | kUpperCase).lines.at(0).mnemonic, "DC.L");
}

TEST_P(TargetDisassemblyTest, ListingsResynchroniseAtInstructionStartsAcrossPageEdges) {
    using namespace disassembly_options;
    thread->SetProgramFileContext(std::make_unique<objdump_program_file>(program));
    ASSERT_TRUE(program.words.count(0x80001ffc) && program.words.count(0x80002000));
    // Every word but the last, which has no instruction start after it.
    const auto last = std::prev(program.words.end());
    for (auto word = program.words.begin(); word != last; ++word) {
        SCOPED_TRACE(word->first);
        // From an instruction start the whole word shows; from its middle only up to the next
        // start, which for the last word of a page lies on the next page.
        EXPECT_EQ(Synced(word->first, kOpStrings).lines.at(0).mnemonic, "dc.l");
        const DisassemblyResult middle = Synced(word->first + 2, kOpStrings);
        EXPECT_EQ(middle.size, 2);
        EXPECT_EQ(middle.lines.at(0).mnemonic, "dc.w");
    }

    // With the caller's bytes the directive shows their value.
    const std::vector<std::uint8_t> bytes(program.text.begin() + 0x7e, program.text.begin() + 0x84);
    DisassemblyRequest request;
    request.address = TargetAddress(0x80001ffe, TargetAddress::kind_32);
    request.buffer = bytes.data();
    request.length = static_cast<std::uint32_t>(bytes.size());
    request.options = kOpStrings;
    DisassemblyResult result;
    ASSERT_TRUE(target->DisassembleSynced(thread->id(), request, result, 0));
    EXPECT_EQ(result.lines.at(0).mnemonic, "dc.w");
    // The two bytes before the page edge: the word's low half on a big-endian core, its high
    // half on a little-endian one.
    EXPECT_EQ(result.lines.at(0).operands.at(0).text,
              Upper(program.words.at(0x80001ffc).substr(GetParam().bigEndian ? 4 : 0, 4)));
}

TEST_P(TargetDisassemblyTest, AnInstructionHoldingThePcShowsOnlyTheBytesBeforeIt) {
    comms->pc = kTextStart + 2;
    const DisassemblyResult result = Synced(kTextStart, disassembly_options::kOpStrings);
    EXPECT_EQ(result.size, 2);
    EXPECT_EQ(result.lines.at(0).mnemonic, "dc.w");
    comms->pc = kTextStart;
    EXPECT_EQ(Synced(kTextStart, disassembly_options::kOpStrings).size, 4);
}

TEST_P(TargetDisassemblyTest, FailuresAnswerFalse) {
    DisassemblyRequest request;
    request.address = TargetAddress(kTextStart, TargetAddress::kind_32);
    DisassemblyResult result;
    EXPECT_FALSE(target->DisassembleSynced(STPID(), request, result, 0));
    EXPECT_FALSE(target->DisassembleRequest(STPID(), request, result, 0));

    // Bytes that cannot be read.
    comms->strictMemory = true;
    request.address = TargetAddress(0x90000000, TargetAddress::kind_32);
    EXPECT_FALSE(target->DisassembleRequest(thread->id(), request, result, 0));
    EXPECT_TRUE(result.lines.empty());
    // A listing shows a directive of the smallest instruction there (the thread's minimum is
    // 2 bytes) and still answers false.
    EXPECT_FALSE(target->DisassembleSynced(thread->id(), request, result, 0));
    EXPECT_EQ(result.lines.at(0).mnemonic, "dc.w");

    // An instruction set the front end does not serve.
    request.address = TargetAddress(kTextStart, TargetAddress::kind_32);
    request.isaMode = 0x1000000;
    try {
        target->DisassembleRequest(thread->id(), request, result, 0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), disassembly_texts::kIsaNotSupported);
    }
}

TEST_P(TargetDisassemblyTest, MarkedOperandsBecomeSymbolNames) {
    thread->SetProgramFileContext(std::make_unique<objdump_program_file>(program));
    const auto function = program.functions.begin();
    const std::string address1(1, static_cast<char>(operand_markers::kAddress1));
    const std::string number(1, static_cast<char>(operand_markers::kNumber));
    const std::string end(1, static_cast<char>(operand_markers::kEnd));
    struct Case {
        std::string text;
        std::uint64_t address1;
        std::uint32_t options;
        std::string expected;
    };
    const std::string hex = (boost::format("%x") % function->first).str();
    const std::vector<Case> cases = {
        {address1 + "0x80001000", function->first, 0, function->second},
        {address1 + "0x80001000 dropped", 0x80000004, 0, "0x80000004"},
        {"(" + number + "0x" + hex + end + ")", 0, disassembly_options::kHexVals,
         "(" + function->second + ")"},
        {"b " + number + hex, 0, disassembly_options::kHexVals, "b " + function->second},
        // The lowest bit is cleared: an odd address names the function too.
        {number + "0x" + (boost::format("%x") % (function->first + 1)).str(), 0,
         disassembly_options::kHexVals, function->second},
        {number + "0x10" + end + ",4", 0, disassembly_options::kHexVals, "0x10,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DisassemblyRequest request;
        request.options = c.options;
        DisassemblyResult result;
        OperandText operand;
        operand.text = c.text;
        operand.address1 = TargetAddress(c.address1, TargetAddress::kind_32);
        result.lines.push_back(DisassembledLine{"x", {operand}});
        target->SymbolizeOperands(thread->id(), request, result, 7);
        EXPECT_EQ(result.lines[0].operands[0].text, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TargetDisassemblyTest,
                         ::testing::Values(Order{"mips-linux-gnu", true},
                                           Order{"mipsel-linux-gnu", false}));

// A thread of the tests whose smallest instruction can be chosen.
class sized_thread : public xq_test::model_thread {
public:
    sized_thread(const CommsPtr& comms, std::uint8_t minimum, bool bigEndian)
        : model_thread(comms, DefaultId(), Entry(bigEndian)), minimum_(minimum) {}
    std::uint8_t GetMinInstrSize() override { return minimum_; }

private:
    static ProcessorEntry Entry(bool bigEndian) {
        ProcessorEntry entry;
        entry.threadWord = bigEndian ? 1 : 0;
        return entry;
    }
    std::uint8_t minimum_;
};

TEST(DataDirectiveTest, WidthsMnemonicsAndValues) {
    const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc,
                                             0xde, 0xf0, 0x01, 0x02, 0x03, 0x04};
    auto comms = boost::make_shared<xq_test::model_comms>();
    struct Case {
        std::uint32_t bytes;
        std::uint8_t minimum;
        bool bigEndian;
        std::uint8_t size;
        const char* mnemonic;
        const char* operand;
    };
    const Case cases[] = {
        {0, 2, true, 1, "dc.b", "12"},        {1, 2, false, 1, "dc.b", "12"},
        {2, 2, true, 2, "dc.w", "1234"},      {2, 2, false, 2, "dc.w", "3412"},
        {3, 2, true, 2, "dc.w", "1234"},      {3, 3, true, 3, "invalid", ""},
        {6, 3, true, 3, "invalid", ""},       {6, 2, true, 4, "dc.l", "12345678"},
        {4, 2, false, 4, "dc.l", "78563412"}, {9, 3, false, 3, "invalid", ""},
        {12, 2, true, 4, "dc.l", "12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, minimum " + std::to_string(c.minimum));
        sized_thread thread(comms, c.minimum, c.bigEndian);
        DisassemblyRequest request;
        request.buffer = bytes.data();
        request.length = static_cast<std::uint32_t>(bytes.size());
        DisassemblyResult result;
        result.lines.resize(3);
        EmitDataDirective(c.bytes, thread, request, result);
        EXPECT_EQ(result.size, c.size);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0].mnemonic, c.mnemonic);
        EXPECT_EQ(result.lines[0].operands.at(0).text, c.operand);

        request.options = disassembly_options::kUpperCase;
        request.buffer = nullptr;
        EmitDataDirective(c.bytes, thread, request, result);
        EXPECT_EQ(result.lines[0].mnemonic, Upper(c.mnemonic));
        EXPECT_EQ(result.lines[0].operands.at(0).text, "");
    }
}

TEST(DataDirectiveTest, MemoryValuesInTheThreadsByteOrder) {
    const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc,
                                             0xde, 0xf0, 0x01, 0x02, 0x03, 0x04};
    auto comms = boost::make_shared<xq_test::model_comms>();
    sized_thread big(comms, 2, true);
    sized_thread little(comms, 2, false);
    struct Case {
        std::uint32_t width;
        const char* bigEndian;
        const char* littleEndian;
    };
    const Case cases[] = {
        {1, "12", "12"},
        {2, "1234", "3412"},
        {3, "00123456", "00563412"},
        {4, "12345678", "78563412"},
        {8, "123456789abcdef0", "f0debc9a78563412"},
        {12, "123456789ABCDEF001020304", "78563412F0DEBC9A04030201"},
        {5, "", ""},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(FormatMemoryValue(big, c.width, bytes.data()), c.bigEndian);
        EXPECT_EQ(FormatMemoryValue(little, c.width, bytes.data()), c.littleEndian);
    }
}

// A thread that reads the word before an instruction with it, as a core whose decoder looks at
// the code around an instruction does.
class look_back_thread : public xq_test::model_thread {
public:
    look_back_thread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor)
        : model_thread(comms, id, processor) {}
    bool ReadInstructionBytes(InstructionBytes& instruction) override {
        InstructionBytes before;
        before.address = TargetAddress(instruction.address.value - 4, instruction.address.kind);
        if (!CGenericThread::ReadInstructionBytes(before) ||
            !CGenericThread::ReadInstructionBytes(instruction)) {
            return false;
        }
        instruction.bytes.insert(instruction.bytes.begin(), before.bytes.begin(),
                                 before.bytes.end());
        instruction.address = before.address;
        instruction.offset = static_cast<std::uint32_t>(before.bytes.size());
        return true;
    }
};

TEST(DisassemblyOfCodeReadWithItsSurroundings, DecodesTheInstructionWhereTheThreadSays) {
    const thread_factory::ScopedModel model(
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor, CGenericTarget*,
           zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(new look_back_thread(id, comms, processor));
        });
    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->PutBytes(0x1000, {0x11, 0x11, 0x11, 0x11, 0x78, 0x56, 0x34, 0x12});
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{kCore, xq_test::MipsCore({0}), comms, &shared, logger};
    CGenericThread& thread = *target.GetThread(0);
    DisassemblyResult result;
    ASSERT_TRUE(target.DisassembleAddress(
        thread.id(), TargetAddress(0x1004, TargetAddress::kind_32), result, false, true));
    ASSERT_EQ(result.lines.size(), 1u);
    ASSERT_EQ(result.lines[0].operands.size(), 1u);
    EXPECT_EQ(result.lines[0].operands[0].text, "12345678");
}

} // namespace
