#pragma once

// Runs Debian's MIPS cross binutils and qemu user mode for the instruction-buffer tests:
// assemble a text into words, disassemble words, link words into a static program and run it.
// Every tool is started directly (no shell), with its files in a scratch directory.

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace mips_code_test {

inline bool tool_present(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Runs a tool and returns its standard output; throws with the command line on failure.
inline std::string run_tool(const std::vector<std::string>& arguments) {
    const auto result = test_support::run_program(arguments);
    if (!result.succeeded()) {
        std::string line;
        for (const auto& a : arguments) {
            line += a + " ";
        }
        throw std::runtime_error("failed: " + line + "\n" + result.output);
    }
    return result.output;
}

// Big-endian 32-bit words of a byte string (a microMIPS/nanoMIPS instruction stored
// big-endian reads back with its first halfword in bits 31..16).
inline std::vector<std::uint32_t> big_endian_words(const std::string& bytes) {
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t w = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            w = (w << 8) | static_cast<unsigned char>(bytes[i + k]);
        }
        words.push_back(w);
    }
    return words;
}

inline std::string big_endian_bytes(const std::vector<std::uint32_t>& words) {
    std::string bytes;
    for (auto w : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>((w >> shift) & 0xFFu));
        }
    }
    return bytes;
}

// The .text of `source` assembled by `as_path` (a big-endian assembler) with the options. With
// link, the object is linked at address 0 first, so that branches the assembler leaves to the
// linker (microMIPS) are resolved.
inline std::vector<std::uint32_t> assemble(const std::string& as_path,
                                           const std::vector<std::string>& options,
                                           const std::string& source, bool link = false) {
    test_support::scratch_directory dir;
    const std::string s = dir.path() + "code.s";
    const std::string o = dir.path() + "code.o";
    const std::string bin = dir.path() + "code.bin";
    write_file(s, source);
    std::vector<std::string> args{as_path};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", o, s});
    run_tool(args);
    const std::string prefix = as_path.substr(0, as_path.size() - 2);
    std::string image = o;
    if (link) {
        image = dir.path() + "code.elf";
        run_tool({prefix + "ld", "-Ttext=0", "-e", "0", "-o", image, o});
    }
    run_tool({prefix + "objcopy", "-O", "binary", "-j", ".text", image, bin});
    return big_endian_words(test_support::file_contents(bin));
}

// objdump's disassembly of the words as raw big-endian code, one "mnemonic operands" text per
// instruction (numeric register names).
inline std::vector<std::string> disassemble(const std::vector<std::uint32_t>& words,
                                            const std::string& machine,
                                            const std::vector<std::string>& options) {
    test_support::scratch_directory dir;
    const std::string bin = dir.path() + "code.bin";
    write_file(bin, big_endian_bytes(words));
    std::vector<std::string> args{
        "/usr/bin/mips-linux-gnu-objdump",    "-D", "-b", "binary", "-EB", "-m", machine, "-M",
        "gpr-names=numeric,cp0-names=numeric"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(bin);
    const std::string text = run_tool(args);
    // Instruction lines: "   0:\t3c021234 \tlui\t$2,0x1234"
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto colon = line.find(":\t");
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon) {
            continue;
        }
        const auto tab = line.find('\t', colon + 2);
        if (tab == std::string::npos) {
            continue;
        }
        std::string instruction = line.substr(tab + 1);
        for (auto& c : instruction) {
            if (c == '\t') {
                c = ' ';
            }
        }
        while (!instruction.empty() && instruction.back() == ' ') {
            instruction.pop_back();
        }
        lines.push_back(instruction);
    }
    return lines;
}

// Links an assembler text into a static program and runs it under qemu; returns what it wrote
// on standard output. `as_options`/`ld_options` choose the ABI; cpu may be empty.
inline std::string run_program(const std::string& prefix, const std::string& qemu,
                               const std::vector<std::string>& as_options,
                               const std::vector<std::string>& ld_options, const std::string& cpu,
                               const std::string& source) {
    test_support::scratch_directory dir;
    const std::string s = dir.path() + "program.s";
    const std::string o = dir.path() + "program.o";
    const std::string exe = dir.path() + "program";
    write_file(s, source);
    std::vector<std::string> as_args{prefix + "as"};
    as_args.insert(as_args.end(), as_options.begin(), as_options.end());
    as_args.insert(as_args.end(), {"-o", o, s});
    run_tool(as_args);
    std::vector<std::string> ld_args{prefix + "ld", "-static", "-e", "__start"};
    ld_args.insert(ld_args.end(), ld_options.begin(), ld_options.end());
    ld_args.insert(ld_args.end(), {"-o", exe, o});
    run_tool(ld_args);
    std::vector<std::string> run_args{qemu};
    if (!cpu.empty()) {
        run_args.insert(run_args.end(), {"-cpu", cpu});
    }
    run_args.push_back(exe);
    return run_tool(run_args);
}

inline std::string words_directives(const std::vector<std::uint32_t>& words) {
    std::string text;
    char line[32];
    for (auto w : words) {
        std::snprintf(line, sizeof line, "  .word 0x%08x\n", static_cast<unsigned>(w));
        text += line;
    }
    return text;
}

// One instruction line of qemu's in-asm log: its address and its text (mnemonic and operands).
struct qemu_logged_line {
    std::uint32_t address;
    std::string text;
    int block; // the translation block of the line, 0 for the first one logged
};

// The text of a log line after its address: "  206c 1030      MFC0 v1, CP12, 0x2" gives
// "MFC0 v1, CP12, 0x2". The halfwords, groups of four lower-case hexadecimal digits each followed
// by a blank, are skipped (48-bit lines have one blank only before the text); a MIPS32 line has
// none ("  bc1f\t0x4000dc").
inline std::string qemu_line_text(const std::string& rest) {
    std::size_t at = rest.find_first_not_of(' ');
    const auto hex_group = [&rest](std::size_t p) {
        return p + 4 < rest.size() + 1 && rest.find_first_not_of("0123456789abcdef", p) >= p + 4 &&
               (p + 4 == rest.size() || rest[p + 4] == ' ');
    };
    while (at != std::string::npos && hex_group(at)) {
        at = rest.find_first_not_of(' ', at + 4);
    }
    if (at == std::string::npos) {
        return "";
    }
    std::string text = rest.substr(at);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Every instruction line qemu logs when it runs a program built from `source` (whose entry is
// __start, linked at `address`) on `cpu` with in-asm logging, in log order: a straight-line block
// lists each of its instructions. A line qemu could not decode has an empty text. The program may
// well fault after the lines are written; its exit status does not count. With a time limit
// (seconds) a program that runs into a loop is killed then: qemu has written its log by then.
// With single_step every instruction is a block of its own, so the line after an instruction's
// is the one the core ran next.
inline std::vector<qemu_logged_line>
qemu_logged_instructions(const std::string& prefix, const std::string& qemu, const std::string& cpu,
                         const std::string& source, std::uint32_t address, unsigned time_limit = 0,
                         bool single_step = false) {
    test_support::scratch_directory dir;
    const std::string s = dir.path() + "one.s";
    const std::string o = dir.path() + "one.o";
    const std::string exe = dir.path() + "one";
    const std::string log = dir.path() + "one.log";
    char text_address[16];
    std::snprintf(text_address, sizeof text_address, "0x%x", static_cast<unsigned>(address));
    write_file(s, source);
    run_tool({prefix + "as", "-o", o, s});
    run_tool({prefix + "ld", "-static", "-e", "__start", std::string("-Ttext=") + text_address,
              "-o", exe, o});
    std::vector<std::string> run{qemu, "-cpu", cpu, "-d", "in_asm", "-D", log, exe};
    if (single_step) {
        run.insert(run.begin() + 1, "-singlestep");
    }
    if (time_limit != 0) {
        run.insert(run.begin(), {"/usr/bin/timeout", "-s", "KILL", std::to_string(time_limit)});
    }
    test_support::run_program(run);
    const std::string text = test_support::file_contents(log);
    std::vector<qemu_logged_line> lines;
    int block = -1;
    for (const std::string& line : test_support::output_lines(text)) {
        if (line.compare(0, 3, "IN:") == 0) {
            ++block;
        }
        // "0x00500000:" and the rest
        if (line.size() < 11 || line.compare(0, 2, "0x") != 0 || line[10] != ':' ||
            line.find_first_not_of("0123456789abcdef", 2) != 10) {
            continue;
        }
        lines.push_back({static_cast<std::uint32_t>(std::stoul(line.substr(2, 8), nullptr, 16)),
                         qemu_line_text(line.substr(11)), block < 0 ? 0 : block});
    }
    return lines;
}

// The text qemu logs for the instruction at `address` (see qemu_logged_instructions), empty when
// qemu logged none.
inline std::string qemu_logged_instruction(const std::string& prefix, const std::string& qemu,
                                           const std::string& cpu, const std::string& source,
                                           std::uint32_t address) {
    for (const auto& line : qemu_logged_instructions(prefix, qemu, cpu, source, address)) {
        if (line.address == address) {
            return line.text;
        }
    }
    return "";
}

} // namespace mips_code_test
