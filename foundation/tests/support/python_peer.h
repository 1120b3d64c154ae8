#pragma once

// A peer written in Python, run as a child process (/usr/bin/python3). Its standard output
// comes back to the test line by line or all at once.

#include <cstdio>
#include <string>
#include <vector>

namespace xq_test {

class python_peer {
public:
    python_peer(const std::string& script, const std::vector<std::string>& arguments);
    python_peer(const python_peer&) = delete;
    python_peer& operator=(const python_peer&) = delete;
    ~python_peer();

    // The next line of output without its newline; empty at the end.
    std::string read_line();
    // Waits for the peer to end; the rest of its output.
    std::string finish();
    // The exit status of the finished peer.
    int status() const { return status_; }

private:
    std::string script_path_;
    std::FILE* output_ = nullptr;
    int status_ = -1;
};

} // namespace xq_test
