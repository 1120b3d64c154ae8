/*
 * Writes the given script to a temporary file, starts the Python interpreter on it through a shell
 * pipe and reads what it prints. The constructor leaves an open stream that read_line and finish
 * share. finish closes that stream and collects the exit status, so read_line must not be called
 * after it. The destructor waits for a peer that was not finished, then deletes the script.
 */
#include "python_peer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace xq_test {

namespace {

// A single quote cannot appear inside single quotes, so each one closes the text, adds an escaped
// quote and opens it again: a'b becomes 'a'\''b'.
std::string shell_quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    return result + "'";
}

} // namespace

python_peer::python_peer(const std::string& script, const std::vector<std::string>& arguments) {
    char name[] = "/tmp/xq-peer-XXXXXX.py";
    const int fd = ::mkstemps(name, 3);
    if (fd < 0) {
        throw std::runtime_error("mkstemps failed");
    }
    script_path_ = name;
    const bool written =
        ::write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    ::close(fd);
    if (!written) {
        ::unlink(name);
        throw std::runtime_error("could not write the peer script");
    }
    // With exec the interpreter replaces the shell, so pclose reports Python's own status; -u
    // makes each line arrive as it is printed.
    std::string command = "exec /usr/bin/python3 -u " + shell_quoted(script_path_);
    for (const auto& a : arguments) {
        command += " " + shell_quoted(a);
    }
    output_ = ::popen(command.c_str(), "re");
    if (output_ == nullptr) {
        ::unlink(name);
        throw std::runtime_error("could not start python3");
    }
}

python_peer::~python_peer() {
    if (output_ != nullptr) {
        ::pclose(output_);
    }
    ::unlink(script_path_.c_str());
}

std::string python_peer::read_line() {
    std::string line;
    int c;
    while ((c = std::fgetc(output_)) != EOF && c != '\n') {
        line += static_cast<char>(c);
    }
    return line;
}

std::string python_peer::finish() {
    std::string rest;
    int c;
    while ((c = std::fgetc(output_)) != EOF) {
        rest += static_cast<char>(c);
    }
    const int status = ::pclose(output_);
    // Null tells the destructor that the stream is already closed.
    output_ = nullptr;
    // A peer ended by a signal has no exit code and reads as -1.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return rest;
}

} // namespace xq_test
