#pragma once

// gdb run in batch mode over a program file, asked one command after another: the oracle of the
// tests that compare what a reader makes of a program's debug information with gdb's view.

#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"

namespace test_support {

// gdb's answer to each command, in order: the lines it printed for the command, joined (each
// with its line end when `line_ends` is set). `gdb` is the debugger's path; an answer is empty
// when gdb printed nothing on its standard output (an error goes to its standard error).
inline std::vector<std::string> gdb_batch_answers(const std::string& gdb, const std::string& elf,
                                                  const std::vector<std::string>& commands,
                                                  bool line_ends = false) {
    std::vector<std::string> arguments{gdb,           "-batch", "-nx",        "-ex",
                                       "set width 0", "-ex",    "file " + elf};
    // A marker before each command separates the answers.
    for (const std::string& command : commands)
        arguments.insert(arguments.end(), {"-ex", "echo @@@\\n", "-ex", command});
    const program_result run = run_program(arguments);
    std::vector<std::string> answers;
    for (const std::string& line : output_lines(run.output)) {
        if (line == "@@@")
            answers.emplace_back();
        else if (!answers.empty())
            answers.back() += line_ends ? line + "\n" : line;
    }
    answers.resize(commands.size());
    return answers;
}

} // namespace test_support
