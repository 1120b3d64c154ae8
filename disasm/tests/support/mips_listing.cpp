#include "disasm/tests/support/mips_listing.h"

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace disasm_test {
namespace {

struct tools {
    const char* as;
    const char* ld;
    const char* objdump;
    std::vector<std::string> asOptions;
    std::vector<std::string> ldOptions;
};

tools ToolsOf(mips_toolchain toolchain) {
    switch (toolchain) {
    case mips_toolchain::mips32r2:
        return {"/usr/bin/mips-linux-gnu-as", "/usr/bin/mips-linux-gnu-ld",
                "/usr/bin/mips-linux-gnu-objdump", {"-mips32r2"}, {}};
    case mips_toolchain::mips64r2:
        return {"/usr/bin/mips-linux-gnu-as",
                "/usr/bin/mips-linux-gnu-ld",
                "/usr/bin/mips-linux-gnu-objdump",
                {"-march=mips64r2", "-mabi=64"},
                {"-m", "elf64btsmip"}};
    case mips_toolchain::mips32r6:
        return {"/usr/bin/mipsisa32r6-linux-gnu-as", "/usr/bin/mipsisa32r6-linux-gnu-ld",
                "/usr/bin/mipsisa32r6-linux-gnu-objdump", {}, {}};
    case mips_toolchain::mips64r6:
        return {"/usr/bin/mipsisa64r6-linux-gnuabi64-as",
                "/usr/bin/mipsisa64r6-linux-gnuabi64-ld",
                "/usr/bin/mipsisa64r6-linux-gnuabi64-objdump",
                {},
                {}};
    }
    throw std::runtime_error("no such MIPS toolchain");
}

void Run(const std::vector<std::string>& arguments) {
    const test_support::program_result result = test_support::run_program(arguments);
    if (!result.succeeded())
        throw std::runtime_error(arguments[0] + " failed: " + result.output);
}

} // namespace

std::vector<listed_instruction> AssembleAndList(mips_toolchain toolchain,
                                                const std::vector<std::string>& asOptions,
                                                const std::string& source, std::uint64_t base) {
    const tools t = ToolsOf(toolchain);
    test_support::scratch_directory scratch;
    const std::string sourceFile = scratch.path() + "code.s";
    const std::string objectFile = scratch.path() + "code.o";
    const std::string programFile = scratch.path() + "code.elf";
    {
        std::ofstream out(sourceFile);
        out << "\t.set noreorder\n\t.set nomacro\n\t.text\n\t.globl start\nstart:\n"
            << source << "\n\t.globl finish\nfinish:\n";
    }
    std::vector<std::string> as = {t.as, "-EB"};
    as.insert(as.end(), t.asOptions.begin(), t.asOptions.end());
    as.insert(as.end(), asOptions.begin(), asOptions.end());
    as.insert(as.end(), {"-o", objectFile, sourceFile});
    Run(as);
    char text[40];
    std::snprintf(text, sizeof text, "-Ttext=0x%llx", static_cast<unsigned long long>(base));
    std::vector<std::string> ld = {t.ld, "-EB"};
    ld.insert(ld.end(), t.ldOptions.begin(), t.ldOptions.end());
    ld.insert(ld.end(), {text, "-e", "start", "-o", programFile, objectFile});
    Run(ld);
    const test_support::program_result listing =
        test_support::run_program({t.objdump, "-d", "-z", "-M", "gpr-names=32", programFile});
    if (!listing.succeeded())
        throw std::runtime_error("objdump failed: " + listing.output);

    std::vector<listed_instruction> lines;
    for (const std::string& line : test_support::output_lines(listing.output)) {
        // The linker's padding follows the label after the code.
        if (line.find(" <finish>:") != std::string::npos)
            break;
        // "80001000:\t1085ffff \tbeq\ta0,a1,80001000 <start>"
        unsigned long long address = 0;
        unsigned word = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), " %llx:\t%x%n", &address, &word, &used) != 2 ||
            line.compare(used, 2, " \t") != 0)
            continue;
        listed_instruction l;
        l.address = address;
        l.word = word;
        const std::string rest = line.substr(used + 2);
        const auto tab = rest.find('\t');
        l.mnemonic = rest.substr(0, tab);
        if (tab != std::string::npos)
            l.operands = rest.substr(tab + 1);
        const auto symbol = l.operands.find(" <");
        if (symbol != std::string::npos) {
            const auto start = l.operands.rfind(',', symbol);
            const std::string digits =
                l.operands.substr(start == std::string::npos ? 0 : start + 1,
                                  symbol - (start == std::string::npos ? 0 : start + 1));
            l.target = std::stoull(digits, nullptr, 16);
            l.hasTarget = true;
        }
        lines.push_back(l);
    }
    return lines;
}

} // namespace disasm_test
