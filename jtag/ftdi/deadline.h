#pragma once

// The time limit of one chip operation: an operation checks its deadline before every
// transfer attempt and gives up with ftdi::error once the limit has passed.

#include "foundation/os/timer.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ftdi {

// An operation on the chip did not complete in time.
class error : public std::runtime_error {
public:
    explicit error(const std::string& what) : std::runtime_error(what) {}
};

class deadline {
public:
    static constexpr std::uint64_t default_limit_us = 25000000;

    // name says what is being waited for ("reading 2 bytes from ...").
    explicit deadline(std::string name, std::uint64_t limit_us = default_limit_us);

    // The first check always passes, so an operation makes at least one attempt; later ones
    // throw ftdi::error "Timed out <name>" once limit_us have passed since creation.
    void check();

    const std::string& name() const noexcept { return name_; }

private:
    bool first_check_ = true;
    zel::timer clock_;
    std::uint64_t limit_us_;
    std::string name_;
};

} // namespace ftdi
