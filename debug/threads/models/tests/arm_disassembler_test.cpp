// The ARM front end of the demonstration probe's ARM7 thread: its text for each instruction
// class, a sweep of words and the assembler fixture against arm-none-eabi-objdump (capstone
// second), and the flow, targets and effective addresses it works out from the thread's
// registers and memory, which the tests set through the thread and read back through the comms.

#include "debug/threads/models/arm_disassembler.h"

#include "debug/threads/models/tests/demo_arm_test_thread.h"
#include "foundation/os/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const Objdump = "/usr/bin/arm-none-eabi-objdump";
// Debian's interpreter, which python3-capstone is installed for.
const char* const Python = "/usr/bin/python3";

// One word a line: capstone's mnemonic and operands for the little-endian word at its offset,
// or "<unknown>".
const char* const CapstoneScript = R"(
import capstone, sys
decoder = capstone.Cs(capstone.CS_ARCH_ARM, capstone.CS_MODE_ARM)
decoder.syntax = capstone.CS_OPT_SYNTAX_NOREGNAME
data = open(sys.argv[1], "rb").read()
for offset in range(0, len(data), 4):
    found = next(decoder.disasm(data[offset:offset + 4], offset), None)
    print(found.mnemonic + " " + found.op_str if found else "<unknown>")
)";

// Short names for the option bits the tests combine. Decode passes them on unchanged, so a test
// gets only the parts of the result that it asked for.
constexpr std::uint32_t kText = disassembly_options::kOpStrings;
constexpr std::uint32_t kTrace = disassembly_options::kTracing;
constexpr std::uint32_t kEff = disassembly_options::kEffAddrs;
constexpr std::uint32_t kSym = disassembly_options::kSymbolics;
constexpr std::uint32_t kLiteral = disassembly_options::LiteralValues;
constexpr std::uint32_t kControl = DISASM_FLOW_CONTROL;

// The one-character prefix that the symbolics option puts before a number, as a string so that
// expected texts can be built with "+".
const std::string kMarker(1, static_cast<char>(operand_markers::kNumber));

// Makes one text of the first line, in the shape objdump prints: the mnemonic, a blank, then the
// operands with ", " between them. An operand the front end splits comes together again here:
// "[r1" and "#0x4]" give "[r1, #0x4]". A result without lines gives an empty string.
std::string Joined(const DisassemblyResult& result) {
    if (result.lines.empty()) {
        return std::string();
    }
    std::string text = result.lines[0].mnemonic;
    bool first = true;
    for (const OperandText& operand : result.lines[0].operands) {
        // An empty operand takes no separator, which is why a flag and not the index tells the
        // first one: "dc.l" with operands "" and "0xe0f000b0" reads "dc.l 0xe0f000b0".
        if (operand.text.empty()) {
            continue;
        }
        text += first ? " " : ", ";
        text += operand.text;
        first = false;
    }
    return text;
}

// Reads a raw binary as little-endian words, whatever the byte order of the host. One to three
// bytes left over at the end make no word, as the last read then fails. Throws when the file
// cannot be opened.
std::vector<std::uint32_t> WordsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<std::uint32_t> words;
    unsigned char bytes[4];
    while (in.read(reinterpret_cast<char*>(bytes), 4)) {
        // The top byte is widened to unsigned before its shift: as an int, a byte of 0x80 or more
        // shifted by 24 would run into the sign bit.
        words.push_back(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                        static_cast<std::uint32_t>(bytes[3]) << 24);
    }
    return words;
}

// Owns a file in /tmp that holds the given words in little-endian order, for objdump to read by
// its path. The file lives as long as the object, so the object must outlast the commands that
// read it.
class scratch_file {
public:
    explicit scratch_file(const std::vector<std::uint32_t>& words) {
        // An array and not a pointer to the literal, because mkstemp writes the chosen name over
        // the X's in place.
        char name[] = "/tmp/arm_front_end_XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("cannot make a scratch file");
        }
        ::close(fd);
        path = name;
        // Local to the constructor, so the stream is flushed and closed before anyone can use the
        // path.
        std::ofstream out(path, std::ios::binary);
        for (std::uint32_t w : words) {
            const unsigned char bytes[4] = {
                static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
            out.write(reinterpret_cast<const char*>(bytes), 4);
        }
    }
    ~scratch_file() { std::remove(path.c_str()); }
    // A copy would name the same file, and the first destructor to run would remove it from under
    // the other.
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    std::string path;
};

// objdump's text of each word (address order), the comment kept after a tab.
std::vector<std::string> ObjdumpTexts(const std::string& path, const std::string& machine,
                                      std::size_t count) {
    // The file has no headers, so the machine is named by hand and -D decodes all of it as code
    // starting at address 0. The raw register names keep r13 to r15 as numbers, as the front end
    // writes them.
    const std::string listing = ipc::check_output(
        {Objdump, "-D", "-b", "binary", "-m", machine, "-M", "reg-names-raw", path});
    // Sized beforehand and filled by address, so a word without a listing line of its own keeps an
    // empty text and does not shift the ones after it.
    std::vector<std::string> texts(count);
    std::istringstream lines(listing);
    std::string line;
    // Matches the address, the eight digits of the word and the text after the tab; the header
    // lines of the listing do not match and are passed over.
    static const std::regex entry(R"(^\s*([0-9a-f]+):\t[0-9a-f]{8} \t(.*)$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, entry)) {
            // The address is hexadecimal and counts bytes: "1c" is 28, which is word 7.
            const std::size_t index = std::stoul(m[1].str(), nullptr, 16) / 4;
            if (index < count) {
                texts[index] = m[2].str();
            }
        }
    }
    return texts;
}

// ---- The stated normalisation of both texts ----
// objdump writes unified syntax; the front end the syntax of architecture 4T. Both become:
// lower case, single blanks, numbers as their 32-bit value in decimal, register lists as the
// set of registers, "pc" as r15, an offset of 0 ("[r1, #0]") as no offset, and the written
// "lsl #0" of an unshifted register offset dropped. objdump's text is then brought to the older
// syntax: the condition before s, b, h, sb, sh, t and bt; "cs"/"hs" as "cs/hs" and "cc"/"lo" as
// "cc/lo"; push/pop as stmfd/ldmfd r13!; shifts as mov; ldm/stm without a suffix as ia and with
// writeback as the stack names; svc as swi; nop and the single-register push and pop as the
// instruction its comment gives; comments dropped; coprocessor numbers as p%u and, for cdp, mcr
// and mrc, registers as c%u and the last operand without braces; a status-register field mask
// of more than one field, and the long form of ldc/stc, which the front end does not write,
// dropped; udf as undef.

std::string Lower(std::string text) {
    for (char& c : text) {
        // tolower is defined for the values of unsigned char and EOF, so a negative char has to be
        // converted first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Turns a register list into a bit mask, so that ranges, single names and the two spellings of r13
// to r15 compare equal. "r4-r5,lr" and "r4, r5, r14" both set bits 4, 5 and 14 and give "{set
// 16432}".
std::string RegisterSet(const std::string& list) {
    std::uint32_t mask = 0;
    std::string entry;
    std::istringstream entries(list);
    // Blanks go first, since the entries after a comma start with one. Apart from the three named
    // registers, the first letter is dropped and the rest read as the number; stoi throws if there
    // is none.
    auto number = [](std::string name) {
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        if (name == "sp")
            return 13;
        if (name == "lr")
            return 14;
        if (name == "pc")
            return 15;
        return std::stoi(name.substr(1));
    };
    while (std::getline(entries, entry, ',')) {
        const std::size_t dash = entry.find('-');
        if (dash == std::string::npos) {
            mask |= 1u << number(entry);
        } else {
            for (int n = number(entry.substr(0, dash)); n <= number(entry.substr(dash + 1)); ++n) {
                mask |= 1u << n;
            }
        }
    }
    return "{set " + std::to_string(mask) + "}";
}

// Applies the rules that both sides share, to the front end's text and to what FromObjdump has
// built. The steps depend on their order: numbers are brought to decimal before the zero offset
// and the zero shift are looked for, so "#0x0" and "#-0" are caught as "#0" too.
std::string Common(std::string text) {
    text = Lower(text);
    static const std::regex blanks(R"([ \t]+)");
    text = std::regex_replace(text, blanks, " ");
    static const std::regex list(R"(\{([^}]*)\})");
    std::string rebuilt;
    std::smatch m;
    std::string rest = text;
    while (std::regex_search(rest, m, list)) {
        rebuilt += m.prefix().str();
        const std::string inside = m[1].str();
        // Braces also hold the last operand of coprocessor instructions, such as "{0}". The first
        // letter tells a register list from these, which are kept as they are.
        const bool registers = !inside.empty() && (inside[0] == 'r' || inside[0] == 's' ||
                                                   inside[0] == 'l' || inside[0] == 'p');
        rebuilt += registers ? RegisterSet(inside) : m[0].str();
        rest = m.suffix().str();
    }
    text = rebuilt + rest;
    static const std::regex pc(R"(\bpc\b)");
    text = std::regex_replace(text, pc, "r15");
    // The character before a number must not be a letter, digit or underscore, so the digits in
    // "r12", "p15" or "c1" are left alone.
    static const std::regex number(R"((^|[^\w])(-?)(0x[0-9a-f]+|[0-9]+)\b)");
    rebuilt.clear();
    rest = text;
    while (std::regex_search(rest, m, number)) {
        rebuilt += m.prefix().str() + m[1].str();
        // Base 0 lets the prefix decide between hexadecimal and decimal.
        const std::uint64_t magnitude = std::stoull(m[3].str(), nullptr, 0);
        std::uint32_t value = static_cast<std::uint32_t>(magnitude);
        if (!m[2].str().empty()) {
            // Negation in 32 bits gives a signed offset one spelling: "-4" and "-0x4" both become
            // 4294967292, and "-0" becomes 0.
            value = 0u - value;
        }
        rebuilt += std::to_string(value);
        rest = m.suffix().str();
    }
    text = rebuilt + rest;
    static const std::regex zeroOffset(R"(, #0\])");
    text = std::regex_replace(text, zeroOffset, "]");
    // The front end writes "[r1, r2, lsl #0]" where objdump writes "[r1, r2]".
    static const std::regex unshifted(R"(, lsl #0\b)");
    text = std::regex_replace(text, unshifted, "");
    // objdump writes a zero coprocessor offset after a post-indexed address and leaves out the
    // "!" of a pre-indexed one; the front end writes neither the zero nor, post-indexed, a "!".
    if (text.compare(0, 3, "ldc") == 0 || text.compare(0, 3, "stc") == 0) {
        static const std::regex zeroAfter(R"(\], #0$)");
        text = std::regex_replace(text, zeroAfter, "]");
        static const std::regex bareWriteback(R"((\[r\d+\])!$)");
        text = std::regex_replace(text, bareWriteback, "$1");
    }
    // FromObjdump puts a blank after the mnemonic even when there are no operands; Joined does
    // not.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// A mnemonic of unified syntax without its condition, and the suffixes that may stand between it
// and the condition. FromObjdump takes a mnemonic apart with these.
struct Base {
    const char* name;
    std::vector<std::string> suffixes;
};

// The mnemonics FromObjdump recognises. One that fits no entry is reported as kNotOf4T, and
// CompareWithObjdump then skips the word, so an entry missing here would silently take its
// instruction out of that comparison.
const std::vector<Base>& Bases() {
    // The two shared suffix lists come before the table because its initialiser copies them.
    static const std::vector<std::string> none{""};
    static const std::vector<std::string> flags{"", "s"};
    static const std::vector<Base> bases = {
        {"umull", flags},
        {"umlal", flags},
        {"smull", flags},
        {"smlal", flags},
        {"and", flags},
        {"eor", flags},
        {"sub", flags},
        {"rsb", flags},
        {"add", flags},
        {"adc", flags},
        {"sbc", flags},
        {"rsc", flags},
        {"tst", none},
        {"teq", none},
        {"cmp", none},
        {"cmn", none},
        {"orr", flags},
        {"mov", flags},
        {"bic", flags},
        {"mvn", flags},
        {"lsl", flags},
        {"lsr", flags},
        {"asr", flags},
        {"ror", flags},
        {"rrx", flags},
        {"mul", flags},
        {"mla", flags},
        {"mrs", none},
        {"msr", none},
        {"bx", none},
        {"ldr", {"", "b", "h", "sb", "sh", "t", "bt"}},
        {"str", {"", "b", "h", "sb", "sh", "t", "bt"}},
        {"swp", {"", "b"}},
        {"ldm", {"", "ia", "ib", "da", "db"}},
        {"stm", {"", "ia", "ib", "da", "db"}},
        {"push", none},
        {"pop", none},
        {"cdp", none},
        {"mrc", none},
        {"mcr", none},
        {"ldc", {"", "l"}},
        {"stc", {"", "l"}},
        {"bl", none},
        {"b", none},
        {"svc", none},
        {"udf", none},
    };
    return bases;
}

// Gives a condition the spelling of the front end, which writes both names of the carry conditions
// and nothing for "al". The other conditions, and an empty one, pass through unchanged.
std::string PreUnifiedCondition(const std::string& condition) {
    if (condition == "cs" || condition == "hs")
        return "cs/hs";
    if (condition == "cc" || condition == "lo")
        return "cc/lo";
    if (condition == "al")
        return "";
    return condition;
}

// An empty text is no condition, so callers test for that themselves. "nv" is not in the list
// either: a mnemonic that ends in it is not recognised by FromObjdump.
bool IsCondition(const std::string& text) {
    static const char* const conditions[] = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs",
                                             "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
    return std::find_if(std::begin(conditions), std::end(conditions),
                        [&](const char* c) { return text == c; }) != std::end(conditions);
}

// Kept apart from the empty string, which means undefined. Its parentheses keep it from being
// equal to any instruction text.
const char* const kNotOf4T = "(not of 4T)";

// objdump's instruction in the older syntax; empty when objdump shows the word as undefined,
// kNotOf4T for an instruction that architecture 4T does not have.
std::string FromObjdump(std::string text) {
    // Has to come before the comment is searched, since objdump writes "<UNDEFINED>" in capitals
    // and the searches below are in lower case.
    text = Lower(text);
    std::string comment;
    const std::size_t at = text.find('@');
    if (at != std::string::npos) {
        comment = text.substr(at + 1);
        text = text.substr(0, at);
    }
    // A comment that is wholly in parentheses holds the instruction in another spelling, as for
    // nop, and takes the place of the text. Other comments, such as an address, do not match.
    static const std::regex spelled(R"(^\s*\((.*)\)\s*$)");
    std::smatch m;
    if (std::regex_match(comment, m, spelled)) {
        text = m[1].str();
    }
    if (comment.find("<undefined>") != std::string::npos) {
        return std::string();
    }
    // Bits 7 and 4 set make a register shift of no data-processing instruction.
    if (comment.find("<illegal shifter operand>") != std::string::npos) {
        return kNotOf4T;
    }
    // The operands are matched lazily so that trailing blanks stay out of them. A text with no
    // mnemonic at all does not match and is returned as empty.
    static const std::regex split(R"(^\s*(\S+)\s*(.*?)\s*$)");
    if (!std::regex_match(text, m, split)) {
        return std::string();
    }
    const std::string mnemonic = m[1].str();
    std::string operands = m[2].str();
    if (mnemonic == ".word") {
        return Common("dc.l " + operands);
    }
    std::string base;
    std::string suffix;
    std::string condition;
    bool found = false;
    // Tries name, then suffix, and accepts when what is left is nothing or a condition. "ldrbeq"
    // is ldr, suffix "b", condition "eq", and is put together at the end as "ldreqb". "bls" fails
    // as bl, which would leave "s", and is found as b with "ls".
    for (const Base& b : Bases()) {
        const std::string name = b.name;
        if (mnemonic.compare(0, name.size(), name) != 0) {
            continue;
        }
        const std::string remainder = mnemonic.substr(name.size());
        for (const std::string& s : b.suffixes) {
            if (remainder.compare(0, s.size(), s) != 0) {
                continue;
            }
            const std::string tail = remainder.substr(s.size());
            if (tail.empty() || IsCondition(tail)) {
                base = name;
                suffix = s;
                condition = PreUnifiedCondition(tail);
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    if (!found) {
        // Instructions of later architectures end up here, such as movw or blx: their remainders
        // "w" and "x" are neither a suffix nor a condition.
        return kNotOf4T;
    }
    // A rotated immediate that has a shorter encoding is written as its byte and rotation.
    static const std::regex rotated(R"(#(\d+), (\d+)$)");
    // The two numbers are the byte and the rotation to the right: "#255, 12" becomes 0x0FF00000,
    // written "#267386880". The front end shows the value and not how it was encoded.
    if (std::regex_search(operands, m, rotated)) {
        const std::uint32_t value =
            RotateRight32(static_cast<std::uint32_t>(std::stoul(m[1].str())),
                          static_cast<std::uint32_t>(std::stoul(m[2].str())));
        operands = m.prefix().str() + "#" + std::to_string(value);
    }
    // The operand of udf is left out, as the front end gives its undefined class no operands.
    if (base == "udf") {
        return Common("undef" + condition);
    }
    if (base == "svc") {
        base = "swi";
    }
    // push and pop leave their base register unsaid. It is put back here, ahead of the ldm/stm
    // step below, which sees the "!" and picks the stack name: "push {r4, r5}" goes by way of
    // stmdb to "stmfd r13!, {r4, r5}".
    if (base == "push" || base == "pop") {
        operands = "r13!, " + operands;
        // The suffix is chosen first because the next line overwrites the base it depends on.
        suffix = base == "push" ? "db" : "ia";
        base = base == "push" ? "stm" : "ldm";
    }
    // "lsl r0, r1, #2" becomes "mov r0, r1, lsl #2". The suffix is kept, so lsrs becomes movs. rrx
    // has no amount to move, and its name alone goes to the end.
    if (base == "lsl" || base == "lsr" || base == "asr" || base == "ror" || base == "rrx") {
        static const std::regex three(R"(^(\w+), (\w+), (.*)$)");
        if (base == "rrx") {
            operands += ", rrx";
        } else if (std::regex_match(operands, m, three)) {
            const std::string amount = m[3].str();
            operands = m[1].str() + ", " + m[2].str() + ", " + base + " " + amount;
        }
        base = "mov";
    }
    if (base == "ldm" || base == "stm") {
        // Also needed for the lookup below, whose tables have no entry for an empty suffix.
        if (suffix.empty()) {
            suffix = "ia";
        }
        // A "!" ahead of the list is writeback on the base. Without it the front end keeps the
        // plain suffix, as in "ldmia r13".
        if (operands.find('!') != std::string::npos && operands.find('!') < operands.find('{')) {
            // The stack names are mirrored between loads and stores: a full descending stack is
            // pushed with db and popped with ia, so both of those are "fd".
            static const std::map<std::string, std::string> load = {
                {"da", "fa"}, {"ia", "fd"}, {"db", "ea"}, {"ib", "ed"}};
            static const std::map<std::string, std::string> store = {
                {"da", "ed"}, {"ia", "ea"}, {"db", "fd"}, {"ib", "fa"}};
            suffix = (base == "ldm" ? load : store).at(suffix);
        }
    }
    if (base == "ldc" || base == "stc") {
        suffix.clear();
    }
    if (base == "cdp" || base == "mrc" || base == "mcr" || base == "ldc" || base == "stc") {
        // Traced for mrc: "15, 0, r0, cr1, cr0, {0}" becomes "p15, 0, r0, c1, c0, 0". Only the
        // first number is the coprocessor, hence the anchor.
        static const std::regex first(R"(^(\d+),)");
        operands = std::regex_replace(operands, first, "p$1,");
        // In ldc and stc the front end writes the coprocessor register as "cr4", the way objdump
        // does, so those stay as they are.
        if (base != "ldc" && base != "stc") {
            static const std::regex cr(R"(\bcr(\d+))");
            operands = std::regex_replace(operands, cr, "c$1");
            // The flags as the destination of mrc: r15.
            static const std::regex flags(R"(\bapsr_nzcv\b)");
            operands = std::regex_replace(operands, flags, "r15");
            static const std::regex braces(R"(\{(\d+)\})");
            operands = std::regex_replace(operands, braces, "$1");
        }
    }
    if (base == "msr") {
        // Two or more letters are needed to match: "cpsr_fc" becomes "cpsr", while a single field
        // such as "cpsr_f" is written by the front end too and is kept.
        static const std::regex fields(R"(\b(cpsr|spsr)_[a-z]{2,}\b)");
        operands = std::regex_replace(operands, fields, "$1");
        // A mask with no field leaves a bare underscore, which goes as well.
        static const std::regex bare(R"(\b(cpsr|spsr)_(,|$))");
        operands = std::regex_replace(operands, bare, "$1$2");
    }
    // The condition goes before the suffix here, which is the older order: "addseq" comes out as
    // "addeqs".
    return Common(base + condition + suffix + " " + operands);
}

// Words that the front end reads by its class bits where objdump decodes every field: the
// status-register, bx and swap space with its should-be fields not as the architecture fixes
// them; and the forms it shows as data where objdump gives them a meaning of a later
// architecture (post-indexed halfword transfers with writeback, unindexed coprocessor
// transfers).
bool ShownAsDataOrByClassBits(std::uint32_t w) {
    auto bit = [w](int n) { return (w >> n & 1u) != 0; };
    const std::uint32_t op = w >> 25 & 7;
    // The compare opcodes with S clear, which hold mrs, msr, bx and swp. The last term leaves out
    // the halfword and signed transfers, which have bits 7 and 4 set and bits 6 and 5 not both
    // zero.
    if (op == 0 && bit(24) && !bit(23) && !bit(20) && !(bit(7) && bit(4) && (w & 0x60) != 0)) {
        // The forms with their fixed fields in place, in the order mrs, msr from a register, bx
        // and swp. 0xE12FFF1E, for one, masks to 0x000FFF10 and is compared as bx; with another
        // value in bits 19 to 8 it would be skipped.
        const bool canonical = (!bit(21) && !bit(4) && (w & 0x000F0FFF) == 0x000F0000) ||
                               (bit(21) && !bit(4) && (w & 0x0000FFF0) == 0x0000F000) ||
                               (bit(21) && !bit(22) && bit(4) && (w & 0x000FFFF0) == 0x000FFF10) ||
                               (!bit(21) && bit(4) && (w & 0x00000FF0) == 0x00000090);
        return !canonical;
    }
    // The msr with an immediate: opcode 9 or 11 with S clear. The mask 0xD leaves out bit 22,
    // which chooses between cpsr and spsr. 0xE361F013 has bits 15 to 12 all set and so is
    // compared.
    if (op == 1 && (w >> 21 & 0xD) == 9 && !bit(20)) {
        return (w & 0x0000F000) != 0x0000F000;
    }
    // Post-indexed, with bit 21 set as well: 0xE0F000B0 is such a word, and the front end shows it
    // as dc.l.
    if (op == 0 && bit(7) && bit(4) && (w & 0x60) != 0 && !bit(24) && bit(21)) {
        return true;
    }
    // Writeback to the program counter, which the architecture leaves unpredictable (objdump
    // drops its "!").
    const bool transfer =
        op == 2 || op == 3 || op == 6 || (op == 0 && bit(7) && bit(4) && (w & 0x60) != 0);
    // Post-indexing writes the base back without bit 21, so a clear bit 24 counts as writeback
    // too.
    if (transfer && (w >> 16 & 15) == 15 && (bit(21) || !bit(24))) {
        return true;
    }
    // Coprocessor transfers with bits 24 and 21 both clear, such as 0xEC910001, which the front
    // end shows as dc.l.
    return op == 6 && !bit(24) && !bit(21);
}

// Decodes words through the thread, as a user of the thread would, with registers and memory that
// the test sets first. Both setters read their value back through the comms, so a wrong decode
// cannot come from a write that never reached the probe.
class ArmDisassemblerTest : public xq_test::DemoArmThreadTest {
protected:
    void SetUp() override {
        DemoArmThreadTest::SetUp();
        // Stops the test if the thread hands out another disassembler, since every expectation
        // here is about this one.
        ASSERT_NE(dynamic_cast<Dis_Arm*>(&thread->GetDisassembler()), nullptr);
        // User mode with no flags, unless a case sets another CPSR.
        SetRegister(16, 0x10);
    }

    // The word travels in the request's buffer and is not read from the target at that address.
    // The address still matters, because branch targets and r15-relative operands are worked out
    // from it.
    DisassemblyResult Decode(std::uint32_t word, std::uint32_t options,
                             std::uint32_t address = 0x8000) {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
        DisassemblyRequest request;
        request.address = TargetAddress(address, 1);
        request.buffer = bytes;
        request.length = 4;
        request.options = options;
        DisassemblyResult result;
        // EXPECT and not ASSERT, as gtest's fatal checks need a function that returns void. A
        // failed decode therefore still returns its result.
        EXPECT_TRUE(thread->DisassembleInstruction(request, result));
        return result;
    }

    // Written through the thread and read back from the probe's register store.
    void SetRegister(std::uint32_t number, std::uint32_t value) {
        ASSERT_TRUE(thread->WriteRegister(number, integer_variant(value)));
        // Byte offset of each register number in the probe's register block, which is not in
        // numeric order: r15 lies between r7 and r8. A number without an entry makes the lookup
        // below throw, so a test that sets a new register needs an entry here.
        static const std::map<std::uint32_t, std::uint32_t> offsets = {
            {0, 0},    {1, 4},    {2, 8},    {3, 12},   {4, 16},   {5, 20},   {6, 24},   {7, 28},
            {15, 32},  {8, 36},   {9, 40},   {10, 44},  {11, 48},  {12, 52},  {13, 56},  {14, 60},
            {16, 64},  {23, 68},  {27, 84},  {28, 88},  {29, 92},  {30, 96},  {31, 112}, {32, 116},
            {33, 120}, {35, 124}, {36, 128}, {37, 132}, {39, 136}, {40, 140}, {41, 144},
        };
        std::uint8_t raw[CThreadARM7::kContextSize];
        // The comms are read with the target selected, and it is released again before the values
        // are compared, so a mismatch does not leave it selected.
        ASSERT_TRUE(comms->SelectTarget(id));
        ASSERT_TRUE(comms->ReadRegisterBuffer(id, CDEMOComms::kRegistersA, raw, sizeof(raw)));
        comms->DeselectTarget();
        std::uint32_t seen = 0;
        std::memcpy(&seen, raw + offsets.at(number), 4);
        ASSERT_EQ(seen, value) << "register " << number;
    }

    // Written through the thread and read back through the probe.
    void SetWord(std::uint32_t address, std::uint32_t value) {
        MemoryAccessOptions options;
        ASSERT_TRUE(thread->WriteMemoryChecked(TargetAddress(address, 1), 4, &value, options)
                        .AllSucceeded());
        std::uint32_t seen = 0;
        std::uint64_t moved = 0;
        ASSERT_TRUE(comms->SelectTarget(id));
        ASSERT_TRUE(comms->ReadDataBuffer(id, 0, TargetAddress(address, 1), 4, &seen, 4, moved, 0));
        comms->DeselectTarget();
        ASSERT_EQ(seen, value);
    }

    // The front end's text beside objdump's for each word, as the normalisation gives them; the
    // words objdump -m arm reads as instructions after 4T are held against -m armv4t, and those
    // that 4T leaves undefined only where the front end has its undefined class for them.
    void CompareWithObjdump(const std::vector<std::uint32_t>& words) {
        scratch_file file(words);
        const std::vector<std::string> all = ObjdumpTexts(file.path, "arm", words.size());
        const std::vector<std::string> v4t = ObjdumpTexts(file.path, "armv4t", words.size());
        std::vector<std::string> differences;
        for (std::size_t n = 0; n < words.size(); ++n) {
            const std::string reference = FromObjdump(all[n] == v4t[n] ? all[n] : v4t[n]);
            if (reference == kNotOf4T || ShownAsDataOrByClassBits(words[n])) {
                continue;
            }
            // objdump numbers the file from 0, so word n has to be decoded at 4n for the branch
            // targets to agree.
            const DisassemblyResult ours =
                Decode(words[n], kText, static_cast<std::uint32_t>(4 * n));
            const std::string text = Common(Joined(ours));
            if (reference.empty()) {
                // Bits 27 to 25 equal to 3 with bit 4 set is the undefined class, for example
                // 0xE6000010. Other words that objdump calls undefined are not held against the
                // front end.
                const bool undefinedClass = (words[n] >> 25 & 7) == 3 && (words[n] & 0x10) != 0;
                // A search back from position 0 can match at the start alone, so this accepts
                // "undef" with any condition after it.
                if (undefinedClass && text.rfind("undef", 0) != 0) {
                    differences.push_back(HexText(words[n]) + ": " + text + " | undefined");
                }
                continue;
            }
            if (text != reference) {
                differences.push_back(HexText(words[n]) + ": " + text + " | " + reference + " (" +
                                      all[n] + ")");
            }
        }
        std::string shown;
        // At most 60 differences are printed, while the message gives the full count.
        for (std::size_t n = 0; n < differences.size() && n < 60; ++n) {
            shown += differences[n] + "\n";
        }
        EXPECT_TRUE(differences.empty()) << differences.size() << " words differ:\n" << shown;
    }

    // Eight digits, zero-padded, so that a word in a failure message can be searched for in the
    // tables.
    static std::string HexText(std::uint32_t word) {
        char text[16];
        std::snprintf(text, sizeof(text), "%08x", word);
        return text;
    }
};

TEST_F(ArmDisassemblerTest, ClassesAndEdgeCasesReadAsTheArchitectureWritesThem) {
    // The operands are compared one by one, exactly as the front end divides them, empty ones
    // included. That catches what Joined hides in the comparisons with objdump, such as "[r1" and
    // "#0x4]" being two operands.
    struct Case {
        std::uint32_t word;
        const char* mnemonic;
        std::vector<std::string> operands;
    };
    // Some values worked out: 0x22810E3F is 0x3F rotated right by 28, which is 0x3f0. 0x0A000000
    // has offset 0, and r15 reads two words ahead, so its target is 0x8000 + 8 = 32776. The bl
    // 0xEBFFFFFE has an offset of -2 words and so calls itself at 32768. The 2 in 0xED254302
    // counts words, which gives #-0x8.
    const Case cases[] = {
        {0xE1A00000, "mov", {"r0", "r0"}},
        {0xE1A0F00E, "mov", {"r15", "r14"}},
        {0xE1A00121, "mov", {"r0", "r1", "lsr #2"}},
        // An immediate lsr or asr of 0 is a shift by 32.
        {0xE1A00021, "mov", {"r0", "r1", "lsr #32"}},
        {0xE1A00041, "mov", {"r0", "r1", "asr #32"}},
        {0xE1A00061, "mov", {"r0", "r1", "rrx"}},
        {0x11A02413, "movne", {"r2", "r3", "lsl r4"}},
        {0x00910002, "addeqs", {"r0", "r1", "r2"}},
        {0x22810E3F, "addcs/hs", {"r0", "r1", "#0x3f0"}},
        {0x32465001, "subcc/lo", {"r5", "r6", "#0x1"}},
        {0xF0810002, "addnv", {"r0", "r1", "r2"}},
        {0xD3100001, "tstle", {"r0", "#0x1"}},
        {0xE1740085, "cmn", {"r4", "r5", "lsl #1"}},
        {0xE0000291, "mul", {"r0", "r1", "r2"}},
        {0xE0203291, "mla", {"r0", "r1", "r2", "r3"}},
        {0x10130594, "mulnes", {"r3", "r4", "r5"}},
        {0xE0F10392, "smlals", {"r0", "r1", "r2", "r3"}},
        {0xE0810392, "umull", {"r0", "r1", "r2", "r3"}},
        {0xE10F0000, "mrs", {"r0", "cpsr"}},
        {0xE14F1000, "mrs", {"r1", "spsr"}},
        {0xE128F000, "msr", {"cpsr_f", "r0"}},
        {0xE129F000, "msr", {"cpsr", "r0"}},
        {0xE361F013, "msr", {"spsr_c", "#0x13"}},
        {0xE12FFF1E, "bx", {"r14"}},
        {0xE59F0004, "ldr", {"r0", "[r15, #0x4]"}},
        {0xE4910004, "ldr", {"r0", "[r1]", "#0x4"}},
        {0xE5310004, "ldr", {"r0", "[r1, #-0x4]!"}},
        {0x04F10004, "ldreqbt", {"r0", "[r1]", "#0x4"}},
        {0xE7910002, "ldr", {"r0", "[r1, r2, lsl #0]"}},
        {0xE7310102, "ldr", {"r0", "[r1, -r2, lsl #2]!"}},
        {0xE68100C2, "str", {"r0", "[r1]", "r2, asr #1"}},
        {0xE79FF100, "ldr", {"r15", "[r15, r0, lsl #2]"}},
        {0xE1C100B4, "strh", {"r0", "[r1", "#0x4]"}},
        {0xE14100B4, "strh", {"r0", "[r1", "#-0x4]"}},
        {0xE0D100F2, "ldrsh", {"r0", "[r1]", "#0x2"}},
        {0xE1710FDF, "ldrsb", {"r0", "[r1", "#-0xff]!"}},
        {0x100100B2, "strneh", {"r0", "[r1]", "-r2"}},
        {0xE1020091, "swp", {"r0", "r1", "[r2]"}},
        {0xE1420091, "swpb", {"r0", "r1", "[r2]"}},
        {0xE92D4030, "stmfd", {"r13!", "{r4-r5,lr}"}},
        {0xE8BD8030, "ldmfd", {"r13!", "{r4-r5,pc}"}},
        {0xE89D8030, "ldmia", {"r13", "{r4-r5,pc}"}},
        {0xE9F38001, "ldmed", {"r3!", "{r0,pc}^"}},
        {0xE9441FFF, "stmdb", {"r4", "{r0-r12}^"}},
        {0xE8A0500F, "stmea", {"r0!", "{r0-r3,r12,lr}"}},
        {0xEE2431C5, "cdp", {"p1", "2", "c3", "c4", "c5", "6"}},
        {0xEE110F10, "mrc", {"p15", "0", "r0", "c1", "c0", "0"}},
        {0xED254302, "stc", {"p3", "cr4", "[r5, #-0x8]!"}},
        {0xECB76501, "ldc", {"p5", "cr6", "[r7], #0x4"}},
        {0xED887600, "stc", {"p6", "cr7", "[r8]"}},
        {0x0A000000, "beq", {"32776"}},
        {0xEBFFFFFE, "bl", {"32768"}},
        {0xEF000011, "swi", {"0x11"}},
        {0xE6000010, "undef", {}},
        {0xE7F000F0, "undef", {}},
        // No form: the word as data, in operand 1.
        {0xE0F000B0, "dc.l", {"", "0xe0f000b0"}},
        {0xEC910001, "dc.l", {"", "0xec910001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexText(c.word));
        const DisassemblyResult result = Decode(c.word, kText);
        EXPECT_EQ(result.size, 4);
        EXPECT_EQ(result.isaMode, Dis_Arm::kIsaMode);
        // No flow even for the branches and returns in the table, as the tracing option is not
        // passed.
        EXPECT_EQ(result.flowFlags, 0u);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0].mnemonic, c.mnemonic);
        std::vector<std::string> operands;
        for (const OperandText& operand : result.lines[0].operands) {
            operands.push_back(operand.text);
        }
        EXPECT_EQ(operands, c.operands);
    }
    // Without the text option only the base mnemonics are set, and a branch has none.
    EXPECT_EQ(Decode(0x00910002, 0).lines.at(0).mnemonic, "add");
    // The mnemonic of a branch is set together with its text, so without the option it stays
    // empty.
    EXPECT_EQ(Decode(0x0A000000, 0).lines.at(0).mnemonic, "");
    EXPECT_EQ(
        Decode(0x0A000000, kText | disassembly_options::kHexVals).lines.at(0).operands.at(0).text,
        "0x8008");
    EXPECT_EQ(thread->GetDisassembler().GetSupportedIsaModes(), 0x1000u);
}

TEST_F(ArmDisassemblerTest, SweepOfEveryClassMatchesObjdump) {
    // Bits 27 to 20 and 7 to 4 over each base: the other fields hold distinct registers,
    // conditions, zero and non-zero shift amounts and coprocessor numbers objdump names no
    // coprocessor instruction set for.
    const std::uint32_t bases[] = {0xE0012304, 0x0000F00E, 0x200D0701, 0xB0FE0C0F,
                                   0x1CA09800, 0x000FFF0E, 0x400F0000};
    std::vector<std::uint32_t> words;
    for (std::uint32_t base : bases) {
        // 7 bases by 256 by 16 give 28672 words, all decoded in one run of each listing.
        for (std::uint32_t high = 0; high < 256; ++high) {
            for (std::uint32_t low = 0; low < 16; ++low) {
                // The bits to be swept are cleared in the base first, so whatever a base has there
                // is replaced. Base 0xE0012304 with high 0x59 and low 0 gives 0xE5912304, which is
                // "ldr r2, [r1, #0x304]".
                words.push_back((base & ~0x0FF000F0u) | high << 20 | low << 4);
            }
        }
    }
    CompareWithObjdump(words);
}

TEST_F(ArmDisassemblerTest, AssemblerFixtureMatchesObjdump) {
    CompareWithObjdump(WordsOf(XQ_ARM_V4T_TEXT));
}

// capstone writes unified syntax as objdump does, with its own operand spellings: the mnemonics,
// brought to the older syntax as objdump's are, are the front end's. capstone writes ldm and
// stm of r13 with writeback as push and pop also for one register, where they are ldr and str.
TEST_F(ArmDisassemblerTest, AssemblerFixtureMnemonicsMatchCapstone) {
    const std::vector<std::uint32_t> words = WordsOf(XQ_ARM_V4T_TEXT);
    std::istringstream lines(ipc::check_output({Python, "-c", CapstoneScript, XQ_ARM_V4T_TEXT}));
    std::vector<std::string> differences;
    std::string line;
    // The count is tested before the read, so when the words run out no line has been taken. The
    // check after the loop relies on this to notice surplus lines.
    for (std::size_t n = 0; n < words.size() && std::getline(lines, line); ++n) {
        // A list without a comma has one register.
        const bool single = line.find(',') == std::string::npos;
        if (line == "<unknown>" ||
            ((line.rfind("push", 0) == 0 || line.rfind("pop", 0) == 0) && single)) {
            continue;
        }
        // Unlike in CompareWithObjdump, kNotOf4T is not skipped here: its first word never equals
        // a mnemonic of the front end, so an instruction that Bases does not know shows up as a
        // difference.
        const std::string theirs = FromObjdump(line);
        const std::string ours = Common(Joined(Decode(words[n], kText, 4 * n)));
        // The text up to the first blank, or the whole text when it has none. Operands are left
        // out because capstone spells them in its own way.
        auto mnemonic = [](const std::string& text) { return text.substr(0, text.find(' ')); };
        if (mnemonic(theirs) != mnemonic(ours)) {
            differences.push_back(HexText(words[n]) + ": " + ours + " | " + line);
        }
    }
    EXPECT_FALSE(std::getline(lines, line)) << "capstone listed more words than the fixture has";
    std::string shown;
    for (const std::string& d : differences) {
        shown += d + "\n";
    }
    EXPECT_TRUE(differences.empty()) << shown;
}

} // namespace

namespace {

// Values for the mode field in the low five bits of the CPSR; the condition flags such as kZ are
// or-ed in above them.
constexpr std::uint32_t kUser = 0x10;
constexpr std::uint32_t kFiq = 0x11;
constexpr std::uint32_t kIrq = 0x12;
constexpr std::uint32_t kSupervisor = 0x13;
constexpr std::uint32_t kAbort = 0x17;
constexpr std::uint32_t kUndefined = 0x1B;
constexpr std::uint32_t kSystem = 0x1F;
constexpr std::uint32_t kZ = 1u << 30;
// Stands for "none" in the tables. It must differ from every target they expect, and 0xFFFFFFFF is
// taken: the asr #32 case really does return there.
constexpr std::uint32_t kNoTarget = 0xFFFFFFF1u;
// Where the words of the flow tests are decoded. The r15 they see is kAt + 8, and an instruction
// that is not taken goes on to kAt + 4.
constexpr std::uint32_t kAt = 0x8000;

// One case: the state to set up, the word to decode in it, and what operand 0 must carry. Nothing
// resets the thread between the cases of a test, so each case lists the registers and memory its
// result depends on.
struct Flow {
    const char* name;
    std::uint32_t word;
    std::uint32_t cpsr;
    // Register numbers are the thread's, in which the banked copies have their own: 32 is the r14
    // of supervisor mode, not an ARM register field.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> memory;
    // Compared as a whole, so a flag too many fails as well as one too few.
    std::uint32_t flags;
    std::uint32_t target; // kNoTarget: none
    // Expected in value1 beside the target: 0 for a load into r15 by ldr, 4 for the other cases.
    // Not looked at when there is no target.
    std::uint32_t targetValue;
    std::uint32_t effective; // kNoTarget: none
};

class ArmFlowTest : public ArmDisassemblerTest {
protected:
    // The state is written before the decode because the front end reads it while decoding. The
    // target is looked for in address1 and value1 of operand 0, the effective address in address2
    // and value2.
    void Check(const Flow& c, std::uint32_t options) {
        SCOPED_TRACE(c.name);
        SetRegister(16, c.cpsr);
        for (const auto& reg : c.registers) {
            SetRegister(reg.first, reg.second);
        }
        for (const auto& word : c.memory) {
            SetWord(word.first, word.second);
        }
        const DisassemblyResult result = Decode(c.word, options, kAt);
        EXPECT_EQ(result.flowFlags, c.flags);
        ASSERT_FALSE(result.lines.empty());
        const std::vector<OperandText>& operands = result.lines[0].operands;
        ASSERT_FALSE(operands.empty());
        if (c.target == kNoTarget) {
            // The kind is what tells an absent address from a real one, since 0 is a possible
            // target, as in the lsr #32 case.
            EXPECT_EQ(operands[0].address1.kind, TargetAddress::kind_unset);
        } else {
            EXPECT_EQ(operands[0].address1, TargetAddress(c.target, 1));
            EXPECT_EQ(operands[0].address1.kind, TargetAddress::kind_32);
            EXPECT_EQ(operands[0].value1, c.targetValue);
        }
        if (c.effective == kNoTarget) {
            EXPECT_EQ(operands[0].address2.kind, TargetAddress::kind_unset);
        } else {
            EXPECT_EQ(operands[0].address2, TargetAddress(c.effective, 1));
            EXPECT_EQ(operands[0].value2, 4u);
        }
    }
};

const std::uint32_t kBranch = kControl | DISASM_BRANCH;
const std::uint32_t kCall = kControl | DISASM_CALL;
const std::uint32_t kReturn = kControl | DISASM_RETURN;
const std::uint32_t kExceptionReturn = kControl | DISASM_EXCEPTION_RETURN;

// Covers targets from an offset, from a register, and from a word loaded out of memory. An
// instruction whose condition fails keeps its flow flags, and its target is the next word.
TEST_F(ArmFlowTest, BranchesReturnsAndPcLoadsFollowTheLiveRegisters) {
    // In ldmfd r4 and r5 take 0x2000 and 0x2004, so pc comes from 0x2008. The effective address is
    // the first slot next to the base: 0x2FFC for ldmdb from 0x3000, 0x3104 for ldmib from 0x3100.
    // For rrx with C set, 0x80 becomes 0x80000040, and 0x5000 added gives 0x80005040. Some cases
    // plant a wrong answer too: the lsr #32 load would find 0x77A0 at 0x5040 if r2 were added
    // unshifted, and the supervisor return would go to 0x1 by the user r14.
    const Flow cases[] = {
        {"beq not taken", 0x0A000010, kUser, {}, {}, kBranch, kAt + 4, 4, kNoTarget},
        {"beq taken", 0x0A000010, kUser | kZ, {}, {}, kBranch, kAt + 8 + 0x40, 4, kNoTarget},
        {"bl backwards", 0xEBFFFFF0, kUser, {}, {}, kCall, kAt + 8 - 0x40, 4, kNoTarget},
        {"bnv never", 0xFA000010, kUser, {}, {}, kBranch, kAt + 4, 4, kNoTarget},
        {"mov pc, lr", 0xE1A0F00E, kUser, {{14, 0x1234}}, {}, kReturn, 0x1234, 4, kNoTarget},
        {"movs pc, lr",
         0xE1B0F00E,
         kUser,
         {{14, 0x1238}},
         {},
         kExceptionReturn,
         0x1238,
         4,
         kNoTarget},
        {"movne pc, lr with Z",
         0x11A0F00E,
         kUser | kZ,
         {{14, 0x1234}},
         {},
         kReturn,
         kAt + 4,
         4,
         kNoTarget},
        {"mov pc, lr, lsl #2", 0xE1A0F10E, kUser, {{14, 0x1234}}, {}, 0, kNoTarget, 0, kNoTarget},
        {"mov pc, r1 in supervisor mode",
         0xE1A0F001,
         kSupervisor,
         {{1, 0x4444}},
         {},
         kReturn,
         0x4444,
         4,
         kNoTarget},
        {"mov pc, lr in supervisor mode",
         0xE1A0F00E,
         kSupervisor,
         {{14, 0x1}, {32, 0x5554}},
         {},
         kReturn,
         0x5554,
         4,
         kNoTarget},
        // An immediate lsr or asr of 0 shifts by 32.
        {"mov pc, r1, lsr #32", 0xE1A0F021, kUser, {{1, 0x80001234}}, {}, kReturn, 0, 4, kNoTarget},
        {"mov pc, r1, asr #32",
         0xE1A0F041,
         kUser,
         {{1, 0x80001234}},
         {},
         kReturn,
         0xFFFFFFFF,
         4,
         kNoTarget},
        {"ldmfd sp!, {r4-r5,pc}",
         0xE8BD8030,
         kUser,
         {{13, 0x2000}},
         {{0x2008, 0xABC0}},
         kReturn,
         0xABC0,
         4,
         0x2000},
        {"ldmfd sp!, {r4-r5,pc}^",
         0xE8FD8030,
         kUser,
         {{13, 0x2000}},
         {{0x2008, 0xABC4}},
         kExceptionReturn,
         0xABC4,
         4,
         0x2000},
        {"ldmeqfd sp!, {pc} not taken",
         0x08BD8000,
         kUser,
         {{13, 0x2000}},
         {},
         kReturn,
         kAt + 4,
         4,
         0x2000},
        {"ldmdb r11, {r4,r11,r13,pc}",
         0xE91BA810,
         kUser,
         {{11, 0x3000}},
         {{0x2FFC, 0x5550}},
         kReturn,
         0x5550,
         4,
         0x2FFC},
        {"ldmib r3, {r0,pc}",
         0xE9938001,
         kUser,
         {{3, 0x3100}},
         {{0x3108, 0x5560}},
         kReturn,
         0x5560,
         4,
         0x3104},
        {"ldmda r3, {r0,pc}",
         0xE8138001,
         kUser,
         {{3, 0x3200}},
         {{0x3200, 0x5570}},
         kReturn,
         0x5570,
         4,
         0x3200},
        {"stmfd sp!, {r4-r5,lr}", 0xE92D4030, kUser, {{13, 0x2000}}, {}, 0, kNoTarget, 0, 0x1FFC},
        // ldr pc, [pc, r0, lsl #2]: the base is the live pc + 8.
        {"ldr pc, [pc, r0, lsl #2]",
         0xE79FF100,
         kUser,
         {{15, kAt}, {0, 1}},
         {{kAt + 12, 0x7770}},
         kBranch,
         0x7770,
         0,
         kNoTarget},
        {"ldrne pc, [pc, r0, lsl #2] with Z",
         0x179FF100,
         kUser | kZ,
         {{15, kAt}, {0, 1}},
         {},
         kBranch,
         kAt + 4,
         0,
         kNoTarget},
        {"ldr pc, [r1, -r2]",
         0xE711F002,
         kUser,
         {{1, 0x5000}, {2, 0x10}},
         {{0x4FF0, 0x7780}},
         kBranch,
         0x7780,
         0,
         kNoTarget},
        {"ldr pc, [r1, r2, lsr #32]",
         0xE791F022,
         kUser,
         {{1, 0x5000}, {2, 0x40}},
         {{0x5000, 0x7790}, {0x5040, 0x77A0}},
         kBranch,
         0x7790,
         0,
         kNoTarget},
        {"ldr pc, [r1, r2, asr #32]",
         0xE791F042,
         kUser,
         {{1, 0x5005}, {2, 0x80000000}},
         {{0x5004, 0x77B0}},
         kBranch,
         0x77B0,
         0,
         kNoTarget},
        {"ldr pc, [r1, r2, rrx] with C",
         0xE791F062,
         kUser | (1u << 29),
         {{1, 0x5000}, {2, 0x80}},
         {{0x80005040, 0x77D0}},
         kBranch,
         0x77D0,
         0,
         kNoTarget},
    };
    for (const Flow& c : cases) {
        // Effective addresses are asked for throughout, yet the ldr cases expect none: a load into
        // r15 gives its destination as the target instead.
        Check(c, kText | kTrace | kEff);
    }
}

TEST_F(ArmFlowTest, BankedRegistersFollowTheProcessorMode) {
    // ldmfd sp!, {pc}: the word at the current mode's r13.
    struct Bank {
        const char* name;
        std::uint32_t mode;
        std::uint32_t sp;
    };
    // The last member is the register number that serves as r13 in that mode. User and system mode
    // share 13.
    const Bank banks[] = {{"user", kUser, 13},   {"system", kSystem, 13},
                          {"FIQ", kFiq, 28},     {"supervisor", kSupervisor, 31},
                          {"abort", kAbort, 39}, {"undefined", kUndefined, 35}};
    // Every bank's r13 points at a word of its own.
    const std::uint32_t all[] = {13, 28, 31, 39, 35};
    for (const Bank& bank : banks) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> memory;
        // Register 31 points at 0x61F0, where 0xB01F is stored; 39 points at 0x6270 with 0xB027.
        // The low digits of the target thus name the bank that was used, and a wrong one cannot
        // pass by chance.
        for (std::uint32_t index : all) {
            registers.push_back({index, 0x6000 + index * 0x10});
            memory.push_back({0x6000 + index * 0x10, 0xB000 + index});
        }
        const Flow c{bank.name,        0xE8BD8000, bank.mode,
                     registers,        memory,     kReturn,
                     0xB000 + bank.sp, 4,          0x6000 + bank.sp * 0x10};
        Check(c, kText | kTrace | kEff);
    }
    // The model has no IRQ bank: its r13 and r14 cannot be read (FIQ's would give a wrong
    // return), so the return has no target; nor has any register above r7 in a 26-bit mode or
    // a mode outside the table.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> fiq = {
        {28, 0x6100}, {29, 0x6200}, {13, 0x6300}, {14, 0x6400}};
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {{0x6100, 0xB100},
                                                                        {0x6300, 0xB300}};
    // The instructions are still flagged as returns; just the addresses are absent. The last case
    // has a target even in a 26-bit mode, because r1 lies below the banked registers.
    const Flow unreadable[] = {
        {"IRQ ldmfd", 0xE8BD8000, kIrq, fiq, words, kReturn, kNoTarget, 0, kNoTarget},
        {"IRQ mov pc, lr", 0xE1A0F00E, kIrq, fiq, words, kReturn, kNoTarget, 0, kNoTarget},
        {"26-bit ldmfd", 0xE8BD8000, 0x03, fiq, words, kReturn, kNoTarget, 0, kNoTarget},
        {"mode 0x14 ldmfd", 0xE8BD8000, 0x14, fiq, words, kReturn, kNoTarget, 0, kNoTarget},
        {"26-bit mov pc, r1", 0xE1A0F001, 0x03, {{1, 0x4444}}, {}, kReturn, 0x4444, 4, kNoTarget},
    };
    for (const Flow& c : unreadable) {
        Check(c, kText | kTrace | kEff);
    }
}

// Puts every condition field on one and the same branch and decodes it with flags that satisfy the
// condition and flags that do not. The target then shows the outcome: 0x8048 when taken, 0x8004
// when not.
TEST_F(ArmFlowTest, ConditionsFollowTheFlags) {
    constexpr std::uint32_t N = 1u << 31, Z = 1u << 30, C = 1u << 29, V = 1u << 28;
    // A flag set that passes and one that fails. kNoTarget marks the side that does not exist:
    // condition 14 cannot fail and 15 cannot pass. Condition 8 needs C set and Z clear, so C
    // passes and C with Z fails.
    struct Condition {
        std::uint32_t condition;
        std::uint32_t passes;
        std::uint32_t fails;
    };
    const Condition conditions[] = {
        {0, Z, 0},
        {1, 0, Z},
        {2, C, 0},
        {3, 0, C},
        {4, N, 0},
        {5, 0, N},
        {6, V, 0},
        {7, 0, V},
        {8, C, C | Z},
        {9, Z, C},
        {10, N | V, N},
        {11, V, N | V},
        {12, N | V, Z | N | V},
        {13, Z | N | V, 0},
        {14, 0, kNoTarget},
        {15, kNoTarget, N | Z | C | V},
    };
    for (const Condition& c : conditions) {
        const std::uint32_t word = c.condition << 28 | 0x0A000010;
        for (std::uint32_t flags : {c.passes, c.fails}) {
            if (flags == kNoTarget) {
                continue;
            }
            // Works because the two sets of a row are never the same.
            const bool pass = flags == c.passes;
            // Flow keeps only the pointer, so the string has to live until Check returns.
            const std::string name =
                "condition " + std::to_string(c.condition) + (pass ? " passes" : " fails");
            // Run without the text option, which shows that targets do not depend on it.
            Check({name.c_str(),
                   word,
                   kUser | flags,
                   {},
                   {},
                   kBranch,
                   pass ? kAt + 8 + 0x40 : kAt + 4,
                   4,
                   kNoTarget},
                  kTrace | kEff);
        }
    }
}

TEST_F(ArmFlowTest, LiteralLoadsShowTheirAddressOrValue) {
    // The two words the cases reach: an offset of 4 added to r15 gives kAt + 8 + 4, and subtracted
    // gives kAt + 8 - 4.
    SetWord(kAt + 12, 0x12345678);
    SetWord(kAt + 4, 0x9ABCDEF0);
    // A load reports its literal's address as the target and a store as the effective address, so
    // a case has one of them at most; size is the transfer width beside it. The byte load
    // 0xE5DF0004 has size 1 and shows 0x78, the lowest byte of 0x12345678.
    struct Literal {
        std::uint32_t word;
        std::uint32_t options;
        std::string operand;
        std::uint32_t target;
        std::uint32_t effective;
        std::uint32_t size;
    };
    const Literal cases[] = {
        {0xE59F0004, kText, "[r15, #0x4]", kNoTarget, kNoTarget, 0},
        {0xE59F0004, kText | kEff, "[r15, #0x4]", kAt + 12, kNoTarget, 4},
        {0xE59F0004, kText | kLiteral, "#0x12345678", kNoTarget, kNoTarget, 0},
        {0xE59F0004, kText | kLiteral | kSym, "#" + kMarker + "0x12345678", kNoTarget, kNoTarget,
         0},
        {0xE5DF0004, kText | kLiteral | kEff, "#0x78", kAt + 12, kNoTarget, 1},
        {0xE51F0004, kText | kLiteral, "#0x9abcdef0", kNoTarget, kNoTarget, 0},
        {0xE53F0004, kText | kLiteral, "#0x9abcdef0!", kNoTarget, kNoTarget, 0},
        {0xE50F0004, kText | kEff, "[r15, #-0x4]", kNoTarget, kAt + 4, 4},
    };
    for (const Literal& c : cases) {
        // The options are named as well, since one word stands in several cases.
        SCOPED_TRACE(HexText(c.word) + " " + std::to_string(c.options));
        const DisassemblyResult result = Decode(c.word, c.options, kAt);
        ASSERT_EQ(result.lines.size(), 1u);
        const std::vector<OperandText>& operands = result.lines[0].operands;
        ASSERT_EQ(operands.size(), 2u);
        // The text belongs to operand 1, while the addresses are attached to operand 0, as for the
        // branches.
        EXPECT_EQ(operands[1].text, c.operand);
        EXPECT_EQ(result.flowFlags, 0u);
        if (c.target != kNoTarget) {
            EXPECT_EQ(operands[0].address1, TargetAddress(c.target, 1));
            EXPECT_EQ(operands[0].value1, c.size);
        } else {
            EXPECT_EQ(operands[0].address1.kind, TargetAddress::kind_unset);
        }
        if (c.effective != kNoTarget) {
            EXPECT_EQ(operands[0].address2, TargetAddress(c.effective, 1));
            EXPECT_EQ(operands[0].value2, c.size);
        } else {
            EXPECT_EQ(operands[0].address2.kind, TargetAddress::kind_unset);
        }
    }
    // A branch's text with symbolics: the marker, then the target as a number.
    EXPECT_EQ(Decode(0x0A000010, kText | kSym, kAt).lines.at(0).operands.at(0).text,
              kMarker + std::to_string(kAt + 8 + 0x40));
}

TEST_F(ArmFlowTest, ShiftsOfTheBarrelShifter) {
    EXPECT_EQ(RotateRight32(0x000000FF, 8), 0xFF000000u);
    EXPECT_EQ(RotateRight32(0x12345678, 0), 0x12345678u);
    // Rotation counts modulo 32, so 36 acts as 4 and the low digit 8 comes round to the top.
    EXPECT_EQ(RotateRight32(0x12345678, 36), 0x81234567u);
    EXPECT_EQ(ArithmeticShiftRight32(0x80000000, 4), 0xF8000000u);
    EXPECT_EQ(ArithmeticShiftRight32(0x80000000, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ArithmeticShiftRight32(0x40000000, 0), 0x40000000u);
    EXPECT_EQ(ArithmeticShiftRight32(0x40000000, 2), 0x10000000u);
    // 0x8030 is the list {r4-r5,pc} used above: bits 4, 5 and 15.
    EXPECT_EQ(CountSetBits(0x8030), 3u);
    EXPECT_EQ(CountSetBits(0xFFFFFFFF), 32u);
}

} // namespace
