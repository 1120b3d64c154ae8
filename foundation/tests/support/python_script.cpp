/*
 * Passes a script to the interpreter through run_program and turns an unsuccessful result into an
 * exception, so a returned string is always the output of a run that succeeded.
 */
#include "foundation/tests/support/python_script.h"

#include "foundation/tests/support/program_output.h"

#include <stdexcept>

namespace test_support {

std::string run_python(const std::string& script, const std::vector<std::string>& args) {
    // Python gives the script whatever follows it as sys.argv[1] onwards.
    std::vector<std::string> arguments{"/usr/bin/python3", "-c", script};
    arguments.insert(arguments.end(), args.begin(), args.end());
    const program_result result = run_program(arguments);
    if (!result.succeeded()) {
        throw std::runtime_error("python3 failed with status " + std::to_string(result.status));
    }
    return result.output;
}

} // namespace test_support
