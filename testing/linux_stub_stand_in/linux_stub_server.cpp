// The stub stand-in as a program, for the script tests: serves on loopback ports of the system's
// choice and prints "port <handshake port>" once it listens; memory is the loadable image of the
// ELF program given, files go below the scratch directory given, and every request it receives
// and every reply it sends is written to the log file as one line: "< " or "> " and the packet's
// bytes in hexadecimal. Lines on its standard input change what it does next, each answered by
// the line "ok" once it holds:
//   refuse <command code>    every later request of the command is refused
//   start-reported           a program it starts is reported started (the default)
//   start-failed             a program it starts is reported not started
//   start-unreported         a program it starts is not reported at all
//   report-thread <number>   reports at once that a thread of that number (TC 0) appeared,
//                            named "early", as it reports a program it started
// It ends when its standard input closes.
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
    using Engine = xq_test::linux_stub_engine;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("refuse ", 0) == 0) {
            stub.RefuseCommand(static_cast<std::uint8_t>(std::stoul(line.substr(7))));
        } else if (line == "start-reported") {
            stub.startReport = Engine::kReportStarted;
        } else if (line == "start-failed") {
            stub.startReport = Engine::kReportNotStarted;
        } else if (line == "start-unreported") {
            stub.startReport = Engine::kReportNothing;
        } else if (line.rfind("report-thread ", 0) == 0) {
            const auto number = static_cast<std::uint32_t>(std::stoul(line.substr(14)));
            Engine::Bytes payload;
            for (std::uint32_t word : {number, 1u}) {
                for (int i = 0; i < 4; ++i) {
                    payload.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
                }
            }
            for (char c : std::string("early")) {
                payload.push_back(static_cast<std::uint8_t>(c));
            }
            payload.push_back(0);
            const Engine::Bytes packet = Engine::Unsolicited(249, 0, number, 0, payload);
            stub.onReply(packet);
            stub.SendToPeer(packet);
        } else {
            std::cerr << "linux_stub_server: unknown command '" << line << "'\n";
            continue;
        }
        std::cout << "ok" << std::endl;
    }
    stub.Stop();
    return 0;
}
