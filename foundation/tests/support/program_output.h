#pragma once

// Runs a program to its end and hands back its exit status and what it wrote on standard output,
// for tests that compare with another tool.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test_support {

struct program_result {
    // As waitpid reports it.
    int status = 0;
    std::string output;

    bool succeeded() const;
};

// Starts arguments[0] (a path; no search) with the arguments, with the given environment
// entries or, when environment is null, this program's environment. Throws
// std::runtime_error when the program cannot be started.
program_result run_program(const std::vector<std::string>& arguments,
                           const std::vector<std::string>* environment = nullptr);

// The standard output of /bin/sh -c command; throws std::runtime_error when the shell cannot be
// started or fails.
std::string shell_output(const std::string& command);

// The lines of a text, without their line ends; a last line without one counts too.
std::vector<std::string> output_lines(const std::string& text);

// The defined symbols an nm command lists ("address kind name" lines), by name; lines without an
// address (undefined symbols) are left out.
std::map<std::string, std::uint64_t> nm_addresses(const std::string& nm_command);

} // namespace test_support
