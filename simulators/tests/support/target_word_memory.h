#pragma once

// Target memory of 32-bit little-endian words for tests of what simulated programs ask of the
// host: bytes never written read as 0, and every write is recorded.

#include "cores/framework/memory/accessor.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim_test {

class target_word_memory : public memory::accessor {
public:
    std::uint32_t word(std::uint32_t address) const;
    void set_word(std::uint32_t address, std::uint32_t value);
    std::vector<std::uint8_t> bytes(std::uint32_t address, std::uint32_t count) const;
    void place(std::uint32_t address, const std::vector<std::uint8_t>& data);
    void place(std::uint32_t address, const std::string& text); // with its zero byte

    // (start, length) of each write, in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;

    void read(memory::request& r) override;
    void write(const memory::request& r) override;
    bool is_mapped(std::uint8_t, const zel::address_range&) override { return true; }
    std::string describe_map() override { return std::string(); }
    std::uint32_t read_alignment(std::uint8_t) override { return 1; }
    std::uint32_t write_alignment(std::uint8_t) override { return 1; }
    void set_logger(zel::logger*) override {}

private:
    std::uint8_t byte(std::uint32_t address) const;
    void set_byte(std::uint32_t address, std::uint8_t value);

    std::map<std::uint32_t, std::uint32_t> words_;
};

} // namespace sim_test
