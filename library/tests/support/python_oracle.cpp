#include "library/tests/support/python_oracle.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"

namespace library_test {

namespace {

// Paths and answers cross as hexadecimal, so any byte survives the trip; "-" is the empty text.
std::string Hex(const std::string& text) {
    return text.empty() ? "-" : HexBytes(text);
}

std::string Unhex(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
}

const char kScript[] = R"PY(
import ntpath, posixpath, sys
def text(h):
    return '' if h == '-' else bytes.fromhex(h).decode('latin-1')
ops = {
    'posix.norm': lambda a, b: posixpath.normpath(a),
    'nt.norm': lambda a, b: ntpath.normpath(a),
    'posix.join': lambda a, b: posixpath.normpath(posixpath.join(a, b)),
    'nt.join': lambda a, b: ntpath.normpath(ntpath.join(a, b)),
    'posix.rel': lambda a, b: posixpath.relpath(a, b),
    'nt.rel': lambda a, b: ntpath.relpath(a, b),
    'nt.same': lambda a, b: '1' if ntpath.normcase(ntpath.normpath(a)) ==
                                   ntpath.normcase(ntpath.normpath(b)) else '0',
}
for line in open(sys.argv[1]).read().splitlines():
    op, a, b = line.split(' ')
    answer = ops[op](text(a), text(b)).encode('latin-1').hex()
    print(answer or '-')
)PY";

} // namespace

std::string HexBytes(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

std::vector<std::string> AskPython(const std::vector<PathQuestion>& questions) {
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "questions";
    {
        std::ofstream out(file);
        for (const PathQuestion& q : questions) {
            out << q.operation << " " << Hex(q.a) << " " << Hex(q.b) << "\n";
        }
    }
    std::istringstream lines(test_support::run_python(kScript, {file}));
    std::vector<std::string> answers;
    for (std::string line; std::getline(lines, line);) {
        answers.push_back(line == "-" ? std::string() : Unhex(line));
    }
    if (answers.size() != questions.size()) {
        throw std::runtime_error("python answered " + std::to_string(answers.size()) + " of " +
                                 std::to_string(questions.size()) + " path questions");
    }
    return answers;
}

} // namespace library_test
