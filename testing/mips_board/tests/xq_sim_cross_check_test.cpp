// Random register and memory work through XQ-sim on five boards running the register program:
// with XQ-sim's EJTAG scans queued, with them waited for one by one, and queued on a board whose
// processor accesses reach the probe late (so that the queued scans keep finding accesses not
// there yet), always, longer now and then, or between a scan's capture and its update. Every
// operation must give the same result on all five, and at the end the registers and the memory
// worked on must be the same. The sequence comes
// from a seed, printed with every failure; XQ_CROSS_CHECK_SEED=<number> runs that sequence again.

#include "xq_sim_registers_program.h"

#include <cstdlib>
#include <functional>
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
    if (const char* given = std::getenv("XQ_CROSS_CHECK_SEED")) {
        return std::strtoull(given, nullptr, 0);
    }
    return std::random_device()();
}

class XqSimCrossCheckTest : public registers_program_test {
protected:
    void SetUp() override {
        registers_program_test::SetUp();
        if (IsSkipped()) {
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

    std::vector<std::string> labels_;
    std::vector<std::unique_ptr<session>> sessions_;
    std::mt19937_64 random_;
};

TEST_P(XqSimCrossCheckTest, RandomWorkLeavesEveryBoardTheSame) {
    const std::uint64_t seed = chosen_seed();
    SCOPED_TRACE("XQ_CROSS_CHECK_SEED=" + std::to_string(seed));
    random_.seed(seed);
    // A refusal fails the test here, inside the trace that names the seed.
    try {
        for (unsigned i = 0; i < operations && !HasFailure(); ++i) {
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

} // namespace
