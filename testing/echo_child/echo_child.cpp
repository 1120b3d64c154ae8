// A child for the tests of child processes. Started normally, it prints what it was started
// with, one item a line: "cwd=", then "arg=" for each argument, "env=" for each environment
// entry and "fd=" for each open descriptor. Backslashes and line feeds in the values are
// written as \\ and \n.
//
// Started as "echo_child --shm ID", it attaches shared memory segment ID, writes
// "from child" at offset 512, prints "attached " and the text at the start of the segment, and
// for each line it then reads from its standard input prints "now " and that text again.

#include "foundation/os/shared_memory.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<int> open_descriptors() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return fds;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = ::atoi(entry->d_name);
        if (fd != ::dirfd(dir)) {
            fds.push_back(fd);
        }
    }
    ::closedir(dir);
    return fds;
}

int echo(int argc, char** argv) {
    char cwd[PATH_MAX] = {};
    std::cout << "cwd=" << escaped(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") << '\n';
    for (int i = 0; i < argc; ++i) {
        std::cout << "arg=" << escaped(argv[i]) << '\n';
    }
    for (char** e = environ; *e != nullptr; ++e) {
        std::cout << "env=" << escaped(*e) << '\n';
    }
    for (const int fd : open_descriptors()) {
        std::cout << "fd=" << fd << '\n';
    }
    return std::cout.flush() ? 0 : 1;
}

int share(const char* id) {
    const ipc::shared segment(::atoi(id));
    char* bytes = static_cast<char*>(segment.address());
    ::strcpy(bytes + 512, "from child");
    std::cout << "attached " << bytes << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << "now " << bytes << std::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--shm") {
            return share(argv[2]);
        }
        return echo(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
