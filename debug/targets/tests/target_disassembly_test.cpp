/*
 * Builds a small MIPS program with the installed cross tools and checks the target's disassembly
 * against what objdump and nm say of it, in both byte orders. A request goes from the target to a
 * thread, whose front end turns the bytes into lines; DisassembleSynced also stops at the next
 * instruction start or at the PC and then shows a data directive. The later tests take the lower
 * layers one by one on bytes of their own: directives, memory values, the thread's checks of
 * length and mode, and the helpers of the front-end base.
 */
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
// 0x80 bytes before the page edge, so the code runs across it. It has to agree with the -Ttext
// option in Build, since the bytes are put into memory at this address.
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
    // An empty answer means that the tool is not there or cannot be run, and Build tests for just
    // that.
    const std::string path = "/usr/bin/" + prefix + "-" + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string Upper(std::string text) {
    for (char& c : text) {
        // toupper is defined for unsigned char values and EOF, so a negative char has to be
        // converted before the call.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The program built by Debian's MIPS cross compiler, with what objdump and nm say of it.
struct built_program {
    // The bytes of the .text section; byte n belongs at kTextStart + n.
    std::vector<std::uint8_t> text;
    // Instruction words as objdump -D shows them, by address.
    std::map<std::uint64_t, std::string> words;
    // Function symbols by address, from nm.
    std::map<std::uint64_t, std::string> functions;
};

// Fills program for one compiler. It answers false when a tool is not installed or the listing
// yields no word, and throws when compiling or extracting fails.
bool Build(const std::string& prefix, built_program& program) {
    const std::string gcc = Tool(prefix, "gcc");
    // The big-endian tools are used for both programs, since they read little-endian files as
    // well. Only the compiler follows the prefix.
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
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // gcc opens the file.
    std::ofstream(source) << kProgram;
    // -fno-inline keeps the small functions apart, so that they have symbols to look up. Without
    // the standard library there is no startup code, hence the entry option. -Ttext puts .text at
    // kTextStart, and the options against PIC and abicalls keep position-independent code
    // sequences out.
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

    // Takes lines such as "80001f80:" followed by a word of exactly eight digits. A label line
    // does not match, because its address is followed by a name in angle brackets and not by a
    // colon.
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
    // Reads three fields at a time, so it counts on each line having an address. An undefined
    // symbol would have none, but a statically linked program without libraries has no such
    // symbols.
    for (std::string address, kind, name; symbols >> address >> kind >> name;) {
        // T marks a global symbol in the text section, so the static variable sink is left out.
        if (kind == "T") {
            // Keeps the low 32 bits, so an address printed with its sign extended to 64 bits still
            // equals the 32-bit address used in lookups.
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
    // Sets a bit for the first byte of each instruction word in the page and leaves the bytes
    // inside it clear. In the page at 0x80000000 the word at 0x80001ffc is bit 28 of word 255; the
    // word at 0x80002000 is bit 0 of the next page.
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
        // Set even if no name is found; the empty text is what says so.
        lookedUp = address;
        // Only a function's exact start has a name here, and an address further inside it gives an
        // empty text.
        const auto found = program_.functions.find(address.value);
        return found == program_.functions.end() ? std::string() : found->second;
    }

private:
    const built_program& program_;
    objdump_sync_addresses sync_;
};

// The two belong together: a compiler paired with the wrong order would give words with their
// bytes reversed.
struct Order {
    const char* compiler;
    bool bigEndian;
};

class TargetDisassemblyTest : public ::testing::TestWithParam<Order> {
protected:
    void SetUp() override {
        if (!Build(GetParam().compiler, program)) {
            // A fatal failure in SetUp also keeps the test body from running, so the tests may
            // count on target and thread being set.
            GTEST_FAIL() << "Debian's MIPS cross tools are not installed";
        }
        ConnectedCore core = xq_test::MipsCore({0});
        // 1 makes the thread big-endian and 0 little-endian. It is set before the target is built,
        // because the thread is made from this description.
        core.processors[0].threadWord = GetParam().bigEndian ? 1 : 0;
        target = std::make_unique<CGenericTarget>(kCore, core, comms, &shared, logger);
        thread = target->GetThread(0);
        comms->PutBytes(kTextStart, program.text);
    }

    // Disassembles one entry as a listing does and fails the test if the target answers false.
    // Tests that expect a failure call DisassembleSynced themselves.
    DisassemblyResult Synced(std::uint64_t address, std::uint32_t options) {
        DisassemblyRequest request;
        request.address = TargetAddress(address, TargetAddress::kind_32);
        request.options = options;
        DisassemblyResult result;
        EXPECT_TRUE(target->DisassembleSynced(thread->id(), request, result, 0));
        return result;
    }

    // Declared before target and so destroyed after it, because a program file given to the thread
    // keeps a reference to this.
    built_program program;
    xq_test::core_models models;
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    std::unique_ptr<CGenericTarget> target;
    // Owned by the target; valid as long as the target is.
    CGenericThread* thread = nullptr;
};

// "0x" and objdump's hexadecimal word without its leading zeros, as the data word shows it.
std::string DataWordText(const std::string& word) {
    // objdump pads to eight digits and the data word does not: "00851021" becomes "0x851021". A
    // word of zeros has no other digit to begin with and becomes "0x0".
    const std::size_t first = word.find_first_not_of('0');
    return "0x" + (first == std::string::npos ? std::string("0") : word.substr(first));
}

TEST_P(TargetDisassemblyTest, EveryInstructionIsADataWordOfItsFirstUnit) {
    using namespace disassembly_options;
    // No program file is set in this test, so there are no instruction starts to stop at and the
    // whole word is shown each time.
    for (const auto& word : program.words) {
        SCOPED_TRACE(word.first);
        const DisassemblyResult result = Synced(word.first, kOpStrings | kHexVals);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.size, 4);
        EXPECT_EQ(result.lines[0].mnemonic, "dc.x");
        ASSERT_EQ(result.lines[0].operands.size(), 2u);
        EXPECT_EQ(result.lines[0].operands[0].text, "");
        EXPECT_EQ(result.lines[0].operands[1].text, DataWordText(word.second));
        EXPECT_EQ(result.flowFlags, 0u);
        EXPECT_EQ(result.flag, 0);
    }
    // The plain form asks for no operand text: the operand is there, empty.
    DisassemblyResult result;
    ASSERT_TRUE(target->DisassembleAddress(
        thread->id(), TargetAddress(kTextStart, TargetAddress::kind_32), result, false, true));
    ASSERT_EQ(result.lines.at(0).operands.size(), 2u);
    EXPECT_EQ(result.lines.at(0).operands.at(1).text, "");
    // The front end's data word is not the target layer's directive: upper case leaves it.
    EXPECT_EQ(Synced(kTextStart, kOpStrings | kUpperCase).lines.at(0).mnemonic, "dc.x");
}

TEST_P(TargetDisassemblyTest, ListingsResynchroniseAtInstructionStartsAcrossPageEdges) {
    using namespace disassembly_options;
    thread->SetProgramFileContext(std::make_unique<objdump_program_file>(program));
    // Makes sure that the program really reaches both sides of the page edge, as the last word of
    // one page and the first of the next; otherwise the loop would not test the crossing.
    ASSERT_TRUE(program.words.count(0x80001ffc) && program.words.count(0x80002000));
    // Every word but the last, which has no instruction start after it.
    const auto last = std::prev(program.words.end());
    for (auto word = program.words.begin(); word != last; ++word) {
        SCOPED_TRACE(word->first);
        // From an instruction start the whole word shows; from its middle only up to the next
        // start, which for the last word of a page lies on the next page.
        EXPECT_EQ(Synced(word->first, kOpStrings).lines.at(0).mnemonic, "dc.x");
        // Two bytes into a word the next start is 2 bytes away, too close for a data word of 4, so
        // a directive of 2 bytes fills the gap. For 0x80001ffe that start is 0x80002000, found in
        // the next page's bitmap.
        const DisassemblyResult middle = Synced(word->first + 2, kOpStrings);
        EXPECT_EQ(middle.size, 2);
        EXPECT_EQ(middle.lines.at(0).mnemonic, "dc.w");
    }

    // With the caller's bytes the directive shows their value.
    const std::vector<std::uint8_t> bytes(program.text.begin() + 0x7e, program.text.begin() + 0x84);
    // The buffer begins at offset 0x7e, which is 0x80001ffe - kTextStart, so its first byte is the
    // one at the requested address. Its 6 bytes are the rest of that word and the whole next one.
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
    // With the PC in the middle of the word the entry ends in front of it, so that the next entry
    // can begin at the PC.
    comms->pc = kTextStart + 2;
    const DisassemblyResult result = Synced(kTextStart, disassembly_options::kOpStrings);
    EXPECT_EQ(result.size, 2);
    EXPECT_EQ(result.lines.at(0).mnemonic, "dc.w");
    // A PC at the start of the word is not inside it, so nothing is cut off.
    comms->pc = kTextStart;
    EXPECT_EQ(Synced(kTextStart, disassembly_options::kOpStrings).size, 4);
}

TEST_P(TargetDisassemblyTest, FailuresAnswerFalse) {
    DisassemblyRequest request;
    request.address = TargetAddress(kTextStart, TargetAddress::kind_32);
    DisassemblyResult result;
    // A default id belongs to no thread of the target, and both calls answer false for it before
    // there is anything to decode.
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
    // This failure is an exception and not a false answer, so a caller has to be ready for both.
    // The ADD_FAILURE catches a call that returns normally.
    try {
        target->DisassembleRequest(thread->id(), request, result, 0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), disassembly_texts::kIsaNotSupported);
    }
}

TEST_P(TargetDisassemblyTest, MarkedOperandsBecomeSymbolNames) {
    thread->SetProgramFileContext(std::make_unique<objdump_program_file>(program));
    // The map is sorted by address, so this is the function that starts lowest.
    const auto function = program.functions.begin();
    // A marker is a single character placed inside the operand's text, in front of the part to be
    // replaced or, for the end marker, behind it.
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
    // After the address marker the text itself does not count: the operand's address1 is looked
    // up, and its name, or the address in hexadecimal if it has none, replaces the rest, so "
    // dropped" goes. After the number marker the digits are read as hexadecimal, with or without
    // 0x, up to the end marker or the end of the text. A number without a name, such as 0x10,
    // stays and loses its markers, while the text around it is kept.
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

// The description of a test thread of the byte order.
ProcessorEntry EntryOfOrder(bool bigEndian) {
    ProcessorEntry entry;
    entry.threadWord = bigEndian ? 1 : 0;
    return entry;
}

// A thread of the tests whose smallest instruction can be chosen.
class sized_thread : public xq_test::model_thread {
public:
    sized_thread(const CommsPtr& comms, std::uint8_t minimum, bool bigEndian)
        : model_thread(comms, DefaultId(), EntryOfOrder(bigEndian)), minimum_(minimum) {}
    // The directive's width depends on this, so the tests can choose 3, a size that no directive
    // has.
    std::uint8_t GetMinInstrSize() override { return minimum_; }

private:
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
    // With a minimum of 2 the directive takes the widest of 4, 2 and 1 bytes that fits, and 1 even
    // when 0 bytes are given: 3 bytes give dc.w over 12 34, and 6 give dc.l. With a minimum of 3,
    // counts of 3, 6 and 9 give a size of 3, the mnemonic "invalid" and no value.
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
        // Leftover lines, which the directive has to replace and not add to.
        result.lines.resize(3);
        EmitDataDirective(c.bytes, thread, request, result);
        EXPECT_EQ(result.size, c.size);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0].mnemonic, c.mnemonic);
        EXPECT_EQ(result.lines[0].operands.at(0).text, c.operand);

        request.options = disassembly_options::kUpperCase;
        // Without the bytes the width and mnemonic are still worked out, and the operand is there
        // but empty.
        request.buffer = nullptr;
        EmitDataDirective(c.bytes, thread, request, result);
        // Upper case covers the word "invalid" too, not just the directives.
        EXPECT_EQ(result.lines[0].mnemonic, Upper(c.mnemonic));
        EXPECT_EQ(result.lines[0].operands.at(0).text, "");
    }
}

TEST(DataDirectiveTest, MemoryValuesInTheThreadsByteOrder) {
    const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc,
                                             0xde, 0xf0, 0x01, 0x02, 0x03, 0x04};
    auto comms = boost::make_shared<xq_test::model_comms>();
    // The two threads differ in byte order alone and are given the same bytes, so a difference
    // between the columns comes from the order.
    sized_thread big(comms, 2, true);
    sized_thread little(comms, 2, false);
    struct Case {
        std::uint32_t width;
        const char* bigEndian;
        const char* littleEndian;
    };
    // Width 3 is padded to eight digits. Width 8 is reversed as a whole on a little-endian thread,
    // but width 12 is three words of 4 bytes, each reversed in its place: 78563412, F0DEBC9A,
    // 04030201. Width 12 also comes in upper case, where the others are lower. Widths 5 and 0 give
    // an empty text.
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
    // Reads 4 bytes more than asked for, from in front of the instruction, and tells the caller
    // through offset where the instruction begins in them.
    bool ReadInstructionBytes(InstructionBytes& instruction) override {
        InstructionBytes before;
        before.address = TargetAddress(instruction.address.value - 4, instruction.address.kind);
        // Both reads name the base class, because an unqualified call would come back to this
        // override. If either fails, the caller's instruction is not given the joined bytes.
        if (!CGenericThread::ReadInstructionBytes(before) ||
            !CGenericThread::ReadInstructionBytes(instruction)) {
            return false;
        }
        // Bytes, address and offset have to change together. For 0x1004 the bytes then start at
        // 0x1000 with offset 4, so address plus offset is still the instruction asked for.
        instruction.bytes.insert(instruction.bytes.begin(), before.bytes.begin(),
                                 before.bytes.end());
        instruction.address = before.address;
        instruction.offset = static_cast<std::uint32_t>(before.bytes.size());
        return true;
    }
};

TEST(DisassemblyOfCodeReadWithItsSurroundings, DecodesTheInstructionWhereTheThreadSays) {
    // Replaces the mips32 model for as long as this object lives. It stands before the target
    // because the target makes its threads while it is built.
    const thread_factory::ScopedModel model(
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor, CGenericTarget*,
           zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(new look_back_thread(id, comms, processor));
        });
    auto comms = boost::make_shared<xq_test::model_comms>();
    // Two little-endian words, 0x11111111 at 0x1000 and 0x12345678 at 0x1004. A decoder that
    // ignored the offset would show the first one.
    comms->PutBytes(0x1000, {0x11, 0x11, 0x11, 0x11, 0x78, 0x56, 0x34, 0x12});
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{kCore, xq_test::MipsCore({0}), comms, &shared, logger};
    CGenericThread& thread = *target.GetThread(0);
    DisassemblyRequest request;
    request.address = TargetAddress(0x1004, TargetAddress::kind_32);
    request.options = disassembly_options::kOpStrings;
    DisassemblyResult result;
    ASSERT_TRUE(target.DisassembleRequest(thread.id(), request, result, 0));
    ASSERT_EQ(result.lines.size(), 1u);
    ASSERT_EQ(result.lines[0].operands.size(), 2u);
    EXPECT_EQ(result.lines[0].operands[1].text, "0x12345678");
}

// A front end that exposes the base's helpers to the tests and serves the modes it is given.
class probe_front_end : public CGenericDisassembler {
public:
    probe_front_end(CGenericThread& thread, std::uint32_t modes)
        : CGenericDisassembler(thread), modes_(modes) {}
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override {
        ++calls;
        // Noted before Begin, which sets the size from its unit; afterwards the state that the
        // thread handed over could no longer be seen.
        seenSize = result.size;
        seenLines = result.lines.size();
        Begin(request, result, 4);
        SetMnemonic(0, "probe");
        return true;
    }
    std::uint32_t GetSupportedIsaModes() override { return modes_; }

    using CGenericDisassembler::AddFlags;
    using CGenericDisassembler::AppendMnemonic;
    using CGenericDisassembler::AppendOperandHex;
    using CGenericDisassembler::AppendOperandNumber;
    using CGenericDisassembler::AppendOperandText;
    using CGenericDisassembler::Begin;
    using CGenericDisassembler::CurrentAddress;
    using CGenericDisassembler::EnsureOperand;
    using CGenericDisassembler::FetchFirstUnit;
    using CGenericDisassembler::HexText;
    using CGenericDisassembler::NumberText;
    using CGenericDisassembler::ReadUnit;
    using CGenericDisassembler::Request;
    using CGenericDisassembler::Result;
    using CGenericDisassembler::SetDelaySlotSize;
    using CGenericDisassembler::SetFirstReference;
    using CGenericDisassembler::SetFlags;
    using CGenericDisassembler::SetHalfwordOrder;
    using CGenericDisassembler::SetIsaMode;
    using CGenericDisassembler::SetMnemonic;
    using CGenericDisassembler::SetOperandHex;
    using CGenericDisassembler::SetOperandText;
    using CGenericDisassembler::SetSecondReference;
    using CGenericDisassembler::SetSize;
    using CGenericDisassembler::SetTargetIsaMode;
    using CGenericDisassembler::WantOperandText;
    using CGenericDisassembler::word;

    int calls = 0;
    std::uint8_t seenSize = 0;
    std::size_t seenLines = 0;

private:
    std::uint32_t modes_;
};

// A thread of the tests whose front end is a probe_front_end serving `modes`; 0 keeps the
// base's data-word front end.
class front_end_thread : public xq_test::model_thread {
public:
    front_end_thread(const CommsPtr& comms, bool bigEndian, std::uint32_t modes = 0,
                     std::uint32_t addressKind = 1)
        : model_thread(comms, DefaultId(), EntryOfOrder(bigEndian), addressKind), modes_(modes) {}
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override {
        if (modes_ == 0) {
            return CGenericThread::CreateDisassembler();
        }
        // The thread gets the front end and the test keeps a second reference to it. Until a front
        // end is asked for, front is null, which tells a test that a request was turned down
        // earlier.
        front = std::make_shared<probe_front_end>(*this, modes_);
        return front;
    }
    std::shared_ptr<probe_front_end> front;

private:
    std::uint32_t modes_;
};

// No two bytes are alike, so a value shows both where it was read and in which order.
const std::vector<std::uint8_t> kWordBytes = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};

// The request points into bytes without copying them, so the vector has to outlive it; the tests
// pass kWordBytes. The offset is not checked, which lets a test ask for a place past the end.
DisassemblyRequest Over(const std::vector<std::uint8_t>& bytes, std::uint32_t offset,
                        std::uint32_t options) {
    DisassemblyRequest request;
    request.address = TargetAddress(0x80001000u, TargetAddress::kind_32);
    request.buffer = bytes.data();
    request.length = static_cast<std::uint32_t>(bytes.size());
    request.offset = offset;
    request.options = options;
    return request;
}

TEST(DataWordFrontEnd, ShowsTheFirstUnitAsADataWordInOperandOne) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    struct Case {
        bool bigEndian;
        std::uint32_t offset;
        std::uint32_t options;
        const char* operand;
    };
    // Offset 4 starts the word at 9a. That case also asks for upper case, and the data word stays
    // in lower case all the same.
    const Case cases[] = {
        {true, 0, disassembly_options::kOpStrings, "0x12345678"},
        {false, 0, disassembly_options::kOpStrings, "0x78563412"},
        {true, 4, disassembly_options::kOpStrings | disassembly_options::kUpperCase, "0x9abcdef0"},
        // Without operand text the operand is there, empty.
        {true, 0, disassembly_options::kHexVals, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bigEndian ? "big" : "little") + ", offset " +
                     std::to_string(c.offset) + ", options " + std::to_string(c.options));
        front_end_thread thread(comms, c.bigEndian);
        const DisassemblyRequest request = Over(kWordBytes, c.offset, c.options);
        DisassemblyResult result;
        // Leftovers of an earlier instruction in the flags and lines; the checks below want them
        // cleared.
        result.flowFlags = 0x20001;
        result.flag = 1;
        result.lines.resize(3);
        ASSERT_TRUE(thread.DisassembleInstruction(request, result));
        EXPECT_EQ(result.size, 4);
        EXPECT_EQ(result.flowFlags, 0u);
        EXPECT_EQ(result.flag, 0);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0].mnemonic, "dc.x");
        ASSERT_EQ(result.lines[0].operands.size(), 2u);
        EXPECT_EQ(result.lines[0].operands[0].text, "");
        EXPECT_EQ(result.lines[0].operands[0].address1, TargetAddress());
        EXPECT_EQ(result.lines[0].operands[1].text, c.operand);
    }
}

TEST(FrontEndThread, RefusesShortRequestsAndModesSharingNoBitWithTheFrontEnd) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    const std::string refused = disassembly_texts::kIsaNotSupported;
    struct Case {
        std::uint32_t modes; // 0: the data-word front end, which serves none
        std::uint32_t isaMode;
        bool accepted;
    };
    // A mode of 0 is accepted even by a front end that serves none. Otherwise the two masks need a
    // common bit: 0x3000008 lies within 0x0F0000FF and is accepted, while 0x100000 shares nothing
    // with it and is refused.
    const Case cases[] = {
        {0, 0, true},
        {0, 0x1000000, false},
        {0x100000, 0x100000, true},
        // One shared bit is enough.
        {0x100000, 0x1100000, true},
        {0x100000, 0x1000000, false},
        {0x0F0000FF, 0x3000008, true},
        {0x0F0000FF, 0x100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.modes) + " " + std::to_string(c.isaMode));
        front_end_thread thread(comms, true, c.modes);
        DisassemblyRequest request = Over(kWordBytes, 0, disassembly_options::kOpStrings);
        request.isaMode = c.isaMode;
        DisassemblyResult result;
        if (c.accepted) {
            EXPECT_TRUE(thread.DisassembleInstruction(request, result));
            EXPECT_FALSE(result.lines.empty());
        } else {
            // A refused mode throws, unlike a request that is too short, which is answered with
            // false further down.
            try {
                thread.DisassembleInstruction(request, result);
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(error.what(), refused);
            }
        }
    }

    // Too few bytes after the offset for the longest instruction (4), or none at all: false,
    // the front end never called.
    front_end_thread thread(comms, true, 0x100000);
    // Of the 8 bytes, offset 5 leaves 3 and offset 8 leaves none. Offset 9 is past the end, where
    // an unsigned length minus offset would wrap round to a huge number and look like plenty.
    for (const std::uint32_t offset : {5u, 8u, 9u}) {
        DisassemblyResult result;
        EXPECT_FALSE(thread.DisassembleInstruction(Over(kWordBytes, offset, 1), result)) << offset;
    }
    DisassemblyRequest empty = Over(kWordBytes, 0, 1);
    empty.buffer = nullptr;
    DisassemblyResult result;
    EXPECT_FALSE(thread.DisassembleInstruction(empty, result));
    // front is set when the thread creates its front end, so null here means that none was created
    // for the four refused requests.
    EXPECT_EQ(thread.front, nullptr);

    // A request that fits reaches the front end with the result reset.
    result.size = 9;
    result.lines.resize(2);
    result.nextIsaMode = 5;
    // Offset 4 leaves exactly 4 bytes, the fewest that are accepted for this thread.
    ASSERT_TRUE(thread.DisassembleInstruction(Over(kWordBytes, 4, 1), result));
    ASSERT_NE(thread.front, nullptr);
    EXPECT_EQ(thread.front->calls, 1);
    // The reset size is 2 and not 0. The unit of 4 that the front end passes to Begin takes effect
    // after this was noted.
    EXPECT_EQ(thread.front->seenSize, 2);
    EXPECT_EQ(thread.front->seenLines, 0u);
    EXPECT_EQ(result.nextIsaMode, 0u);
}

TEST(FrontEndBase, UnitsAreReadInTheThreadsOrderAndOnlyFromInsideTheBuffer) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "big" : "little");
        front_end_thread thread(comms, big);
        probe_front_end front(thread, 1);
        // Before the first Begin there is no request or result to refer to, so both accessors
        // throw.
        EXPECT_THROW(front.Request(), std::logic_error);
        try {
            front.Result();
            ADD_FAILURE() << "a result before any request";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Null pointer");
        }
        // Offset 2 makes the first unit start at 56, so a read from the buffer's start would show
        // up as 12.
        const DisassemblyRequest request = Over(kWordBytes, 2, 0);
        DisassemblyResult result;
        struct Case {
            std::uint32_t unit;
            std::uint8_t size;
            std::uint32_t bigWord;
            std::uint32_t littleWord;
        };
        const Case cases[] = {
            {1, 1, 0x56, 0x56},
            {2, 2, 0x5678, 0x7856},
            {4, 4, 0x56789abc, 0xbc9a7856},
            // Other sizes count as 4.
            {3, 4, 0x56789abc, 0xbc9a7856},
            {8, 4, 0x56789abc, 0xbc9a7856},
        };
        for (const Case& c : cases) {
            front.Begin(request, result, c.unit);
            // Begin keeps hold of the caller's own objects and makes no copies, so both have to
            // stay alive while the front end works on them.
            EXPECT_EQ(&front.Request(), &request);
            EXPECT_EQ(&front.Result(), &result);
            EXPECT_EQ(result.size, c.size) << c.unit;
            EXPECT_EQ(front.word(), big ? c.bigWord : c.littleWord) << c.unit;
        }
        // Units not wholly inside the buffer, or no buffer, are refused and leave the
        // destination alone.
        const struct {
            std::uint32_t offset;
            std::uint32_t unit;
            bool read;
        } reads[] = {{4, 4, true}, {5, 4, false}, {6, 2, true},           {7, 2, false},
                     {7, 1, true}, {8, 1, false}, {0xFFFFFFFF, 1, false}, {6, 3, false}};
        // These offsets count from the start of the buffer, not from the request's offset of 2: a
        // read of 4 at 4 ends exactly at 8 and succeeds. At 6 a unit of 3 would end at 9. For
        // 0xFFFFFFFF an end computed in 32 bits would wrap to 0 and seem to fit.
        for (const auto& r : reads) {
            // A value that these bytes cannot produce, so a destination that was left alone can be
            // told from one that was written.
            std::uint32_t destination = 0xEEEEEEEE;
            EXPECT_EQ(front.ReadUnit(r.offset, &destination, r.unit), r.read)
                << r.offset << " " << r.unit;
            if (!r.read) {
                EXPECT_EQ(destination, 0xEEEEEEEE);
            }
        }
        DisassemblyRequest none = request;
        none.buffer = nullptr;
        front.Begin(none, result, 4);
        std::uint32_t destination = 0xEEEEEEEE;
        EXPECT_FALSE(front.ReadUnit(0, &destination, 1));
        EXPECT_EQ(destination, 0xEEEEEEEE);
        // Begin accepts a request without a buffer, and the first unit then reads as 0.
        EXPECT_EQ(front.word(), 0u);
        // An offset past the end gives the first unit 0.
        const DisassemblyRequest past = Over(kWordBytes, 6, 0);
        // The request without a buffer is still the current one, since Begin has not been given
        // past yet.
        EXPECT_FALSE(front.FetchFirstUnit(4));
        // Offset 6 leaves 2 bytes, too few for a unit of 4, so the word is 0 and not half filled.
        front.Begin(past, result, 4);
        EXPECT_EQ(front.word(), 0u);
    }
}

TEST(FrontEndBase, TheInstructionAddressWrapsAtThirtyTwoBitsAndCarriesAtSixtyFour) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    front_end_thread thread(comms, true);
    probe_front_end front(thread, 1);
    // The sum of address and offset is cut to the width of the address kind: 0xFFFFFFFE + 4 gives
    // 0x2 with 32 bits and 0x100000002 with 64. The last case wraps at the full 64 bits.
    const struct {
        TargetAddress address;
        std::uint32_t offset;
        std::uint64_t expected;
    } cases[] = {
        {TargetAddress(0xFFFFFFFEu, TargetAddress::kind_32), 4, 0x2},
        {TargetAddress(0x80001000u, TargetAddress::kind_32), 8, 0x80001008u},
        {TargetAddress(0xFFFFFFFEull, TargetAddress::kind_64), 4, 0x100000002ull},
        {TargetAddress(0xFFFFFFFFFFFFFFFEull, TargetAddress::kind_64), 4, 0x2},
    };
    for (const auto& c : cases) {
        DisassemblyRequest request = Over(kWordBytes, 0, 0);
        request.address = c.address;
        // An offset of 8 is the end of the buffer, so there is no unit to read there, but the
        // address is worked out all the same.
        request.offset = c.offset;
        DisassemblyResult result;
        front.Begin(request, result, 4);
        EXPECT_EQ(front.CurrentAddress().value, c.expected) << c.address.ToString();
        EXPECT_EQ(front.CurrentAddress().kind, c.address.kind);
    }
}

TEST(FrontEndBase, TextIsWrittenOnlyWithOperandTextButLinesAndReferencesAlways) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    front_end_thread thread(comms, true);
    probe_front_end front(thread, 1);
    for (const std::uint32_t options :
         {0u, disassembly_options::kOpStrings,
          disassembly_options::kOpStrings | disassembly_options::kHexVals}) {
        SCOPED_TRACE(options);
        const bool text = (options & disassembly_options::kOpStrings) != 0;
        const bool hex = (options & disassembly_options::kHexVals) != 0;
        const DisassemblyRequest request = Over(kWordBytes, 0, options);
        DisassemblyResult result;
        front.Begin(request, result, 4);
        front.SetOperandText(0, 3, "r1");
        ASSERT_EQ(result.lines.size(), 1u);
        ASSERT_EQ(result.lines[0].operands.size(), 4u);
        EXPECT_EQ(result.lines[0].operands[3].text, text ? "r1" : "");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(result.lines[0].operands[i].text, "");
            EXPECT_EQ(result.lines[0].operands[i].value1, 0u);
        }
        front.AppendOperandText(0, 3, ",");
        front.AppendOperandNumber(0, 3, -1);
        // AppendOperandNumber follows the hexadecimal option and AppendOperandHex does not: "r1",
        // "," and -1 are followed by "0x0" in both forms, giving "r1,-10x0" in decimal.
        front.AppendOperandHex(0, 3, 0);
        EXPECT_EQ(result.lines[0].operands[3].text,
                  text ? (hex ? "r1,0xffffffff0x0" : "r1,-10x0") : "");
        front.SetOperandHex(0, 2, 2, 0xBEEF);
        EXPECT_EQ(result.lines[0].operands[2].text, text ? "0xbeef" : "");
        // The mnemonic is set in any case; appending to it needs operand text.
        front.SetMnemonic(2, "addiu");
        front.AppendMnemonic(2, ".d");
        ASSERT_EQ(result.lines.size(), 3u);
        EXPECT_EQ(result.lines[2].mnemonic, text ? "addiu.d" : "addiu");
        // Growing never shrinks.
        front.EnsureOperand(0, 1);
        EXPECT_EQ(result.lines[0].operands.size(), 4u);
        // References whatever the options; the symbol argument stays.
        result.lines[0].operands[1].symbolArg1 = 7;
        front.SetFirstReference(0, 1, TargetAddress(0x80002000u, 1), 4);
        front.SetSecondReference(0, 1, TargetAddress(0x80003000u, 1), 2);
        EXPECT_EQ(result.lines[0].operands[1].address1, TargetAddress(0x80002000u, 1));
        EXPECT_EQ(result.lines[0].operands[1].value1, 4u);
        EXPECT_EQ(result.lines[0].operands[1].symbolArg1, 7);
        EXPECT_EQ(result.lines[0].operands[1].address2, TargetAddress(0x80003000u, 1));
        EXPECT_EQ(result.lines[0].operands[1].value2, 2u);
        // A negative number is shown in hexadecimal as its 32-bit pattern, so -1 has eight digits
        // and no sign.
        EXPECT_EQ(front.NumberText(-1), hex ? "0xffffffff" : "-1");
        EXPECT_EQ(front.NumberText(42), hex ? "0x2a" : "42");
        EXPECT_EQ(probe_front_end::HexText(0), "0x0");
        EXPECT_EQ(probe_front_end::HexText(0xFFFFFFFF), "0xffffffff");
    }
}

TEST(FrontEndBase, ResultSettersWriteTheirFields) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    front_end_thread thread(comms, true);
    probe_front_end front(thread, 1);
    const DisassemblyRequest request = Over(kWordBytes, 0, 0);
    DisassemblyResult result;
    // The setters below write into the result given here, so Begin has to come first.
    front.Begin(request, result, 2);
    // Takes the place of the size of 2 that Begin took from its unit.
    front.SetSize(6, true);
    front.SetIsaMode(0xD000000);
    front.SetTargetIsaMode(0x3000000);
    front.SetDelaySlotSize(2);
    front.SetHalfwordOrder(true);
    front.SetFlags(DISASM_FLOW_CONTROL | DISASM_BRANCH);
    // Adds to the flags set on the line before without clearing them; the three together make
    // 0x30001.
    front.AddFlags(DISASM_DELAY_SLOT);
    EXPECT_EQ(result.size, 6);
    EXPECT_EQ(result.flag, 1);
    EXPECT_EQ(result.reserved, 0);
    EXPECT_EQ(result.isaMode, 0xD000000u);
    // SetTargetIsaMode writes nextIsaMode. The two modes given above differ, so a mix-up of the
    // two fields would be noticed.
    EXPECT_EQ(result.nextIsaMode, 0x3000000u);
    EXPECT_EQ(result.delaySlotSize, 2);
    EXPECT_EQ(result.longForm, 1);
    EXPECT_EQ(result.flowFlags, 0x30001u);
}

} // namespace
