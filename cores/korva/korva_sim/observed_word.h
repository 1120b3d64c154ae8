#pragma once

// A word of the core reached through another accessor, with a call after each write: the
// processors watch the registers whose writes change how they must see the core.

#include "foundation/numbers/basic_accessor.h"

#include <functional>
#include <utility>

namespace korva_sim {

class observed_word : public memory::basic_accessor {
public:
    // The target is not owned and outlives the accessor.
    observed_word(memory::basic_accessor& target, std::function<void()> after_write)
        : target_(target), after_write_(std::move(after_write)) {}
    void read(memory::request& r) override { target_.read(r); }
    void write(const memory::request& r) override {
        target_.write(r);
        after_write_();
    }

private:
    memory::basic_accessor& target_;
    std::function<void()> after_write_;
};

} // namespace korva_sim
