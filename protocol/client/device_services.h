#pragma once

// Small services of the device base: a progress bounded by a time-out, a progress split into
// weighted parts, the value transformation of a register read-modify-write, and the packing of
// one register value.

#include "foundation/log/logger.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zel {

// Microseconds of some clock; the monotonic clock unless a test gives another.
using clock_function = std::function<std::uint64_t()>;

// A progress over another with a time-out: it keeps going while the time since its start is
// below the time-out (all ones: no limit) and the inner progress does not ask to stop. Each
// should_continue reports the elapsed share of the time-out in percent to the inner progress;
// log lines pass to it; the destructor sets it to 100 percent.
class timed_progress : public progress {
public:
    timed_progress(progress& inner, std::uint64_t timeout_us, clock_function clock = {});
    ~timed_progress() override;

    bool should_continue() const override;
    int level() const override;
    void set_percentage(double percent) override;
    void enable_progress(bool on) override;
    // Whether the time-out has passed (the inner progress is not asked).
    bool expired() const;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    std::uint64_t elapsed() const;

    progress* inner_;
    std::uint64_t timeout_;
    clock_function clock_;
    std::uint64_t start_;
};

// Splits a progress into weighted parts: each part reports its own percentage, which counts
// for its weight in the whole. Parts pass log lines and the stop request through.
class progress_multiplexer {
public:
    explicit progress_multiplexer(progress& inner);
    progress_multiplexer(const progress_multiplexer&) = delete;
    progress_multiplexer& operator=(const progress_multiplexer&) = delete;
    ~progress_multiplexer();

    // A new part; the reference stays valid as long as the multiplexer. A weight of 0 adds a
    // part that reports nothing.
    progress& make_part(double weight);

private:
    class part;
    void report();

    progress* inner_;
    std::vector<std::unique_ptr<part>> parts_;
};

} // namespace zel

namespace Nail {

// For each old value: new = (old AND NOT mask) OR (r AND mask), with r = value (operation 0),
// old + value wrapping at 128 bits (operation 1) or old XOR value (any other operation); the
// value and the mask are unsigned, zero-extended. The result keeps the old width, unsigned,
// cut to 1, 2, 4 or 8 bytes (other widths keep all bits).
std::vector<integer_variant> TransformValues(const std::vector<integer_variant>& values,
                                             uint32_t operation, uint64_t value, uint64_t mask);

// Appends the low `width` bytes of the value, most significant first when big_endian is set.
// A width other than 1, 2, 4, 8 or 16 raises 0x80003.
void AppendRegisterValue(std::vector<uint8_t>& bytes, const integer_variant& value, uint32_t width,
                         bool big_endian);

// The value of `width` bytes (1, 2, 4, 8 or 16) at `data`, unsigned, of that width.
integer_variant ReadRegisterValue(const uint8_t* data, uint32_t width, bool big_endian);

} // namespace Nail
