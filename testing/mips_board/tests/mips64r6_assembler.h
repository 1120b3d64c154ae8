#pragma once

// MIPS64 release 6 code for tests, assembled and linked at test time by the GNU binutils the
// build found (XQ_MIPS64_AS, XQ_MIPS64_LD, XQ_MIPS64_OBJCOPY).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace xq_testing::mips64 {

// Runs a shell command; empty when it succeeded, else what went wrong with its output.
inline std::string run_command(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return "cannot run " + command;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = ::pclose(pipe);
    if (status != 0)
        output = "failed (" + std::to_string(status) + "): " + command + "\n" + output;
    else
        output.clear();
    return output;
}

// Assembles and links source at `base`; the raw .text bytes.
inline std::vector<std::uint8_t> assemble(const std::string& source, bool big_endian,
                                          std::uint64_t base) {
    char dir_template[] = "/tmp/mips64r6_code.XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (dir == nullptr) {
        ADD_FAILURE() << "no temporary directory";
        return {};
    }
    const std::string d = dir;
    {
        std::ofstream out(d + "/code.s");
        out << ".set noreorder\n.set noat\n.text\n" << source << "\n";
    }
    const std::string order = big_endian ? "-EB" : "-EL";
    std::ostringstream base_text;
    base_text << "0x" << std::hex << base;
    std::string error = run_command(std::string(XQ_MIPS64_AS) + " " + order + " -mips64r6 -o " + d +
                                    "/code.o " + d + "/code.s");
    if (error.empty()) {
        error = run_command(std::string(XQ_MIPS64_LD) + " " + order + " -e 0 -Ttext=" +
                            base_text.str() + " -o " + d + "/code.elf " + d + "/code.o");
    }
    if (error.empty()) {
        error = run_command(std::string(XQ_MIPS64_OBJCOPY) + " -O binary -j .text " + d +
                            "/code.elf " + d + "/code.bin");
    }
    std::vector<std::uint8_t> bytes;
    if (error.empty()) {
        std::ifstream in(d + "/code.bin", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        ADD_FAILURE() << error;
    }
    run_command("rm -rf " + d);
    return bytes;
}

} // namespace xq_testing::mips64
