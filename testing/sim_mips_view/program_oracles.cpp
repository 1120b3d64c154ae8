#include "testing/sim_mips_view/program_oracles.h"

#include "foundation/tests/support/program_output.h"
#include "foundation/text/strings.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace xq_testing {

namespace {

// The fields of a line between separator characters, without their surrounding blanks.
std::vector<std::string> fields_of(const std::string& text, const char* separators) {
    std::vector<std::string> fields = zel::tokenize(text, separators);
    for (std::string& field : fields) {
        zel::trim_left_whitespace(field);
        zel::trim_right_whitespace(field);
    }
    return fields;
}

unsigned gpr_number(const std::string& text) {
    if (text.size() < 2 || text[0] != '$') {
        throw std::runtime_error("not a general register: " + text);
    }
    const unsigned n = static_cast<unsigned>(std::stoul(text.substr(1)));
    if (n >= 32) {
        throw std::runtime_error("not a general register: " + text);
    }
    return n;
}

std::string tool_output(const std::vector<std::string>& arguments) {
    const test_support::program_result listed = test_support::run_program(arguments);
    if (!listed.succeeded()) {
        throw std::runtime_error(arguments[0] + " failed on " + arguments.back());
    }
    return listed.output;
}

} // namespace

std::map<std::string, std::uint32_t> symbols_of(const std::string& objdump,
                                                const std::string& elf) {
    std::map<std::string, std::uint32_t> symbols;
    std::istringstream lines(tool_output({objdump, "-t", elf}));
    // "004000f0 l     F .text\t0000002c steps_mix"
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.find(' ');
        const std::size_t last = line.find_last_of(" \t");
        if (blank != 8 || last == std::string::npos || last + 1 >= line.size() ||
            line.find_first_not_of("0123456789abcdef") != 8) {
            continue;
        }
        symbols[line.substr(last + 1)] =
            static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
    }
    return symbols;
}

loaded_constants constants_loaded(const std::string& objdump, const std::string& elf,
                                  const std::string& from, const std::string& to) {
    loaded_constants state;
    bool inside = false;
    std::istringstream lines(tool_output({objdump, "-d", "-M", "reg-names=numeric", elf}));
    for (std::string line; std::getline(lines, line);) {
        // Labels read "80001000 <_start>:".
        if (line.find(" <" + from + ">:") != std::string::npos) {
            inside = true;
            continue;
        }
        if (line.find(" <" + to + ">:") != std::string::npos) {
            if (!inside) {
                break;
            }
            return state;
        }
        const std::vector<std::string> fields = fields_of(line, "\t");
        if (!inside || fields.size() < 3 || fields[0].empty() || fields[0].back() != ':') {
            continue;
        }
        const std::string& mnemonic = fields[2];
        const std::vector<std::string> operands =
            fields.size() > 3 ? fields_of(fields[3], ",") : std::vector<std::string>();
        if (mnemonic == "lui" && operands.size() == 2) {
            state.gpr[gpr_number(operands[0])] =
                static_cast<std::uint32_t>(std::stoul(operands[1], nullptr, 0) << 16);
        } else if (mnemonic == "ori" && operands.size() == 3) {
            state.gpr[gpr_number(operands[0])] =
                state.gpr[gpr_number(operands[1])] |
                static_cast<std::uint32_t>(std::stoul(operands[2], nullptr, 0));
        } else if (mnemonic == "mthi" && operands.size() == 1) {
            state.hi = state.gpr[gpr_number(operands[0])];
        } else if (mnemonic == "mtlo" && operands.size() == 1) {
            state.lo = state.gpr[gpr_number(operands[0])];
        } else {
            throw std::runtime_error("not a constant load: " + line);
        }
        state.gpr[0] = 0;
    }
    throw std::runtime_error("objdump shows no code from <" + from + "> to <" + to + "> in " + elf);
}

std::vector<std::uint32_t> qemu_step_pcs(const std::string& qemu, const std::string& program,
                                         std::uint32_t start, std::size_t count) {
    // hflags bits 11 to 13: the instruction runs in a branch delay slot.
    constexpr std::uint32_t delay_slot_flags = 0x3800;
    static unsigned serial = 0;
    const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                      ("sim_mips_view_qemu_" + std::to_string(::getpid()) + "_" +
                                       std::to_string(serial++) + ".log");
    const test_support::program_result ran = test_support::run_program(
        {qemu, "-singlestep", "-d", "nochain,cpu", "-D", log.string(), program});
    if (!ran.succeeded()) {
        std::filesystem::remove(log);
        throw std::runtime_error("qemu failed on " + program + ": " + ran.output);
    }
    std::vector<std::uint32_t> pcs;
    std::ifstream lines(log);
    bool started = false;
    for (std::string line; pcs.size() < count && std::getline(lines, line);) {
        // "pc=0x00400160 HI=0x00000000 LO=0x00000000 ds 00a2 00000000 0"
        if (line.rfind("pc=0x", 0) != 0) {
            continue;
        }
        const auto pc = static_cast<std::uint32_t>(std::stoull(line.substr(5, 8), nullptr, 16));
        const std::size_t flags_at = line.find(" ds ");
        if (flags_at == std::string::npos) {
            throw std::runtime_error("no flags in qemu's line: " + line);
        }
        const auto flags =
            static_cast<std::uint32_t>(std::stoul(line.substr(flags_at + 4), nullptr, 16));
        started = started || pc == start;
        if (started && (flags & delay_slot_flags) == 0) {
            pcs.push_back(pc);
        }
    }
    std::filesystem::remove(log);
    return pcs;
}

} // namespace xq_testing
