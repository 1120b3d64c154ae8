// The board's register program (a known constant in every GPR, then a loop at registers_loaded)
// debugged through XQ-sim, over the socket TAP (the board program) or over the FTDI probe of the
// stand-in libusb (the board's core inside XQ-sim), with the board options and XQ-sim settings
// a test chooses; and the round trips XQ-sim logs for its host commands.
#pragma once

#include "xq_sim_board_session.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace xq_sim_board {
// Not every test file is given the stand-in libusb: each file's tests look it up when they run.
namespace {

inline const char* fake_libusb_library() {
    return xq_test_file_path("XQ_FAKE_LIBUSB");
}

enum class transport { socket_tap, ftdi };

inline const char* transport_name(transport way) {
    return way == transport::socket_tap ? "socket TAP" : "FTDI stand-in";
}

// What a session is started with: the board's processor accesses held back for pracc_delay
// captures (0: none), every pracc_spike-th one for 2 * pracc_delay + 1 (0: none), every
// pracc_between-th one arriving between a scan's capture and its update (0: none), and XQ-sim's
// EJTAG scans queued or waited for one by one.
struct board_setup {
    transport way = transport::socket_tap;
    unsigned pracc_delay = 0;
    bool queued_scans = true;
    unsigned pracc_spike = 0;
    unsigned pracc_between = 0;
    // DATA writes meet the stores that arrive between a capture and its update.
    bool racing_data = false;
    // XQ-sim polls its cores in its idle steps between host commands.
    bool idle_polling = true;
};

// The setting that turns XQ-sim's idle steps off.
inline const char* const no_idle_polling = "poll-interval=infinite\n";

// The registers program's big-endian ELF and the address of its loop.
struct registers_program {
    std::string elf = program("registers", true);
    std::uint32_t loop = symbols_of(elf).at("registers_loaded").address;

    // What $n holds in the loop.
    static std::uint32_t gpr(std::uint32_t n) { return n * 0x01010101u; }

    // A session on the board the setup describes, with the per-command round-trip lines logged.
    std::unique_ptr<session> start(const board_setup& setup, const std::string& label) const {
        const std::string core =
            "mips32,pracc-delay=" + std::to_string(setup.pracc_delay) +
            (setup.pracc_spike != 0 ? ",pracc-spike=" + std::to_string(setup.pracc_spike) : "") +
            (setup.pracc_between != 0 ? ",pracc-between=" + std::to_string(setup.pracc_between)
                                      : "") +
            (setup.racing_data ? ",racing-data" : "");
        const std::string settings = std::string("ejtag-queued-scans=") +
                                     (setup.queued_scans ? "true" : "false") + "\n" +
                                     (setup.idle_polling ? "" : no_idle_polling);
        std::unique_ptr<session> board;
        if (setup.way == transport::socket_tap) {
            board = std::make_unique<session>(std::vector<std::string>{"--tap", core, "--elf", elf},
                                              label, settings);
        } else {
            board = std::make_unique<session>(
                std::filesystem::path(fake_libusb_library()).parent_path().string(),
                core + ",elf=" + elf, label, settings);
        }
        // The per-command lines are debug lines.
        board->device().WriteSetting(core0, "log level", integer_variant(std::uint32_t{5}),
                                     Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
        return board;
    }

    // Halts the core in the loop (a halt that comes before it runs the program on until it gets
    // there); fails the test after the deadline.
    void halt_in_loop(session& board) const {
        board.halt();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (session::pc_of(board.state()) != loop &&
               std::chrono::steady_clock::now() < deadline) {
            board.resume();
            board.halt();
        }
        ASSERT_EQ(session::pc_of(board.state()), loop);
    }
};

// A test on one transport with the register program; it fails with the reason where a part
// of it is not built.
class registers_program_test : public ::testing::TestWithParam<transport> {
protected:
    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        if (GetParam() == transport::ftdi && fake_libusb_library() == nullptr) {
            GTEST_FAIL() << "the stand-in libusb is not built here";
        }
        program_ = std::make_unique<registers_program>();
    }

    std::unique_ptr<registers_program> program_;
};

inline std::string transport_test_name(const ::testing::TestParamInfo<transport>& info) {
    return info.param == transport::socket_tap ? "SocketTap" : "Ftdi";
}

// The round trips of every host command so far: the running sum of XQ-sim's last per-command
// line ("round trips:N total:SUM") in its verbose log; 0 before the first.
inline std::uint64_t logged_round_trips(Nail::IDevice& device) {
    const std::string log = device.ReadDiagnosticFile(core0, "XQ Verbose Log");
    const std::size_t line = log.rfind("round trips:");
    if (line == std::string::npos) {
        return 0;
    }
    const std::size_t total = log.find("total:", line);
    if (total == std::string::npos) {
        ADD_FAILURE() << "a round-trip line without its total: " << log.substr(line);
        return 0;
    }
    return std::stoull(log.substr(total + 6));
}

} // namespace
} // namespace xq_sim_board
