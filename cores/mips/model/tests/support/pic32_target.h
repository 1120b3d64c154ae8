#pragma once

// A PIC32 as a flash algorithm reaches it through the core's comms: the board's NVM controller
// model over plain flash arrays and RAM, answering word accesses at kseg0 and kseg1 addresses.
// It records the register traffic and every operation started, injects comms failures on
// request, and supplies a clock that moves only when read or paused, so that no test waits.

#include "cores/access/tests/support/null_target_comms.h"
#include "cores/mips/model/flash/algorithm.h"
#include "cores/mips/model/flash/flash_algorithm_factory.h"
#include "foundation/base/exceptions.h"
#include "testing/mips_board/nvm_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace flash_testing {

struct register_access {
    bool write;
    std::uint32_t address; // as the algorithm gave it
    std::uint32_t value;
};

// An operation as it was started: NVMCON's last written value and NVMADDR's.
struct started_operation {
    std::uint32_t operation;
    std::uint32_t address;
};

inline bool operator==(const started_operation& a, const started_operation& b) {
    return a.operation == b.operation && a.address == b.address;
}

inline std::ostream& operator<<(std::ostream& out, const started_operation& s) {
    return out << std::hex << "{0x" << s.operation << ", 0x" << s.address << "}" << std::dec;
}

class pic32_target : public access_testing::null_target_comms {
    // First, so that it exists before the controller that acts on it.
    xq_testing::nvm_array_memory memory_;

public:
    static constexpr std::uint32_t ram_bytes = 0x10000;

    explicit pic32_target(xq_testing::pic32_family family,
                          const xq_testing::nvm_options& options = {})
        : memory_(xq_testing::nvm_geometry::of(family), ram_bytes),
          controller(family, memory_, options) {}

    bool read(memory::request& r, bool) override { return transfer(r, false); }
    bool write(const memory::request& r, bool, bool) override { return transfer(r, true); }

    // Memory by physical address, as words.
    std::uint32_t word(std::uint32_t physical) {
        std::uint32_t value = 0;
        EXPECT_TRUE(memory_.read(physical, &value, 4)) << std::hex << physical;
        return value;
    }
    void set_words(std::uint32_t physical, const std::vector<std::uint32_t>& words) {
        ASSERT_TRUE(memory_.write(physical, words.data(), words.size() * 4))
            << std::hex << physical;
    }
    std::vector<std::uint32_t> words(std::uint32_t physical, std::size_t count) {
        std::vector<std::uint32_t> out(count);
        EXPECT_TRUE(memory_.read(physical, out.data(), count * 4)) << std::hex << physical;
        return out;
    }

    // The values written to one register (by the address the algorithm used).
    std::vector<std::uint32_t> writes_to(std::uint32_t address) const {
        std::vector<std::uint32_t> out;
        for (const register_access& a : traffic) {
            if (a.write && a.address == address) {
                out.push_back(a.value);
            }
        }
        return out;
    }

    // A clock for the algorithm: each reading moves it by tick_us, each pause by its length.
    flash::timing clock() {
        return flash::timing{[this] { return now_us += tick_us; },
                             [this](std::uint64_t ms) {
                                 pauses.push_back(ms);
                                 now_us += ms * 1000;
                             }};
    }

    xq_testing::nvm_controller controller;
    std::vector<register_access> traffic;
    std::vector<started_operation> started;
    std::vector<std::uint64_t> pauses;
    // Reads and writes starting at this address answer false.
    std::optional<std::uint32_t> fail_address;
    std::uint64_t tick_us = 1000;
    std::uint64_t now_us = 0;

private:
    // One request: a register word through the controller, anything else straight to memory.
    bool transfer(const memory::request& r, bool write) {
        const auto start = static_cast<std::uint32_t>(r.range.start);
        const auto size = static_cast<std::uint32_t>(r.range.end - r.range.start);
        if (fail_address == start) {
            return false;
        }
        const std::uint32_t physical = start & 0x1FFFFFFFu;
        if (!controller.claims(physical)) {
            return write ? memory_.write(physical, r.buffer, size)
                         : memory_.read(physical, r.buffer, size);
        }
        EXPECT_EQ(size, 4u) << "register access of " << size << " bytes";
        std::uint32_t value = 0;
        if (write) {
            std::memcpy(&value, r.buffer, 4);
            note_register_write(physical, value);
            controller.write(physical, value);
        } else {
            value = controller.read(physical);
            std::memcpy(r.buffer, &value, 4);
        }
        traffic.push_back({write, start, value});
        return true;
    }

    void note_register_write(std::uint32_t physical, std::uint32_t value) {
        const xq_testing::nvm_registers& regs = controller.registers();
        if (physical == regs.nvmcon) {
            nvmcon_ = value;
        } else if (physical == regs.nvmaddr) {
            nvmaddr_ = value;
        } else if (physical == regs.nvmcon + 8 && (value & xq_testing::nvmcon_bits::wr) != 0) {
            started.push_back({nvmcon_, nvmaddr_});
        }
    }

    std::uint32_t nvmcon_ = 0;
    std::uint32_t nvmaddr_ = 0;
};

// The algorithm the factory makes for a device over the target, on the target's clock.
inline std::shared_ptr<flash::algorithm> make_algorithm(pic32_target& target,
                                                        const std::string& settings,
                                                        std::uint64_t base, std::uint64_t size) {
    return flash::create_flash_algorithm(flash::make_flash_device("flash", settings, base, size),
                                         target, 0, 0, target.clock());
}

// A PIC32MX program flash device over its whole array.
struct mx_program_flash {
    pic32_target target{xq_testing::pic32_family::mx};
    std::shared_ptr<flash::algorithm> algo =
        make_algorithm(target, "type:pic32mx", 0x9D000000, 0x80000);
};

// A write request of whole words, or of `bytes` bytes of them when given.
inline void write_words(flash::algorithm& algo, std::uint32_t start,
                        const std::vector<std::uint32_t>& words, std::size_t bytes = SIZE_MAX) {
    const std::size_t length = bytes == SIZE_MAX ? words.size() * 4 : bytes;
    const memory::request r(0, zel::make_range32(start, static_cast<std::uint32_t>(length)),
                            reinterpret_cast<const std::uint8_t*>(words.data()), 64);
    algo.write(r);
}

inline void flash_command(flash::algorithm& algo, std::uint32_t number, std::uint32_t start,
                          std::uint32_t end) {
    zel::address_range range;
    range.start = start;
    range.end = end;
    algo.command(number, range);
}

// The call fails with a category-2 error of the code and text.
template <typename Call>
void expect_refusal(Call&& call, int code, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no error; expected " << text;
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// Words 0, 1, 2, ... plus a tag, so that every word of a test's data differs.
inline std::vector<std::uint32_t> counting_words(std::size_t count, std::uint32_t tag) {
    std::vector<std::uint32_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = tag + static_cast<std::uint32_t>(i);
    }
    return out;
}

} // namespace flash_testing
