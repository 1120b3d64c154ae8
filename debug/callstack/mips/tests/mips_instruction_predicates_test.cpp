// The call stack's predicates for MIPS answer from the record's bytes, its ISA word and byte
// order, with the thread's facts (64-bit registers, the operating system's k0 contexts) that
// the predicates were given.

#include "debug/callstack/mips/mips_instruction_predicates.h"

#include "debug/callstack/instruction_record.h"
#include "debug/targets/os_info.h"
#include "disasm/isa_mode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mips_unwind;

namespace {

InstructionRecord Record(std::vector<std::uint8_t> bytes, std::uint32_t isa, bool bigEndian) {
    InstructionRecord record;
    record.bytes = std::move(bytes);
    record.isaMode = isa;
    record.bigEndian = bigEndian;
    return record;
}

// What every predicate answers, in one text.
std::string Answers(const MipsInstructionPredicates& p, const InstructionRecord& r) {
    bool delay = false;
    std::string text = p.IsControlTransfer(r, delay) ? "xfer" : "-";
    text += " p" + std::to_string(p.ClassifyPrologueInstruction(r));
    text += p.IsScanStopInstruction(r) ? " stop" : "";
    text += p.IsEpilogueInstruction(r) ? " epi" : "";
    text += p.IsStackFrameAccess(r) ? " acc" : "";
    text += p.IsCallInstruction(r) ? " call" : "";
    text += p.IsReturnInstruction(r) ? " ret" : "";
    return text;
}

TEST(MipsInstructionPredicates, answer_from_the_records_bytes_and_the_threads_facts) {
    COSInfo k0Contexts;
    k0Contexts.osKind = 4;
    k0Contexts.osVariant = 4;
    const MipsInstructionPredicates plain(false, nullptr);
    const MipsInstructionPredicates wide(true, &k0Contexts);
    struct Case {
        InstructionRecord record;
        const char* plain;
        const char* wide;
    };
    const std::vector<Case> cases{
        // jalr $25, in both byte orders.
        {Record({0x03, 0x20, 0xF8, 0x09}, disasm::IsaMips32, true), "xfer p0 call", "xfer p0 call"},
        {Record({0x09, 0xF8, 0x20, 0x03}, disasm::IsaMips32, false), "xfer p0 call",
         "xfer p0 call"},
        // jr $31 (the return's delay slot) and lui $sp (start-up code).
        {Record({0x03, 0xE0, 0x00, 0x08}, disasm::IsaMips32, true), "xfer p0 epi acc call ret",
         "xfer p0 epi acc call ret"},
        {Record({0x3C, 0x1D, 0x80, 0x00}, disasm::IsaMips32, true), "- p0 stop", "- p0 stop"},
        // daddiu $sp,$sp,-48 and sd $31,40($sp) count only with 64-bit registers.
        {Record({0x67, 0xBD, 0xFF, 0xD0}, disasm::IsaMips64, true), "- p0", "- p3"},
        {Record({0xFF, 0xBF, 0x00, 0x28}, disasm::IsaMips64R6, true), "- p0", "- p1"},
        {Record({0xDF, 0xBF, 0x00, 0x28}, disasm::IsaMips64R6, true), "- p0", "- p0 epi acc"},
        // sw $16,8($26): a k0 context store under that operating system only.
        {Record({0xAF, 0x50, 0x00, 0x08}, disasm::IsaMips32, true), "- p0", "- p2"},
        // microMIPS bal (little-endian, its halfwords exchanged as the call stack reads them).
        {Record({0x00, 0x00, 0x60, 0x40}, disasm::IsaMicroMips, false), "xfer p0 call",
         "xfer p0 call"},
        // nanoMIPS 16-bit SAVE and RESTORE.JRC.
        {Record({0x22, 0x1E}, disasm::IsaNanoMips, false), "- p3", "- p3"},
        {Record({0x1F, 0x22}, disasm::IsaNanoMips64, true), "- p0 epi acc ret", "- p0 epi acc ret"},
        // A record of no instruction.
        {Record({}, disasm::IsaMips32, true), "- p0", "- p0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.plain, Answers(plain, c.record)) << std::hex << c.record.Word();
        EXPECT_EQ(c.wide, Answers(wide, c.record)) << std::hex << c.record.Word();
    }
}

} // namespace
