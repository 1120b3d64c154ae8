#pragma once

// Small services of the device base: a progress bounded by a time-out, a progress split into
// weighted clients, the value transformation of a register read-modify-write, and the packing of
// one register value.

#include "foundation/log/logger.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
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

// Splits a progress into weighted clients: each client is a progress of its own, and the
// target sees the weighted sum of the clients' last values divided by the sum of the weights
// (1 when that sum is not positive), in the clients' unit. Clients pass log lines and the
// progress switch to the target; the target's answer to the continue question is latched once
// it says no. Every operation takes one recursive lock, so clients may report from several
// threads and from inside another operation of the multiplexer; the target is called with the
// lock held.
class progress_multiplexer {
public:
    class client : public progress {
    public:
        // Made only by the multiplexer that owns it.
        client(progress_multiplexer& owner, std::int32_t index) : owner_(&owner), index_(index) {}
        client(const client&) = delete;
        client& operator=(const client&) = delete;

        bool should_continue() const override;
        int level() const override;
        logger& channel(const std::string& name) override;
        void set_percentage(double value) override;
        void enable_progress(bool on) override;

    protected:
        void do_log(int level, const std::string& tag, const std::string& text) override;

    private:
        progress_multiplexer* owner_;
        std::int32_t index_;
    };

    // The target is not owned and must outlive the multiplexer.
    explicit progress_multiplexer(progress& target);
    progress_multiplexer(const progress_multiplexer&) = delete;
    progress_multiplexer& operator=(const progress_multiplexer&) = delete;
    virtual ~progress_multiplexer();

    // A new client of the weight (any sign), reported at once. The client lives as long as the
    // multiplexer, which destroys it.
    client* AddClient(std::int32_t weight);
    // Hands the weighted sum to the target.
    void Update();
    // The target's answer to the continue question until it once says no; from then on no,
    // without asking it again.
    virtual bool KeepGoing();
    virtual int Level();
    virtual logger& Channel(const std::string& id);

private:
    progress* target_;
    std::list<client> clients_;
    std::vector<std::int64_t> weights_;
    std::vector<double> fractions_;
    bool keepGoing_ = true;
    std::int64_t totalWeight_ = 1;
    std::recursive_mutex lock_;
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
