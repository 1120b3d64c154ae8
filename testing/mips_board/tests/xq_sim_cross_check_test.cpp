// Random register and memory work through XQ-sim on five boards running the register program:
// with XQ-sim's EJTAG scans queued, with them waited for one by one, and queued on a board whose
// processor accesses reach the probe late (so that the queued scans keep finding accesses not
// there yet), always, longer now and then, or between a scan's capture and its update. Every
// operation must give the same result on all five, and at the end the registers and the memory
// worked on must be the same. The sequence of 40 operations comes from a fixed seed, printed by
// every run and with every failure; XQ_CROSS_CHECK_SEED=<number> runs the sequence of another
// seed, and XQ_CROSS_CHECK_OPERATIONS=<count> a longer one (a soak, by hand; never a shorter one).

#include "xq_sim_registers_program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

using namespace xq_sim_board;

constexpr unsigned operations = 40;
// The memory worked on: 16 KiB of the scratch area.
constexpr std::uint32_t area_words = 4096;
constexpr std::uint32_t most_words_per_transfer = 300;

// HI and LO, and every GPR but $zero, may be written; $zero too may be read.
std::vector<std::uint32_t> register_ids() {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t r = 0; r < 32; ++r) {
        ids.push_back(r);
    }
    ids.insert(ids.end(), {reg_hi, reg_lo});
    return ids;
}

std::uint64_t chosen_seed() {
    std::uint64_t seed = 20240611;
    if (const char* given = std::getenv("XQ_CROSS_CHECK_SEED")) {
        seed = std::strtoull(given, nullptr, 0);
    }
    std::cout << "XQ_CROSS_CHECK_SEED=" << seed << "\n";
    return seed;
}

unsigned chosen_operations() {
    if (const char* given = std::getenv("XQ_CROSS_CHECK_OPERATIONS")) {
        return std::max(operations, static_cast<unsigned>(std::strtoul(given, nullptr, 0)));
    }
    return operations;
}

// The boards one test works on alike, and how their outcomes are compared.
class board_set {
protected:
    std::uint32_t below(std::uint32_t bound) {
        return static_cast<std::uint32_t>(random_() % bound);
    }

    // Runs the same work on every board and expects the same outcome (a text) from each.
    void on_every_board(const std::string& what, const std::function<std::string(session&)>& work) {
        std::vector<std::string> outcomes;
        for (std::size_t i = 0; i < sessions_.size(); ++i) {
            try {
                outcomes.push_back(work(*sessions_[i]));
            } catch (const std::exception& e) {
                throw std::runtime_error(what + " on the " + labels_[i] + " board: " + e.what());
            }
        }
        for (std::size_t i = 1; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i], outcomes[0]) << what << " on the " << labels_[i] << " board";
        }
    }

    template <typename T>
    static std::string text_of(const std::vector<T>& values) {
        std::ostringstream out;
        out << std::hex;
        for (const T& value : values) {
            out << value << ' ';
        }
        return out.str();
    }

    std::vector<std::string> labels_;
    std::vector<std::unique_ptr<session>> sessions_;
    std::mt19937_64 random_;
};

class XqSimCrossCheckTest : public registers_program_test, protected board_set {
protected:
    void SetUp() override {
        registers_program_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const struct {
            const char* label;
            board_setup setup;
        } boards[] = {
            {"queued", {GetParam(), 0, true}},
            {"one by one", {GetParam(), 0, false}},
            {"late accesses", {GetParam(), 1, true}},
            // Every third access three captures late: scans meant for an access meet it at
            // every position of a queued sequence.
            {"late now and then", {GetParam(), 1, true, 3}},
            // Every other access arriving between a scan's capture and its update (a core
            // clocked slowly against TCK): a clear meant for it may complete it unseen.
            {"slow core", {GetParam(), 1, true, 0, 2}},
        };
        for (const auto& b : boards) {
            labels_.push_back(b.label);
            sessions_.push_back(program_->start(b.setup, std::string("cross check ") + b.label));
            program_->halt_in_loop(*sessions_.back());
            ASSERT_FALSE(HasFatalFailure()) << b.label;
        }
    }

    void TearDown() override { sessions_.clear(); }

    // One random operation: a register list read or written, words read or written, bytes or
    // halfwords written and read back, a step.
    void random_operation(unsigned index) {
        const std::vector<std::uint32_t> all = register_ids();
        std::ostringstream what;
        what << "operation " << index << ": ";
        switch (below(6)) {
        case 0: {
            // CP0 registers that the work leaves alone may be read too.
            std::vector<std::uint32_t> readable = all;
            readable.insert(readable.end(), {cp0_status, cp0_prid, cp0_config});
            std::vector<std::uint32_t> ids;
            for (std::uint32_t n = 1 + below(12); n > 0; --n) {
                ids.push_back(readable[below(static_cast<std::uint32_t>(readable.size()))]);
            }
            what << "read registers " << text_of(ids);
            on_every_board(what.str(), [&](session& b) { return text_of(b.registers(ids)); });
            break;
        }
        case 1: {
            std::vector<std::uint32_t> ids;
            std::vector<integer_variant> values;
            for (std::uint32_t n = 1 + below(8); n > 0; --n) {
                ids.push_back(all[1 + below(static_cast<std::uint32_t>(all.size() - 1))]);
                values.emplace_back(static_cast<std::uint32_t>(random_()));
            }
            what << "write registers " << text_of(ids);
            on_every_board(what.str(), [&](session& b) {
                b.device().WriteRegistersByIndex(b.core, ids, values, abi_o32);
                return std::string();
            });
            break;
        }
        case 2: {
            const std::uint32_t count = 1 + below(most_words_per_transfer);
            const std::uint32_t address = scratch_area + 4 * below(area_words - count + 1);
            what << "read " << count << " words at 0x" << std::hex << address;
            on_every_board(what.str(),
                           [&](session& b) { return text_of(b.read_words(address, count)); });
            break;
        }
        case 3: {
            const std::uint32_t count = 1 + below(most_words_per_transfer);
            const std::uint32_t address = scratch_area + 4 * below(area_words - count + 1);
            std::vector<std::uint32_t> words(count);
            for (std::uint32_t& word : words) {
                word = static_cast<std::uint32_t>(random_());
            }
            what << "write " << count << " words at 0x" << std::hex << address;
            on_every_board(what.str(), [&](session& b) {
                b.write_words(address, words);
                return std::string();
            });
            break;
        }
        case 4: {
            // Bytes or halfwords, written and read back, at any aligned place.
            const std::uint32_t size = 1 + below(2);
            const std::uint32_t count = 1 + below(40);
            const std::uint32_t address =
                scratch_area + size * below((area_words * 4 - count * size) / size + 1);
            std::vector<std::uint8_t> bytes(count * size);
            for (std::uint8_t& byte : bytes) {
                byte = static_cast<std::uint8_t>(random_());
            }
            what << "write and read " << count << " elements of " << size << " bytes at 0x"
                 << std::hex << address;
            on_every_board(what.str(), [&](session& b) {
                std::uint32_t done = 0;
                b.device().WriteMemory(b.core, 0, TargetAddress(address, 0), size, count,
                                       bytes.data(), done, host_order, nullptr, std::nullopt);
                std::vector<std::uint8_t> back(bytes.size());
                std::uint32_t read = 0;
                b.device().ReadMemory(b.core, 0, TargetAddress(address, 0), size, count,
                                      back.data(), read, host_order, nullptr, std::nullopt);
                EXPECT_EQ(done, count);
                EXPECT_EQ(read, count);
                EXPECT_EQ(back, bytes);
                return text_of(std::vector<unsigned>(back.begin(), back.end()));
            });
            break;
        }
        default:
            what << "single step";
            on_every_board(what.str(), [&](session& b) {
                b.resume(1);
                const Nail::TamselStatus status = b.state();
                return text_of(
                    std::vector<std::uint32_t>{session::state_of(status), session::pc_of(status)});
            });
            break;
        }
    }
};

TEST_P(XqSimCrossCheckTest, RandomWorkLeavesEveryBoardTheSame) {
    const std::uint64_t seed = chosen_seed();
    SCOPED_TRACE("XQ_CROSS_CHECK_SEED=" + std::to_string(seed));
    random_.seed(seed);
    // A refusal fails the test here, inside the trace that names the seed.
    try {
        for (unsigned i = 0, count = chosen_operations(); i < count && !HasFailure(); ++i) {
            random_operation(i);
        }
        std::vector<std::uint32_t> ids = register_ids();
        ids.push_back(reg_pc);
        on_every_board("the registers at the end",
                       [&](session& b) { return text_of(b.registers(ids)); });
        on_every_board("the memory at the end",
                       [&](session& b) { return text_of(b.read_words(scratch_area, area_words)); });
    } catch (const std::exception& e) {
        ADD_FAILURE() << "refused: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, XqSimCrossCheckTest,
                         ::testing::Values(transport::socket_tap, transport::ftdi),
                         transport_test_name);

// The same on the board's MIPS64 core, debugged through XQ-sim's 64-bit core model: the counting
// program halted in its loop (its PC and counter then set alike on every board), random GPR
// lists read and written as doublewords, CP0 registers read, words of ckseg0 read and written,
// single steps.

// The n64 register naming: every GPR is 8 bytes.
constexpr std::uint32_t abi_n64 = 9;
// The loop counts in $4 and stores the count through $5, which the work leaves alone.
constexpr std::uint32_t counter_gpr = 4;
constexpr std::uint32_t pointer_gpr = 5;
constexpr std::uint64_t scratch_area64 = 0xFFFFFFFF80080000u;

struct mips64_board {
    const char* label;
    unsigned pracc_delay;
    bool queued_scans;
    unsigned pracc_spike;
};

const mips64_board mips64_boards[] = {
    {"queued", 0, true, 0},
    {"one by one", 0, false, 0},
    {"late accesses", 1, true, 0},
    // Every third access three captures late: scans meant for an access meet it at every
    // position of a queued run.
    {"late now and then", 1, true, 3},
};

struct mips64_cross_case {
    transport way;
    bool big_endian;
};

class XqSimMips64CrossCheckTest : public ::testing::TestWithParam<mips64_cross_case>,
                                  protected board_set {
protected:
    void SetUp() override {
        if (!available64()) {
            GTEST_FAIL() << "XQ-sim, the board or the 64-bit programs are not built here";
        }
        if (GetParam().way == transport::ftdi && fake_libusb_library() == nullptr) {
            GTEST_FAIL() << "the stand-in libusb is not built here";
        }
        const std::string elf = program64("dbu_counter", GetParam().big_endian);
        const std::uint64_t loop = symbol_address64(nm64_file(), elf, "count_loop");
        for (const mips64_board& b : mips64_boards) {
            std::string features = "pracc-delay=" + std::to_string(b.pracc_delay) + ",";
            if (b.pracc_spike != 0) {
                features += "pracc-spike=" + std::to_string(b.pracc_spike) + ",";
            }
            const std::string core =
                tap64(attachment64::ejtag, GetParam().big_endian, elf, 1, features);
            const std::string settings =
                std::string("ejtag-queued-scans=") + (b.queued_scans ? "true" : "false") + "\n";
            const std::string label = std::string("mips64 cross check ") + b.label;
            if (GetParam().way == transport::socket_tap) {
                sessions_.push_back(std::make_unique<session>(
                    std::vector<std::string>{"--tap", core}, label, settings));
            } else {
                sessions_.push_back(std::make_unique<session>(
                    std::filesystem::path(fake_libusb_library()).parent_path().string(), core,
                    label, settings));
            }
            labels_.push_back(b.label);
            session& board = *sessions_.back();
            board.halt();
            board.wait_stopped();
            // Each board stopped at its own count and place in the loop: all start alike.
            board.device().WriteRegistersByIndex(
                board.core, {reg_pc, counter_gpr},
                {integer_variant(loop), integer_variant(std::uint64_t{0})}, abi_n64);
        }
    }

    void TearDown() override { sessions_.clear(); }

    static std::string registers_of(session& b, const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint64_t> values;
        for (const integer_variant& value : b.device().ReadRegistersByIndex(b.core, ids, abi_n64)) {
            values.push_back(value.to_uint64());
        }
        return text_of(values);
    }

    static std::string words_of(session& b, std::uint64_t address, std::uint32_t count) {
        std::vector<std::uint32_t> words(count);
        std::uint32_t done = 0;
        b.device().ReadMemory(b.core, 0, TargetAddress(address, TargetAddress::kind_64), 4, count,
                              words.data(), done, host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, count);
        return text_of(words);
    }

    // Every GPR but $zero and the loop's pointer may be written; all of them may be read.
    static std::vector<std::uint32_t> writable() {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t r = 1; r < 32; ++r) {
            if (r != pointer_gpr) {
                ids.push_back(r);
            }
        }
        return ids;
    }

    void random_operation(unsigned index) {
        std::ostringstream what;
        what << "operation " << index << ": ";
        switch (below(5)) {
        case 0: {
            std::vector<std::uint32_t> ids;
            for (std::uint32_t n = 1 + below(12); n > 0; --n) {
                const std::uint32_t pick = below(35);
                ids.push_back(pick < 32 ? pick
                                        : (pick == 32   ? cp0_status
                                           : pick == 33 ? cp0_prid
                                                        : cp0_config));
            }
            what << "read registers " << text_of(ids);
            on_every_board(what.str(), [&](session& b) { return registers_of(b, ids); });
            break;
        }
        case 1: {
            const std::vector<std::uint32_t> all = writable();
            std::vector<std::uint32_t> ids;
            std::vector<integer_variant> values;
            for (std::uint32_t n = 1 + below(8); n > 0; --n) {
                ids.push_back(all[below(static_cast<std::uint32_t>(all.size()))]);
                values.emplace_back(static_cast<std::uint64_t>(random_()));
            }
            what << "write registers " << text_of(ids);
            on_every_board(what.str(), [&](session& b) {
                b.device().WriteRegistersByIndex(b.core, ids, values, abi_n64);
                return std::string();
            });
            break;
        }
        case 2: {
            const std::uint32_t count = 1 + below(most_words_per_transfer);
            const std::uint64_t address = scratch_area64 + 4 * below(area_words - count + 1);
            what << "read " << count << " words at 0x" << std::hex << address;
            on_every_board(what.str(), [&](session& b) { return words_of(b, address, count); });
            break;
        }
        case 3: {
            const std::uint32_t count = 1 + below(most_words_per_transfer);
            const std::uint64_t address = scratch_area64 + 4 * below(area_words - count + 1);
            std::vector<std::uint32_t> words(count);
            for (std::uint32_t& word : words) {
                word = static_cast<std::uint32_t>(random_());
            }
            what << "write " << count << " words at 0x" << std::hex << address;
            on_every_board(what.str(), [&](session& b) {
                std::uint32_t done = 0;
                b.device().WriteMemory(b.core, 0, TargetAddress(address, TargetAddress::kind_64), 4,
                                       count, words.data(), done, host_order, nullptr,
                                       std::nullopt);
                EXPECT_EQ(done, count);
                return std::string();
            });
            break;
        }
        default:
            what << "single step";
            on_every_board(what.str(), [&](session& b) {
                b.resume(1);
                const Nail::TamselStatus status = b.state();
                return text_of(
                    std::vector<std::uint32_t>{session::state_of(status), session::pc_of(status)});
            });
            break;
        }
    }
};

TEST_P(XqSimMips64CrossCheckTest, RandomWorkLeavesEveryBoardTheSame) {
    const std::uint64_t seed = chosen_seed();
    SCOPED_TRACE("XQ_CROSS_CHECK_SEED=" + std::to_string(seed));
    random_.seed(seed);
    try {
        for (unsigned i = 0, count = chosen_operations(); i < count && !HasFailure(); ++i) {
            random_operation(i);
        }
        std::vector<std::uint32_t> ids(32);
        for (std::uint32_t r = 0; r < 32; ++r) {
            ids[r] = r;
        }
        ids.push_back(reg_pc);
        on_every_board("the registers at the end",
                       [&](session& b) { return registers_of(b, ids); });
        on_every_board("the memory at the end",
                       [&](session& b) { return words_of(b, scratch_area64, area_words); });
    } catch (const std::exception& e) {
        ADD_FAILURE() << "refused: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(TransportsAndByteOrders, XqSimMips64CrossCheckTest,
                         ::testing::Values(mips64_cross_case{transport::socket_tap, true},
                                           mips64_cross_case{transport::ftdi, false}),
                         [](const ::testing::TestParamInfo<mips64_cross_case>& info) {
                             return std::string(info.param.way == transport::socket_tap
                                                    ? "SocketTapBig"
                                                    : "FtdiLittle");
                         });

} // namespace
