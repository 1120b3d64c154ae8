#include "scripting/xqtiny/isa_disassembly.h"

#include "disasm/cached_model.h"
#include "disasm/disassembler_options.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips_disasm.h"
#include "disasm/tests/support/objdump_engine.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/text/strings.h"
#include "protocol/errors/error.h"
#include "scripting/values/script_error.h"
#include "scripting/values/tests/support/same_value.h"
#include "scripting/xqtiny/disassembly_models.h"
#include "scripting/xqtiny/placeholder_descriptions.h"
#include "scripting/xqtiny/result_conversions.h"
#include "scripting/xqtiny/result_lists.h"
#include "scripting/xqtiny/target_accessors.h"
#include "scripting/xqtiny/tests/support/recording_memory_device.h"
#include "scripting/xqtiny/typed_memory.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::TargetSelection;
using xqtiny_test::BoardOf;
using xqtiny_test::CoreOfKind;
using xqtiny_test::MipsCore;
using xqtiny_test::TinyOnModel;
using bytes = std::vector<std::uint8_t>;

const targets::empty_cpu_info no_core;

// MIPS32 code of the board's start-up: lui gp; addiu gp; lui sp; addiu sp, nop; jr ra (with
// its delay slot).
const bytes mips32_code_be = {0x3c, 0x1c, 0x00, 0x02, 0x27, 0x9c, 0x80, 0x10, 0x3c, 0x1d,
                              0x80, 0x40, 0x27, 0xbd, 0xff, 0xf0, 0x00, 0x00, 0x00, 0x00,
                              0x03, 0xe0, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// The same instructions in the other byte order.
bytes Swapped(const bytes& code) {
    bytes out = code;
    for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

// microMIPS: lui v0,0x1234 (32-bit), nop (16-bit), addiu sp,sp,-16 (32-bit), jrc ra (16-bit),
// as halfwords, the first one most significant.
const std::vector<std::uint16_t> micromips_halfwords = {0x41a2, 0x1234, 0x0c00,
                                                        0x33bd, 0xfff0, 0x45bf};

bytes Halfwords(const std::vector<std::uint16_t>& halfwords, bool bigEndian) {
    bytes out;
    for (std::uint16_t h : halfwords) {
        const std::uint8_t high = static_cast<std::uint8_t>(h >> 8);
        const std::uint8_t low = static_cast<std::uint8_t>(h);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}

// What mips-linux-gnu-objdump lists for the code at vma: (address, the instruction's hex as
// it prints it, blanks removed).
std::vector<std::pair<std::uint64_t, std::string>>
ObjdumpListing(const bytes& code, std::uint32_t isa, bool bigEndian, std::uint64_t vma) {
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "code.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(code.data()),
               static_cast<std::streamsize>(code.size()));
    const std::string output = ipc::check_output(
        {"/usr/bin/mips-linux-gnu-objdump", "-D", "-b", "binary", "-m",
         disasm_test::ObjdumpMachine(isa), bigEndian ? "-EB" : "-EL",
         "--adjust-vma=" + zel::format_text("0x%llx", static_cast<unsigned long long>(vma)), file});
    std::vector<std::pair<std::uint64_t, std::string>> listing;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos) {
            continue;
        }
        const std::string hex = line.substr(colon + 2, line.find('\t', colon + 2) - colon - 2);
        std::string digits;
        for (char c : hex) {
            if (c != ' ') {
                digits += c;
            }
        }
        listing.emplace_back(std::stoull(line.substr(0, colon), nullptr, 16), digits);
    }
    return listing;
}

std::string Hex(const bytes& data) {
    std::string text;
    for (std::uint8_t b : data) {
        text += zel::format_text("%02x", b);
    }
    return text;
}

// (address, bytes in hex) of each record.
std::vector<std::pair<std::uint64_t, std::string>> Listed(const std::vector<Any>& records) {
    std::vector<std::pair<std::uint64_t, std::string>> listed;
    for (const Any& record : records) {
        listed.emplace_back(record.get_element(0).to_unsigned(),
                            Hex(record.get_element(3).ToUInt8Vector()));
    }
    return listed;
}

// The MIPS engine that the script method makes for each request.
class IsaDisassemblyTest : public testing::Test {
protected:
    boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
};

TEST_F(IsaDisassemblyTest, ListedBytesReadMostSignificantFirstAsObjdumpShowsThem) {
    struct Case {
        const char* what;
        std::uint32_t isa;
        bool bigEndian;
        bytes code;
    };
    const Case cases[] = {
        {"mips32, big-endian", disasm::IsaMips32, true, mips32_code_be},
        {"mips32, little-endian", disasm::IsaMips32, false, Swapped(mips32_code_be)},
    };
    const std::uint64_t base = 0x80001000u;
    for (const Case& c : cases) {
        xqtiny_test::RecordingMemoryDevice device;
        device.core_config.target = c.bigEndian ? 1 : 0;
        device.Fill(base, c.code);
        Scripting::tiny_model live(6, c.isa, device, Nail::TargetSelector(0, 0), no_core, {},
                                   std::nullopt, true);
        const std::vector<Any> records =
            Scripting::DisassembleInstructions(*engine, live, TargetAddress(base, 1), 4, 0,
                                               disasm::OptionOpStrings)
                .ToVector();
        auto expected = ObjdumpListing(c.code, c.isa, c.bigEndian, base);
        expected.resize(4);
        EXPECT_EQ(Listed(records), expected) << c.what;
    }
}

TEST_F(IsaDisassemblyTest, ARecordCarriesTheInstructionsAddressLengthAndText) {
    Scripting::memory_model memory(6, disasm::IsaMips32, TargetAddress(0xBFC00000u, 1),
                                   mips32_code_be, no_core);
    const std::vector<Any> records =
        Scripting::DisassembleInstructions(*engine, memory, TargetAddress(0xBFC00000u, 1), 1, 0,
                                           disasm::OptionOpStrings)
            .ToVector();
    ASSERT_EQ(records.size(), 1u);
    const Any& record = records[0];
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record.get_element(0).to_unsigned(), 0xBFC00000u);
    EXPECT_EQ(record.get_element(1).to_unsigned(), 4u);
    const Any piece = record.get_element(2).get_element(0);
    EXPECT_EQ(piece.get_element(0).to_string(), "lui");
    EXPECT_EQ(piece.get_element(1).ToStringVector(), (std::vector<std::string>{"gp", "0x2"}));
    EXPECT_EQ(record.get_element(3).ToUInt8Vector(), (bytes{0x3c, 0x1c, 0x00, 0x02}));
    EXPECT_EQ(record.get_element(7).to_unsigned(), disasm::IsaMips32);
}

TEST_F(IsaDisassemblyTest, DecodingToTheEndOfSuppliedBytesStopsThere) {
    struct Case {
        const char* what;
        std::size_t length;
        std::size_t records;
        // The mnemonic of the last record.
        const char* last;
    };
    const Case cases[] = {
        {"two instructions", 8, 2, "addiu"},
        {"the whole block", mips32_code_be.size(), 7, "nop"},
        {"a block that ends inside an instruction", 6, 2, "Partial instruction found"},
        {"no bytes", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const bytes code(mips32_code_be.begin(), mips32_code_be.begin() + c.length);
        Scripting::memory_model memory(6, disasm::IsaMips32, TargetAddress(0x1000, 1), code,
                                       no_core);
        const std::vector<Any> records =
            Scripting::DisassembleInstructions(*engine, memory, TargetAddress(0x1000, 1), -1,
                                               c.length, 0)
                .ToVector();
        ASSERT_EQ(records.size(), c.records) << c.what;
        if (c.last != nullptr) {
            const Any last = records.back();
            EXPECT_EQ(last.get_element(2).get_element(0).get_element(0).to_string(), c.last)
                << c.what;
        }
    }
}

// (address, word in hex) of each instruction that objdump -d lists in a program.
std::map<std::uint64_t, std::string> ProgramListing(const std::string& elf) {
    const std::string raw = ipc::check_output({"/usr/bin/mips-linux-gnu-objdump", "-d", elf});
    std::map<std::uint64_t, std::string> listing;
    std::istringstream lines(raw);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos) {
            continue;
        }
        const std::string address = line.substr(0, colon);
        const std::size_t first = address.find_first_not_of(' ');
        if (first == std::string::npos ||
            address.find_first_not_of("0123456789abcdef", first) != std::string::npos) {
            continue;
        }
        const std::size_t end = line.find(' ', colon + 2);
        listing[std::stoull(address, nullptr, 16)] = line.substr(colon + 2, end - colon - 2);
    }
    return listing;
}

TEST_F(IsaDisassemblyTest, CodeAtTheHaltedPcListsAsObjdumpShowsItInTheProgram) {
    if (!xq_sim_board::available()) {
        GTEST_FAIL() << "XQ-sim, the board or its programs are not built here";
    }
    for (const bool big : {true, false}) {
        const std::string elf = xq_sim_board::program("demo", big);
        xq_sim_board::session board(
            {"--tap", big ? "mips32" : "mips32,endian=little", "--elf", elf}, "disassembly");
        board.halt();
        board.wait_stopped();
        // The MIPS32 engine lists MIPS32 code: a halt in the demo's MIPS16e function (the pc
        // with the ISA bit) steps on until the function has returned.
        for (int step = 0; step < 64 && (board.reg(xq_sim_board::reg_pc) & 1u) != 0; ++step) {
            board.resume(1);
            board.wait_stopped();
        }
        const std::uint64_t pc = board.reg(xq_sim_board::reg_pc);
        ASSERT_EQ(pc & 1u, 0u) << std::hex << pc;
        const auto live = boost::make_shared<Scripting::tiny_model>(
            6, disasm::IsaMips32, board.device(), xq_sim_board::core0, no_core,
            Scripting::MemoryViews(), std::nullopt, true);
        disasm::cached_model code(*live);
        const std::map<std::uint64_t, std::string> program = ProgramListing(elf);
        // Eight instructions, or those up to the end of the program's code (main's last ones
        // lie there).
        const auto count = static_cast<std::int32_t>(
            std::min<std::size_t>(8, std::distance(program.lower_bound(pc), program.end())));
        ASSERT_GT(count, 0) << std::hex << pc;
        code.read_memory(TargetAddress(pc, 1), 8 * 4, 4, nullptr, 0);
        const std::vector<Any> records =
            Scripting::DisassembleInstructions(*engine, code, TargetAddress(pc, 1), count, 0,
                                               disasm::OptionOpStrings)
                .ToVector();
        ASSERT_EQ(records.size(), static_cast<std::size_t>(count));
        for (const auto& listed : Listed(records)) {
            const auto found = program.find(listed.first);
            ASSERT_NE(found, program.end()) << std::hex << listed.first << " is not in " << elf;
            EXPECT_EQ(listed.second, found->second) << std::hex << listed.first << " in " << elf;
        }
        EXPECT_EQ(Listed(records).front().first, pc);
    }
}

// Decodes nothing: a length of 0 every time.
class StuckEngine : public disasm::disassembler {
public:
    disasm::instruction disassemble(disasm::model&, const TargetAddress& address,
                                    std::uint32_t) override {
        ++calls;
        return disasm::instruction(address, 0, 0, 0);
    }
    int calls = 0;
};

TEST_F(IsaDisassemblyTest, AnInstructionOfNoLengthEndsTheDecoding) {
    for (std::int32_t n : {-1, 5}) {
        StuckEngine stuck;
        Scripting::memory_model memory(6, disasm::IsaMips32, TargetAddress(0x1000, 1),
                                       mips32_code_be, no_core);
        try {
            Scripting::DisassembleInstructions(stuck, memory, TargetAddress(0x1000, 1), n,
                                               mips32_code_be.size(), 0);
            ADD_FAILURE() << "no error for " << n;
        } catch (const Scripting::Error& error) {
            EXPECT_EQ(error.message(), "The disassembler decoded no bytes at 0x00001000");
        }
        EXPECT_EQ(stuck.calls, 1);
    }
}

TEST_F(IsaDisassemblyTest, AListingMadeInPartsIsTheOneMadeAtOnce) {
    // Over several parts, to the end of the block and for a count; the last part short.
    bytes code;
    for (int i = 0; i < 1300; ++i) {
        code.insert(code.end(), mips32_code_be.begin(), mips32_code_be.end());
    }
    for (std::int32_t n : {-1, 6000}) {
        const auto memory = boost::make_shared<Scripting::memory_model>(
            6, disasm::IsaMips32, TargetAddress(0x1000, 1), code, no_core);
        const std::vector<Any> parts =
            Scripting::DisassembleInParts(disasm::CreateMipsDisassembler(), memory,
                                          TargetAddress(0x1000, 1), n, code.size(), 0)
                .ToVector();
        Scripting::memory_model whole(6, disasm::IsaMips32, TargetAddress(0x1000, 1), code,
                                      no_core);
        const std::vector<Any> atOnce =
            Scripting::DisassembleInstructions(*engine, whole, TargetAddress(0x1000, 1), n,
                                               code.size(), 0)
                .ToVector();
        ASSERT_EQ(parts.size(), n < 0 ? code.size() / 4 : std::size_t(n));
        ASSERT_EQ(parts.size(), atOnce.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            ASSERT_TRUE(parts[i] == atOnce[i]) << n << ": record " << i;
        }
    }
    // An instruction of no length fails the list, as it fails the one made at once.
    const auto stuck = boost::make_shared<StuckEngine>();
    const auto memory = boost::make_shared<Scripting::memory_model>(
        6, disasm::IsaMips32, TargetAddress(0x1000, 1), code, no_core);
    try {
        Scripting::DisassembleInParts(stuck, memory, TargetAddress(0x1000, 1), -1, code.size(), 0)
            .ToVector();
        ADD_FAILURE() << "no error";
    } catch (const Scripting::Error& error) {
        EXPECT_EQ(error.message(), "The disassembler decoded no bytes at 0x00001000");
    }
    EXPECT_EQ(stuck->calls, 1);
}

// Reports every instruction as a 4-byte call with a delay slot, its target 0x100 on, and the
// options it was given in its lines: what the record shows is the engine's own.
class CallEngine : public disasm::disassembler {
public:
    disasm::instruction disassemble(disasm::model& memory, const TargetAddress& address,
                                    std::uint32_t options) override {
        disasm::instruction decoded(address, 4, disasm::DISASM_FLOW_CONTROL | disasm::DISASM_CALL,
                                    4);
        memory.read_memory(address, 4, 4, decoded.bytes.data(), 0);
        decoded.target = address;
        decoded.target += 0x100;
        disasm::line text(",");
        text.mnemonic = "jal";
        text.operands = {disasm::FormatDisassemblerOptions(options)};
        decoded.lines.push_back(text);
        decoded.lines.push_back(disasm::line(","));
        return decoded;
    }
};

TEST_F(IsaDisassemblyTest, ARecordCarriesTheFlowTargetDelaySlotAndFlags) {
    CallEngine calls;
    Scripting::memory_model memory(6, disasm::IsaMips32 | disasm::AseDsp, TargetAddress(0x1000, 1),
                                   mips32_code_be, no_core);
    const std::vector<Any> records =
        Scripting::DisassembleInstructions(calls, memory, TargetAddress(0x1000, 1), 2, 0,
                                           disasm::ParseDisassemblerOptions("tracing+opstrings"))
            .ToVector();
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Any& record = records[i];
        ASSERT_EQ(record.size(), 8u);
        EXPECT_EQ(record.get_element(0).to_unsigned(), 0x1000u + 4 * i);
        EXPECT_EQ(record.get_element(1).to_unsigned(), 4u);
        const Any lines = record.get_element(2);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines.get_element(0).get_element(0).to_string(), "jal");
        EXPECT_EQ(lines.get_element(0).get_element(1).ToStringVector(),
                  (std::vector<std::string>{"opstrings+tracing"}));
        EXPECT_EQ(lines.get_element(1).get_element(0).to_string(), "");
        EXPECT_EQ(record.get_element(3).ToUInt8Vector(),
                  bytes(mips32_code_be.begin() + 4 * i, mips32_code_be.begin() + 4 * i + 4));
        EXPECT_EQ(record.get_element(4).to_unsigned(), 0x1100u + 4 * i);
        EXPECT_EQ(record.get_element(5).to_unsigned(), 4u);
        EXPECT_EQ(record.get_element(6).to_unsigned(), 0x20002u);
        EXPECT_EQ(record.get_element(7).to_unsigned(), disasm::IsaMips32 | disasm::AseDsp);
    }
}

// Gives the instructions of its table in turn, whatever the address.
class TableEngine : public disasm::disassembler {
public:
    explicit TableEngine(std::vector<disasm::instruction> table) : table(std::move(table)) {}
    disasm::instruction disassemble(disasm::model&, const TargetAddress&, std::uint32_t) override {
        return table.at(next++);
    }
    std::vector<disasm::instruction> table;
    std::size_t next = 0;
};

disasm::instruction Decoded(std::uint64_t address, std::uint32_t kind, bytes code,
                            std::vector<std::pair<std::string, std::vector<std::string>>> lines,
                            std::uint32_t flags, std::uint32_t delaySlot, std::uint64_t target) {
    disasm::instruction decoded(TargetAddress(address, kind), 0, flags, delaySlot);
    decoded.bytes = std::move(code);
    decoded.size = 4;
    decoded.target = TargetAddress(target, kind);
    for (auto& text : lines) {
        disasm::line line(",");
        line.mnemonic = text.first;
        line.operands = text.second;
        decoded.lines.push_back(line);
    }
    return decoded;
}

// The record as the list builders of the results make it, element by element.
Any BuiltRecord(const disasm::instruction& decoded, std::uint32_t isa) {
    Scripting::DisassemblyLine line;
    line.addressLow = static_cast<std::uint32_t>(decoded.address.value);
    line.addressHigh = static_cast<std::uint32_t>(decoded.address.value >> 32);
    line.length = decoded.size;
    for (const disasm::line& text : decoded.lines) {
        line.pieces.push_back(Scripting::DisassemblyResult(text.mnemonic, text.operands));
    }
    line.bytes = Any(decoded.bytes);
    line.further1 = Any(decoded.target.value);
    line.further2 = Any::FromUInt32(decoded.delay_slot_size);
    line.furtherWord = decoded.flags;
    line.further3 = Any::FromUInt32(isa);
    return Scripting::MakeDisassemblyList(line);
}

TEST_F(IsaDisassemblyTest, RecordsAreThoseTheResultListBuildersMake) {
    // Values at the edges of their types: the top of the 64-bit space, a target of all ones, the
    // read-failure line without bytes, empty texts, an instruction without lines, a flags word
    // with its top bit set.
    const std::vector<disasm::instruction> table = {
        Decoded(0xFFFFFFFFFFFFFFF8u, TargetAddress::kind_64, {0x0b, 0xff, 0xff, 0xff},
                {{"j", {"0xffffffffffffffff"}}},
                disasm::DISASM_FLOW_CONTROL | disasm::DISASM_BRANCH, 4, ~std::uint64_t{0}),
        Decoded(0xFFFFFFFFFFFFFFFCu, TargetAddress::kind_64, {},
                {{"Failed to read memory (Memory not configured in MMU)", {}}},
                disasm::DISASM_NOT_INSTRUCTION, 0, 0),
        Decoded(0x1000, TargetAddress::kind_32, {0, 0, 0, 0}, {{"", {""}}, {"", {}}}, 0, 0, 0),
        Decoded(0x1004, TargetAddress::kind_32, {0x27, 0x9c}, {}, 0xFFFFFFFFu, 0xFFFFFFFFu,
                0x80000000u),
    };
    const std::uint32_t isa = disasm::IsaMips64 | disasm::AseMsa;
    TableEngine engine(table);
    Scripting::memory_model memory(6, isa, TargetAddress(0x1000, 1), mips32_code_be, no_core);
    const Any records = Scripting::DisassembleInstructions(
        engine, memory, TargetAddress(0x1000, 1), static_cast<std::int32_t>(table.size()), 0, 0);
    ASSERT_EQ(records.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        values_test::ExpectSameValue(records.get_element(static_cast<std::int32_t>(i)),
                                     BuiltRecord(table[i], isa), "record " + std::to_string(i));
    }
}

// The configuration words of a big-endian MIPS32 release 2 core.
const std::array<std::uint32_t, 4> mips32_be = {0x80008482, 0x80000000, 0x80000000, 0};

TEST_F(IsaDisassemblyTest, TheScriptMethodShapesItsResultByCount) {
    TinyOnModel t("Simulator sim", BoardOf({{MipsCore(0x19300, 0, mips32_be)}}));
    const TargetSelection core{0, 0, 0, 0};
    const Any code(mips32_code_be);
    const Any one = Scripting::Disassemble(t.tiny, core, std::nullopt, Any(0x1000), Any(), "mips32",
                                           "auto", code, "opstrings");
    EXPECT_EQ(one.get_element(0).to_unsigned(), 0x1000u);
    const Any list = Scripting::Disassemble(t.tiny, core, std::nullopt, Any(0x1000), Any(1),
                                            "mips32", "auto", code, "opstrings");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.get_element(0).get_element(0).to_unsigned(), 0x1000u);
    const Any all = Scripting::Disassemble(t.tiny, core, std::nullopt, Any(0x1000), Any(-1),
                                           "mips32", "auto", code, "opstrings");
    EXPECT_EQ(all.size(), 7u);
    try {
        Scripting::Disassemble(t.tiny, core, std::nullopt, Any(0x1000), Any(-1), "mips32", "auto",
                               Any(), "opstrings");
        FAIL() << "a count of -1 without memory was taken";
    } catch (const Scripting::InvalidArgError& error) {
        EXPECT_EQ(error.message(), "count of -1 is only valid when memory is specified");
        EXPECT_EQ(error.argument_name(), "count");
    }
    EXPECT_THROW(Scripting::Disassemble(t.tiny, core, std::nullopt, Any(0x1000), Any(), "mips32",
                                        "auto", code, "opstrings,loud"),
                 std::runtime_error);
}

// Compressed code at an odd address decodes in the set asked for: the microMIPS sets in the
// sizes objdump lists, MIPS16e in its own set.
TEST_F(IsaDisassemblyTest, CompressedCodeDecodesInTheSetAskedFor) {
    TinyOnModel t("Simulator sim", BoardOf({{MipsCore(0x19300, 0, mips32_be)}}));
    const TargetSelection core{0, 0, 0, 0};
    const bytes code = Halfwords(micromips_halfwords, true);
    const Any mips16 = Scripting::Disassemble(t.tiny, core, std::nullopt, Any(0x2001), Any(),
                                              "mips16", "auto", Any(code), "opstrings");
    EXPECT_EQ(mips16.get_element(7).to_unsigned(), disasm::IsaMips16);
    for (const char* isa : {"micromips", "micromipsr6"}) {
        const Any records = Scripting::Disassemble(t.tiny, core, std::nullopt, Any(0x2001), Any(-1),
                                                   isa, "auto", Any(code), "opstrings");
        EXPECT_EQ(Listed(records.ToVector()),
                  ObjdumpListing(code, disasm::IsaMicroMips, true, 0x2000))
            << isa;
    }
}

TEST_F(IsaDisassemblyTest, TargetCodeIsReadAheadThroughTheProbe) {
    TinyOnModel t("Simulator sim", BoardOf({{MipsCore(0x19300, 0, mips32_be)}}));
    const TargetSelection core{0, 0, 0, 0};
    // The device comes with the first call.
    t.tiny.GetDevice(true);
    const std::uint64_t base = 0x80000100u;
    for (std::size_t i = 0; i < mips32_code_be.size(); ++i) {
        t.probe().memory[base + i] = mips32_code_be[i];
    }
    t.probe().core_config.target = 1;
    const int readsBefore = t.probe().memory_reads;
    const Any records = Scripting::Disassemble(t.tiny, core, std::nullopt, Any(base), Any(6),
                                               "auto", "auto", Any(), "opstrings");
    auto expected = ObjdumpListing(mips32_code_be, disasm::IsaMips32, true, base);
    expected.resize(6);
    EXPECT_EQ(Listed(records.ToVector()), expected);
    // Six instructions, one read ahead.
    EXPECT_EQ(t.probe().memory_reads - readsBefore, 1);
}

TEST_F(IsaDisassemblyTest, JovCodeInSuppliedBytesStillNeedsTheTarget) {
    TinyOnModel t("Simulator sim", BoardOf({{MipsCore(0x19300, 0, mips32_be)}}));
    const TargetSelection missing{5, 5, 0, 0};
    try {
        Scripting::Disassemble(t.tiny, missing, std::nullopt, Any(0), Any(), "jov", "o32",
                               Any(bytes(12)), "opstrings");
        FAIL() << "no error";
    } catch (const Scripting::Error& error) {
        EXPECT_EQ(error.message(),
                  "SoC index 5 out of range for 1 SoCs : It is not currently possible to "
                  "disassemble Jov opcodes without a connection");
    }
}

struct IsaCase {
    const char* what;
    std::array<std::uint32_t, 4> configs;
    std::uint64_t address;
    std::uint32_t word;
};

TEST(IsaWordTest, TheCoresConfigurationAndTheAddressGiveTheInstructionSet) {
    const std::uint32_t m = 0x80000000u;
    const IsaCase cases[] = {
        {"mips32 at an even address", {0x80000482, m, m, 0}, 0x80001000, 0x01000000},
        {"mips32 at an odd address", {0x80000482, m, m, 0}, 0x80001001, 0x03000000},
        {"mips64", {0x80004482, m, m, 0}, 0x1000, 0x02000000},
        {"micromips64", {0x80004482, m, m, 0}, 0x1001, 0x04000000},
        {"release 6", {0x80000882, m, m, 0}, 0x1000, 0x06000000},
        {"micromips release 6", {0x80000882, m, m, 0}, 0x1001, 0x08000000},
        {"mips16 at an odd address", {0x80000482, m | 0x4, m, 0}, 0x1001, 0x05000000},
        {"mips16 core at an even address", {0x80000482, m | 0x4, m, 0}, 0x1000, 0x01000000},
        {"MT and DSP", {0x80000482, m, m, 0x404}, 0x1000, 0x0100000C},
        {"SmartMIPS and MSA", {0x80000482, m, m, 0x10000002}, 0x1000, 0x01000012},
        {"nanoMIPS", {0x80000882, m, m, (1u << 14) | (3u << 18)}, 0x1000, 0x0D000000},
    };
    for (const IsaCase& c : cases) {
        TinyOnModel t("Simulator sim", BoardOf({{MipsCore(0x19300, 0, c.configs)}}));
        EXPECT_EQ(t.tiny.GetCurrentIsaWord({0, 0, 0, 0}, Any(c.address)), c.word) << c.what;
    }
}

TEST(IsaWordTest, WithoutAnAddressThePcDecides) {
    TinyOnModel t("Simulator sim",
                  BoardOf({{MipsCore(0x19300, 0, {0x80000482, 0x80000000, 0x80000000, 0})}}));
    const TargetSelection core{0, 0, 0, 0};
    t.tiny.GetDevice(true);
    t.probe().Set(66, 0x80000201);
    EXPECT_EQ(t.tiny.GetCurrentIsaWord(core, Any()), disasm::IsaMicroMips);
    EXPECT_EQ(disasm::IsaModeName(t.tiny.GetCurrentIsaWord(core, Any(0x80000200))), "mips32");
}

TEST(IsaWordTest, JovCoresHaveTheirOwnSetAndOtherFamiliesNone) {
    TinyOnModel t("Simulator sim", BoardOf({{CoreOfKind(3), CoreOfKind(48)}}));
    EXPECT_EQ(t.tiny.GetCurrentIsaWord({0, 0, 0, 0}, Any()), disasm::IsaJov);
    try {
        t.tiny.GetCurrentIsaWord({1, 0, 1, 0}, Any());
        FAIL() << "no error";
    } catch (const Scripting::Error& error) {
        EXPECT_EQ(error.message(), "Cannot disassemble target type mipscm");
    }
}

// A Jov core record whose identification word names a core of the given type.
boost::shared_ptr<xq::core_table> JovCore(std::uint32_t type) {
    auto core = CoreOfKind(3);
    dynamic_cast<xq::korva_core_table&>(*core).core_id_reg = 0x0F010000u | type;
    return core;
}

TEST(MemoryViewsTest, OnlyJovCoresFromVersion320PresentTheirDataMemoryInAView) {
    // Jov types 3 and 4 are versions 310 and 320.
    TinyOnModel t("Simulator sim",
                  BoardOf({{JovCore(4), MipsCore(0x19300, 0, mips32_be), JovCore(3)}}));
    const TargetSelection jov{0, 0, 0, 0};
    t.tiny.GetDevice(true);
    t.probe().Set(149, 0x2000);
    t.probe().Set(150, 8);
    EXPECT_TRUE(t.tiny.BuildMemoryViews({1, 0, 1, 0}).empty());
    EXPECT_TRUE(t.tiny.BuildMemoryViews({2, 0, 2, 0}).empty());
    const Scripting::MemoryViews views = t.tiny.BuildMemoryViews(jov);
    ASSERT_EQ(views.size(), 1u);
    const Scripting::MemoryViewTranslation& view = views.at(0);
    EXPECT_EQ(view.scriptBase.value, 0x2000u);
    EXPECT_EQ(view.stride, 12u);
    EXPECT_EQ(view.targetBase.value, 0x80000000u);
    EXPECT_EQ(view.limit.value, 0x80001080u);
    EXPECT_EQ(view.unitSize, 16u);
    EXPECT_EQ(view.targetType, 16);

    // A unit count that reaches past 4 GiB keeps the limit above the view's start.
    t.probe().Set(150, 0x0FFFFFFF);
    EXPECT_EQ(t.tiny.BuildMemoryViews(jov).at(0).limit.value, 0x180000FF0ull);
}

TEST(JovListingTest, JovCodeIsReadOnlyByTheEnginesGroupReads) {
    // Jov addresses count 12-byte code units: the engine reads the groups that hold them at
    // their byte addresses, and nothing reads ahead from the unit address as if it were one.
    TinyOnModel t("Simulator sim", BoardOf({{JovCore(4)}}));
    const TargetSelection jov{0, 0, 0, 0};
    t.tiny.GetDevice(true);
    t.probe().Set(147, 0x0F010004u);
    for (std::uint32_t i = 0; i < 96; ++i) {
        t.probe().memory[i] = 0xFF;
    }
    const int readsBefore = t.probe().memory_reads;
    const Any records = Scripting::Disassemble(t.tiny, jov, std::nullopt, Any(2), Any(1), "auto",
                                               "auto", Any(), "opstrings");
    const std::vector<Any> listed = records.ToVector();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].get_element(0).to_unsigned(), 2u);
    EXPECT_EQ(listed[0].get_element(1).to_unsigned(), 1u);
    EXPECT_EQ(t.probe().memory_reads - readsBefore, 1);
}

TEST(MemoryViewsTest, TypedTransfersOfAJovCoreGoThroughItsView) {
    TinyOnModel t("Simulator sim", BoardOf({{JovCore(4)}}));
    const TargetSelection jov{0, 0, 0, 0};
    t.tiny.GetDevice(true);
    t.probe().Set(149, 0x2000);
    t.probe().Set(150, 4);
    for (std::uint32_t i = 0; i < 32; ++i) {
        t.probe().memory[0x80000000u + i] = static_cast<std::uint8_t>(i);
    }
    // Script bytes 0x2000 to 0x2017 are the first 12 bytes of each 16-byte unit.
    const std::vector<std::uint8_t> got = Scripting::ReadMemoryElements<std::uint8_t>(
        t.tiny, jov, TargetAddress(0x200A, 1), 4, 0, std::nullopt);
    EXPECT_EQ(got, (bytes{10, 11, 16, 17}));
    // Below the view nothing is read, and nothing wraps onto other memory.
    EXPECT_THROW(Scripting::ReadMemoryElements<std::uint8_t>(t.tiny, jov, TargetAddress(0x1FFC, 1),
                                                             4, 0, std::nullopt),
                 Nail::Error::any);
}

} // namespace
