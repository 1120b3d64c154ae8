#include "disasm/tests/support/second_oracles.h"

#include "disasm/isa_mode_text.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/scratch_directory.h"

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace disasm_test {
namespace {

const char* const wrapper = "/usr/bin/mips-linux-gnu-objcopy";
const char* const llvmObjdump = "/usr/bin/llvm-objdump-14";
// Debian's interpreter, which python3-capstone is installed for.
const char* const capstoneHost = "/usr/bin/python3";

// One word a line: capstone's text of the big-endian word at its address, or "<unknown>".
const char* const capstoneScript = R"(
import capstone, sys
mode = capstone.CS_MODE_BIG_ENDIAN
for name in sys.argv[2].split(","):
    mode |= getattr(capstone, "CS_MODE_" + name)
decoder = capstone.Cs(capstone.CS_ARCH_MIPS, mode)
base = int(sys.argv[3], 0)
data = open(sys.argv[1], "rb").read()
for offset in range(0, len(data), 4):
    found = next(decoder.disasm(data[offset:offset + 4], base + offset), None)
    print((found.mnemonic + "\t" + found.op_str).rstrip() if found else "<unknown>")
)";

void WriteWords(const std::string& path, const std::vector<std::uint32_t>& words) {
    std::string bytes;
    for (std::uint32_t word : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((word >> shift) & 0xFF);
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

std::string Hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Both oracles' general register names, the calling convention's (capstone also names the
// coprocessor 0 registers so) and llvm's few.
std::string NumericRegisters(const std::string& text) {
    static const std::map<std::string, int> numbers = [] {
        const char* const names[] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                     "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                     "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                     "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
        std::map<std::string, int> map;
        for (int i = 0; i < 32; ++i)
            map[names[i]] = i;
        map["s8"] = 30;
        return map;
    }();
    static const std::regex name(R"(\$([a-z][a-z0-9]*)\b)");
    std::string out;
    auto begin = text.cbegin();
    std::smatch m;
    while (std::regex_search(begin, text.cend(), m, name)) {
        out.append(begin, m[0].first);
        const auto found = numbers.find(m[1].str());
        out += found != numbers.end() ? "$" + std::to_string(found->second) : m[0].str();
        begin = m[0].second;
    }
    out.append(begin, text.cend());
    return out;
}

// llvm's text of the word at address: the number before a note "<.text+0x..>" or "<floor+0x..>"
// is a branch's distance from the branch or a jump's place in its region when the note's address
// says so, and becomes that address; every other note is dropped.
std::string LlvmTargets(const std::string& text, std::uint64_t address, std::uint64_t textBase,
                        bool wide) {
    static const std::regex noted(R"((-?[0-9]+) <(\.text|floor)(\+0x([0-9a-f]+))?>)");
    static const std::regex note(R"( ?<[^>]*>)");
    const std::uint64_t mask = wide ? ~std::uint64_t(0) : 0xFFFFFFFFu;
    const std::string mnemonic = SecondOracleMnemonic(text);
    std::string out;
    auto begin = text.cbegin();
    std::smatch m;
    while (std::regex_search(begin, text.cend(), m, noted)) {
        out.append(begin, m[0].first);
        const std::uint64_t printed = static_cast<std::uint64_t>(std::stoll(m[1].str()));
        const std::uint64_t noteAddress = (m[2].str() == ".text" ? textBase : 0) +
                                          (m[4].matched ? std::stoull(m[4].str(), nullptr, 16) : 0);
        const bool jump = mnemonic == "j" || mnemonic == "jal" || mnemonic == "jalx";
        const std::uint64_t region = ((address + 4) & ~std::uint64_t(0x0FFFFFFF)) | printed;
        if (jump && (region & mask) == (noteAddress & mask))
            out += Hex(region & mask);
        else if (!jump && ((address + printed) & mask) == (noteAddress & mask))
            out += Hex((address + printed) & mask);
        else
            out += m[1].str();
        begin = m[0].second;
    }
    out.append(begin, text.cend());
    return std::regex_replace(out, note, "");
}

// llvm-objdump reads an object file: the words become the code section of one, after one zero
// word (so that no immediate of the first word reads as a distance from the section's start),
// beside an absolute symbol at 0 that notes the targets below the section.
std::vector<std::string> LlvmTexts(const std::vector<std::uint32_t>& words,
                                   const oracle_machine& machine, std::uint64_t base) {
    const bool wide = machine.triple == "mips64";
    test_support::scratch_directory folder;
    const std::string words_file = folder.path() + "words.bin";
    const std::string object = folder.path() + "words.o";
    std::vector<std::uint32_t> padded{0};
    padded.insert(padded.end(), words.begin(), words.end());
    WriteWords(words_file, padded);
    const std::uint64_t textBase = base - 4;
    ipc::check_output(
        {wrapper, "-I", "binary", "-O", wide ? "elf64-tradbigmips" : "elf32-tradbigmips", "-B",
         wide ? "mips:isa64r2" : "mips:isa32r2", "--rename-section",
         ".data=.text,contents,alloc,load,readonly,code", "--strip-all", "--change-addresses",
         Hex(textBase), "--add-symbol", "floor=0", words_file, object});
    const std::string listing =
        ipc::check_output({llvmObjdump, "-d", "-z", "--no-show-raw-insn",
                           "--triple=" + machine.triple + "-unknown-linux", "--mcpu=" + machine.cpu,
                           "--mattr=" + machine.features, object});
    // "10000008:      \tbeq\t$5, $5, 16 <.text+0x1c>"; a text that needs another machine comes
    // between ".set" lines of its own: "\t.set\tpush", "\t.set\tmips32r2", "\trdhwr\t$3, $29".
    std::vector<std::string> raw(words.size());
    const bool microMips = machine.features.find("+micromips") != std::string::npos;
    std::istringstream lines(listing);
    std::string line;
    static const std::regex row(R"(^ *([0-9a-f]+):\s*(.*)$)");
    std::size_t at = 0;
    bool inListing = false;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, row)) {
            const std::uint64_t address = std::stoull(m[1].str(), nullptr, 16);
            if (address == textBase) {
                inListing = true;
                continue;
            }
            // microMIPS: llvm goes on inside a word it cannot decode (at its next halfword or
            // byte, as <unknown> or as whatever starts there); the word stays undecoded, and a
            // word llvm so runs into lists as undecoded too.
            if (microMips && inListing && address > base && (address - base) % 4 != 0 &&
                (address - base) / 4 < words.size()) {
                const std::size_t word = (address - base) / 4;
                if (raw[word].empty())
                    raw[word] = "<unknown>";
                if (raw[word].compare(0, 9, "<unknown>") == 0)
                    continue;
            }
            if (!inListing || address < base || (address - base) % 4 != 0 ||
                (address - base) / 4 >= words.size() || !raw[(address - base) / 4].empty())
                throw std::runtime_error("llvm-objdump line out of place: " + line);
            at = (address - base) / 4;
            raw[at] = m[2].str();
        } else if (inListing && !line.empty() && line[0] == '\t' &&
                   raw[at].compare(0, 4, ".set") == 0 && line.compare(1, 4, ".set") != 0) {
            raw[at] = line.substr(1);
        }
    }
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (microMips && raw[i].empty())
            raw[i] = "<unknown>";
        if (raw[i].empty() || raw[i].compare(0, 4, ".set") == 0)
            throw std::runtime_error("llvm-objdump left a word out");
        texts.push_back(raw[i].compare(0, 9, "<unknown>") == 0
                            ? "<unknown>"
                            : NumericRegisters(LlvmTargets(raw[i], base + 4 * i, textBase, wide)));
    }
    return texts;
}

std::vector<std::string> CapstoneTexts(const std::vector<std::uint32_t>& words,
                                       const oracle_machine& machine, std::uint64_t base) {
    test_support::scratch_directory folder;
    const std::string words_file = folder.path() + "words.bin";
    WriteWords(words_file, words);
    std::istringstream lines(ipc::check_output(
        {capstoneHost, "-c", capstoneScript, words_file, machine.capstone, Hex(base)}));
    std::vector<std::string> texts;
    std::string line;
    while (std::getline(lines, line))
        texts.push_back(line == "<unknown>" ? line : NumericRegisters(line));
    if (texts.size() != words.size())
        throw std::runtime_error("capstone listed " + std::to_string(texts.size()) + " words of " +
                                 std::to_string(words.size()));
    return texts;
}

} // namespace

oracle_machine OracleMachine(std::uint32_t mode) {
    oracle_machine machine;
    switch (mode & disasm::IsaMipsField) {
    case disasm::IsaMips32:
        machine = {"mips", "mips32r2", "", "MIPS32"};
        break;
    case disasm::IsaMips64:
        machine = {"mips64", "mips64r2", "", "MIPS64"};
        break;
    case disasm::IsaMips32R6:
        machine = {"mips", "mips32r6", "", "MIPS32R6"};
        break;
    case disasm::IsaMips64R6:
        machine = {"mips64", "mips64r6", "", "MIPS32R6"};
        break;
    case disasm::IsaMicroMips:
        machine = {"mips", "mips32r2", "", "MICRO,MIPS32"};
        break;
    case disasm::IsaMicroMips64:
        machine = {"mips64", "mips64r2", "", "MICRO,MIPS64"};
        break;
    default:
        throw std::runtime_error("no second oracle decodes " + disasm::IsaModeName(mode));
    }
    machine.features = "+eva,+virt";
    if ((mode & disasm::IsaMipsField) == disasm::IsaMicroMips ||
        (mode & disasm::IsaMipsField) == disasm::IsaMicroMips64)
        machine.features += ",+micromips";
    if ((mode & disasm::AseMt) != 0)
        machine.features += ",+mt";
    if ((mode & disasm::AseDsp) != 0)
        machine.features += ",+dsp,+dspr2";
    if ((mode & disasm::AseMsa) != 0)
        machine.features += ",+msa";
    if ((mode & disasm::Ase3d) != 0)
        machine.features += ",+mips3d";
    return machine;
}

const char* SecondOracleName(second_oracle oracle) {
    return oracle == second_oracle::llvm ? "llvm-objdump-14" : "capstone";
}

std::vector<std::string> SecondOracleTexts(second_oracle oracle,
                                           const std::vector<std::uint32_t>& words,
                                           const oracle_machine& machine, std::uint64_t base) {
    if (words.empty())
        return {};
    return oracle == second_oracle::llvm ? LlvmTexts(words, machine, base)
                                         : CapstoneTexts(words, machine, base);
}

second_readings SecondReadings(const std::vector<std::uint32_t>& words, std::uint32_t mode,
                               std::uint64_t base) {
    const oracle_machine machine = OracleMachine(mode);
    return {SecondOracleTexts(second_oracle::llvm, words, machine, base),
            SecondOracleTexts(second_oracle::capstone, words, machine, base)};
}

} // namespace disasm_test
