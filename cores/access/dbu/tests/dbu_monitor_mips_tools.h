#pragma once

// The MIPS64 release 6 binutils as oracles for the DBU debug monitor's tests: objdump's reading
// of 32-bit words at their DMXSEG offsets, and GNU as's encoding of instruction texts.

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbu_monitor_tools {

// The words as a little-endian file.
inline void write_words(const std::string& path, const std::vector<std::uint32_t>& words) {
    std::ofstream out(path, std::ios::binary);
    for (std::uint32_t word : words) {
        const char bytes[4] = {static_cast<char>(word), static_cast<char>(word >> 8),
                               static_cast<char>(word >> 16), static_cast<char>(word >> 24)};
        out.write(bytes, 4);
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// objdump's text for each word, by offset: mnemonic and operands separated by one blank (n64
// register names, release-6 CP0 names). Runs of zero words are left out, as objdump does.
inline std::map<std::uint32_t, std::string> disassemble(const std::string& objdump,
                                                        const std::vector<std::uint32_t>& words) {
    test_support::scratch_directory directory;
    const std::string file = directory.path() + "words.bin";
    write_words(file, words);
    const test_support::program_result result =
        test_support::run_program({objdump, "-D", "-b", "binary", "-m", "mips:isa64r6", "-EL", "-M",
                                   "gpr-names=64,cp0-names=mips64r6", file});
    if (!result.succeeded()) {
        throw std::runtime_error("objdump failed");
    }
    static const std::regex line(R"(^\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+(\S+)\s*(.*)$)");
    std::map<std::uint32_t, std::string> texts;
    std::istringstream lines(result.output);
    std::string text;
    while (std::getline(lines, text)) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            std::string instruction = match[2];
            if (match[3].length() != 0) {
                instruction += " " + match[3].str();
            }
            texts[static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16))] = instruction;
        }
    }
    return texts;
}

// The encodings GNU as gives the instruction texts (one instruction each, any release-6
// instruction with the VZ, MSA and EVA extensions), read back through objdump.
inline std::vector<std::uint32_t> assemble(const std::string& as, const std::string& objdump,
                                           const std::vector<std::string>& instructions) {
    test_support::scratch_directory directory;
    const std::string source = directory.path() + "code.S";
    const std::string object = directory.path() + "code.o";
    {
        std::ofstream out(source);
        out << "\t.set mips64r6\n\t.set virt\n\t.set msa\n\t.set eva\n\t.set hardfloat\n"
               "\t.set noreorder\n\t.set noat\n";
        for (const std::string& instruction : instructions) {
            out << '\t' << instruction << '\n';
        }
    }
    const test_support::program_result assembled = test_support::run_program(
        {as, "-mabi=64", "-EL", "--no-pad-sections", "-o", object, source});
    if (!assembled.succeeded()) {
        throw std::runtime_error("as failed on " + source);
    }
    const test_support::program_result dumped =
        test_support::run_program({objdump, "-d", "-z", object});
    static const std::regex line(R"(^\s*([0-9a-f]+):\s+([0-9a-f]{8})\s.*$)");
    std::vector<std::uint32_t> words;
    std::istringstream lines(dumped.output);
    std::string text;
    while (std::getline(lines, text)) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            words.push_back(static_cast<std::uint32_t>(std::stoul(match[2], nullptr, 16)));
        }
    }
    if (words.size() != instructions.size()) {
        throw std::runtime_error("as gave " + std::to_string(words.size()) + " words for " +
                                 std::to_string(instructions.size()) + " instructions");
    }
    return words;
}

} // namespace dbu_monitor_tools
