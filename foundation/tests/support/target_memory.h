#pragma once

// Target memory for tests: a sparse byte store behind the memory accessor interface, which
// keeps a log of the requests it served.

#include "foundation/numbers/basic_accessor.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

class target_memory : public memory::basic_accessor {
public:
    // Bytes never placed read as this value.
    static constexpr std::uint8_t fill = 0xEE;

    void place(std::uint64_t address, const std::string& bytes);
    // Reads that touch this address and above fail with std::runtime_error.
    void fail_from(std::uint64_t address) { fail_from_ = address; }

    void read(memory::request& r) override;
    void write(const memory::request& r) override;

    // Every request served, with the bytes written for writes.
    std::vector<memory::request> reads;
    std::vector<memory::request> writes;
    std::vector<std::string> written;

private:
    std::map<std::uint64_t, std::uint8_t> bytes_;
    std::uint64_t fail_from_ = UINT64_MAX;
};

// The number of bytes a range covers (a range ending at the top of its space included).
std::uint64_t range_size(const zel::address_range& range);

} // namespace test_support
