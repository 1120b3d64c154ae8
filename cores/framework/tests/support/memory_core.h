#pragma once

// A small core for memory tests: sparse target memory with real bytes behind the basic
// accessor interface, which records every call it serves (list calls as one call).

#include "foundation/numbers/basic_accessor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class memory_core : public memory::basic_accessor {
public:
    // Bytes never written read as this value.
    static constexpr std::uint8_t fill = 0xee;

    struct call {
        std::string kind; // "read", "write", "read_list" or "write_list"
        const memory_core* core;
        std::vector<memory::request> requests;
        // For writes: the bytes of each request as written.
        std::vector<std::vector<std::uint8_t>> data;
    };

    // The calls of several cores can share one log, so that their order is visible.
    explicit memory_core(std::shared_ptr<std::vector<call>> log = nullptr);

    void place(std::uint64_t address, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> bytes(std::uint64_t address, std::size_t count) const;
    // Requests that touch this address fail with std::runtime_error "memory fault".
    void fail_at(std::uint64_t address) { fail_at_ = address; }

    void read(memory::request& r) override;
    void write(const memory::request& r) override;
    void read_list(std::vector<memory::request>& list) override;
    void write_list(const std::vector<memory::request>& list) override;

    // This core's calls.
    std::vector<call> calls() const;
    // The ranges this core was asked for, call by call: "read [0x00001000, 0x00001004)" ...
    std::vector<std::string> traffic() const;
    std::shared_ptr<std::vector<call>> log;

private:
    void check(const memory::request& r) const;
    void read_bytes(memory::request& r) const;
    void write_bytes(const memory::request& r);

    std::map<std::uint64_t, std::uint8_t> bytes_;
    std::uint64_t fail_at_ = 0;
};

// The request's range as text and its byte count, for compact comparisons.
std::string describe(const memory::request& r);

} // namespace test_support
