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
//   start-failed-after <ms>  a program it starts is reported not started that many
//                            milliseconds after the reply
//   report-thread <number>   reports at once that a thread of that number (TC 0) appeared,
//                            named "early", as it reports a program it started
// It ends when its standard input closes.
//
//   linux_stub_server <program> <scratch directory> <log file>

#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    using Engine = xq_test::linux_stub_engine;
    stub.onRequest = logger("< ");
    const auto logReply = logger("> ");
    // A start reported late: the delay, 0 for none, and the threads that send the reports.
    std::atomic<int> failAfter{0};
    std::mutex lateMutex;
    std::vector<std::thread> late;
    stub.onReply = [&](const Engine::Bytes& packet) {
        logReply(packet);
        const int delay = failAfter;
        if (delay == 0 || packet.size() < Engine::kHeader || packet[0] != 110 || packet[6] != 0 ||
            packet[7] != 0) {
            return;
        }
        const Engine::Bytes report =
            Engine::Unsolicited(249,
                                static_cast<std::uint32_t>(packet[8] << 24 | packet[9] << 16 |
                                                           packet[10] << 8 | packet[11]),
                                static_cast<std::uint32_t>(packet[12] << 24 | packet[13] << 16 |
                                                           packet[14] << 8 | packet[15]),
                                0x0300, {});
        std::lock_guard<std::mutex> lock(lateMutex);
        late.emplace_back([&stub, &logReply, report, delay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            logReply(report);
            stub.SendToPeer(report);
        });
    };
    std::cout << "port " << stub.HandshakePort() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("refuse ", 0) == 0) {
            stub.RefuseCommand(static_cast<std::uint8_t>(std::stoul(line.substr(7))));
        } else if (line == "start-reported") {
            stub.startReport = Engine::kReportStarted;
        } else if (line == "start-failed") {
            stub.startReport = Engine::kReportNotStarted;
        } else if (line == "start-unreported") {
            stub.startReport = Engine::kReportNothing;
        } else if (line.rfind("start-failed-after ", 0) == 0) {
            stub.startReport = Engine::kReportNothing;
            failAfter = std::stoi(line.substr(19));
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
    {
        std::lock_guard<std::mutex> lock(lateMutex);
        for (std::thread& thread : late) {
            thread.join();
        }
    }
    stub.Stop();
    return 0;
}
