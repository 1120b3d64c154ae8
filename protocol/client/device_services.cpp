#include "protocol/client/device_services.h"

#include "foundation/numbers/large_int.h"
#include "foundation/os/timer.h"
#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"
#include "protocol/errors/error.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace zel {

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

} // namespace

timed_progress::timed_progress(progress& inner, std::uint64_t timeout_us, clock_function clock)
    : inner_(&inner), timeout_(timeout_us),
      clock_(clock ? std::move(clock) : clock_function(monotonic_microseconds)), start_(clock_()) {}

timed_progress::~timed_progress() {
    inner_->set_percentage(100.0);
}

std::uint64_t timed_progress::elapsed() const {
    const std::uint64_t now = clock_();
    return now > start_ ? now - start_ : 0;
}

bool timed_progress::expired() const {
    return timeout_ != unlimited && elapsed() >= timeout_;
}

bool timed_progress::should_continue() const {
    const std::uint64_t spent = elapsed();
    if (timeout_ != unlimited) {
        const double share = timeout_ == 0 ? 100.0
                                           : std::min(100.0, static_cast<double>(spent) * 100.0 /
                                                                 static_cast<double>(timeout_));
        inner_->set_percentage(share);
    }
    return inner_->should_continue() && (timeout_ == unlimited || spent < timeout_);
}

int timed_progress::level() const {
    return inner_->level();
}

void timed_progress::set_percentage(double percent) {
    inner_->set_percentage(percent);
}

void timed_progress::enable_progress(bool on) {
    inner_->enable_progress(on);
}

void timed_progress::do_log(int level, const std::string& tag, const std::string& text) {
    inner_->log(level, tag, text);
}

bool progress_multiplexer::client::should_continue() const {
    return owner_->KeepGoing();
}

int progress_multiplexer::client::level() const {
    return owner_->Level();
}

logger& progress_multiplexer::client::channel(const std::string& name) {
    return owner_->Channel(name);
}

void progress_multiplexer::client::set_percentage(double value) {
    const std::lock_guard<std::recursive_mutex> hold(owner_->lock_);
    const auto at = static_cast<std::size_t>(index_);
    owner_->fractions_[at] = static_cast<double>(owner_->weights_[at]) * value;
    owner_->Update();
}

void progress_multiplexer::client::enable_progress(bool on) {
    const std::lock_guard<std::recursive_mutex> hold(owner_->lock_);
    owner_->target_->enable_progress(on);
}

void progress_multiplexer::client::do_log(int level, const std::string& tag,
                                          const std::string& text) {
    const std::lock_guard<std::recursive_mutex> hold(owner_->lock_);
    owner_->target_->log(level, tag, text);
}

progress_multiplexer::progress_multiplexer(progress& target) : target_(&target) {}

progress_multiplexer::~progress_multiplexer() = default;

progress_multiplexer::client* progress_multiplexer::AddClient(std::int32_t weight) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    clients_.emplace_back(*this, static_cast<std::int32_t>(clients_.size()));
    weights_.push_back(weight);
    fractions_.push_back(0.0);
    std::int64_t total = 0;
    for (const std::int64_t w : weights_) {
        total += w;
    }
    totalWeight_ = total > 0 ? total : 1;
    Update();
    return &clients_.back();
}

void progress_multiplexer::Update() {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    long double sum = 0.0L;
    for (const double fraction : fractions_) {
        sum += fraction;
    }
    target_->set_percentage(static_cast<double>(sum / static_cast<long double>(totalWeight_)));
}

bool progress_multiplexer::KeepGoing() {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (keepGoing_) {
        keepGoing_ = target_->should_continue();
    }
    return keepGoing_;
}

int progress_multiplexer::Level() {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    return target_->level();
}

logger& progress_multiplexer::Channel(const std::string& id) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    return target_->channel(id);
}

} // namespace zel

namespace Nail {

namespace {

using uint128 = zel::large_int<128u, false>;

const char* const bad_register_width = "Register width %u has no layout";

void check_width(uint32_t width) {
    if (width != 1 && width != 2 && width != 4 && width != 8 && width != 16) {
        Error::Raise(invalid_register_data_number, zel::format_text(bad_register_width, width));
    }
}

// Bytes of the 128-bit value, least significant first.
std::array<uint8_t, 16> little_bytes(const uint128& value) {
    const uint128::word_array& words = value.words(); // most significant first
    std::array<uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(words[words.size() - 1 - i / 4] >> (8 * (i % 4)));
    }
    return bytes;
}

uint128 from_little_bytes(const std::array<uint8_t, 16>& bytes) {
    uint128::word_array words{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        words[words.size() - 1 - i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
    }
    return uint128::from_words(words);
}

// An unsigned value of the width; 16 bytes and unknown widths keep all 128 bits.
integer_variant unsigned_of_width(const uint128& value, uint32_t width) {
    if (width == 1 || width == 2 || width == 4 || width == 8) {
        return integer_variant::from_bytes(value.low_uint64(), width, false);
    }
    return integer_variant(value);
}

} // namespace

std::vector<integer_variant> TransformValues(const std::vector<integer_variant>& values,
                                             uint32_t operation, uint64_t value, uint64_t mask) {
    std::vector<integer_variant> result;
    result.reserve(values.size());
    for (const integer_variant& old : values) {
        const uint128 old_bits = old.to_large_unsigned();
        const uint64_t low = old_bits.low_uint64();
        uint64_t r = value;
        if (operation == 1) {
            r = low + value;
        } else if (operation != 0) {
            r = low ^ value;
        }
        // The mask is zero above 64 bits, so the upper half of the old value stays, and the
        // carry of an addition out of the low half is masked off with it.
        uint128 new_bits = (old_bits >> 64) << 64;
        new_bits += uint128((low & ~mask) | (r & mask));
        result.push_back(unsigned_of_width(new_bits, old.width()));
    }
    return result;
}

void AppendRegisterValue(std::vector<uint8_t>& bytes, const integer_variant& value, uint32_t width,
                         bool big_endian) {
    check_width(width);
    const std::array<uint8_t, 16> little = little_bytes(value.to_large_unsigned());
    for (uint32_t i = 0; i < width; ++i) {
        bytes.push_back(little[big_endian ? width - 1 - i : i]);
    }
}

integer_variant ReadRegisterValue(const uint8_t* data, uint32_t width, bool big_endian) {
    check_width(width);
    std::array<uint8_t, 16> little{};
    for (uint32_t i = 0; i < width; ++i) {
        little[i] = data[big_endian ? width - 1 - i : i];
    }
    return unsigned_of_width(from_little_bytes(little), width);
}

} // namespace Nail
