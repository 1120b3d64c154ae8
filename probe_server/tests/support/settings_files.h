#pragma once

// Small helpers for the tests of the settings code: real files in a scratch directory (the
// directory and the environment variables of a test come from foundation/tests/support), the
// working directory changed for a scope, standard error captured from std::cerr, a
// command-line section made of arguments, and Python's answer to a question.

#include "foundation/settings/command_line_section.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace settings_test {

// The path of name inside the scratch directory; for an empty name the directory itself,
// without a trailing "/".
inline std::string path_in(const test_support::scratch_directory& dir,
                           const std::string& name = std::string()) {
    const std::string& root = dir.path();
    return name.empty() ? root.substr(0, root.size() - 1) : root + name;
}

// Writes the file inside the scratch directory, creating the directories above it; returns
// its path.
inline std::string write_file(const test_support::scratch_directory& dir, const std::string& name,
                              const std::string& text) {
    const std::string file = path_in(dir, name);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + file);
    }
    return file;
}

// Runs in another working directory until the end of the scope.
class scoped_working_directory {
public:
    explicit scoped_working_directory(const std::string& directory)
        : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~scoped_working_directory() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    scoped_working_directory(const scoped_working_directory&) = delete;
    scoped_working_directory& operator=(const scoped_working_directory&) = delete;

private:
    std::filesystem::path old_;
};

// What the code writes to std::cerr while the object lives.
class captured_cerr {
public:
    captured_cerr() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~captured_cerr() { std::cerr.rdbuf(old_); }
    captured_cerr(const captured_cerr&) = delete;
    captured_cerr& operator=(const captured_cerr&) = delete;

    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

inline zel::persistence::isection command_line(const std::vector<std::string>& arguments) {
    return zel::persistence::parse_command_line(arguments);
}

// Runs /usr/bin/python3 -c script with the arguments and returns what it printed.
inline std::string run_python(const std::string& script,
                              const std::vector<std::string>& arguments = {}) {
    // Every word goes to the shell in single quotes, which it must not hold itself.
    std::vector<std::string> words{script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::string command = "/usr/bin/python3 -c";
    for (const auto& word : words) {
        if (word.find('\'') != std::string::npos) {
            throw std::invalid_argument("a single quote in a python argument");
        }
        command += " '" + word + "'";
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot start python3");
    }
    std::string output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    if (::pclose(pipe) != 0) {
        throw std::runtime_error("python3 failed: " + script);
    }
    return output;
}

} // namespace settings_test
