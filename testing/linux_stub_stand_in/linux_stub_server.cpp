// The stub stand-in as a program, for the script tests: serves on loopback ports of the system's
// choice and prints "port <handshake port>" once it listens; memory is the loadable image of the
// ELF program given, files go below the scratch directory given, and every request it receives
// and every reply it sends is written to the log file as one line: "< " or "> " and the packet's
// bytes in hexadecimal. It ends when its standard input closes.
//
//   linux_stub_server <program> <scratch directory> <log file>

#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: linux_stub_server <program> <scratch directory> <log file>\n";
        return 2;
    }
    std::ofstream log(argv[3], std::ios::trunc);
    std::mutex logMutex;
    xq_test::linux_stub_stand_in stub;
    stub.LoadElf(argv[1]);
    stub.SetScratchDirectory(argv[2]);
    const auto logger = [&](const char* direction) {
        return [&log, &logMutex, direction](const xq_test::linux_stub_engine::Bytes& packet) {
            static const char digits[] = "0123456789abcdef";
            std::string line = direction;
            for (std::uint8_t byte : packet) {
                line.push_back(digits[byte >> 4]);
                line.push_back(digits[byte & 15]);
            }
            std::lock_guard<std::mutex> lock(logMutex);
            log << line << std::endl;
        };
    };
    stub.onRequest = logger("< ");
    stub.onReply = logger("> ");
    std::cout << "port " << stub.HandshakePort() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    stub.Stop();
    return 0;
}
