#include "cores/access/tests/support/scripted_tap.h"

#include <algorithm>

namespace access_testing {

scripted_tap::scripted_tap(std::vector<std::uint8_t> lengths) {
    set_ir_lengths(lengths);
}

void scripted_tap::scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                                 const std::uint32_t* in, std::uint32_t* out, bool) {
    for (unsigned item = 0; item < quantity; ++item) {
        const std::size_t words = scan_data::word_count(bits);
        const std::uint32_t* item_in = in ? in + item * words : nullptr;
        std::uint32_t* item_out = out ? out + item * words : nullptr;
        recorded_scan scan;
        scan.ir = type == scan_kind::ir_scan;
        scan.position = position;
        scan.bits = bits;
        for (std::size_t w = 0; w < std::min<std::size_t>(words, 2); ++w) {
            scan.in |= static_cast<std::uint64_t>(item_in ? item_in[w] : 0) << (32 * w);
        }
        scans.push_back(scan);
        if (clock) {
            clock->advance(scan_cost_us);
        }
        std::uint64_t answer = 0;
        if (scan.ir) {
            last_instruction_ = scan.in;
        } else if (bits == 39) {
            if (responses.empty()) {
                answer = default_response;
            } else {
                answer = responses.front();
                responses.pop_front();
            }
        } else if (last_instruction_ == 7) {
            answer = power_word;
        }
        if (item_out) {
            for (std::size_t w = 0; w < words; ++w) {
                item_out[w] = w < 2 ? static_cast<std::uint32_t>(answer >> (32 * w)) : 0;
            }
            if (bits % 32 != 0) {
                item_out[words - 1] &= (std::uint32_t{1} << (bits % 32)) - 1;
            }
        }
    }
}

void scripted_tap::tap_reset(int mode) {
    resets.push_back(mode);
    notify_reset_observers(mode);
}

void scripted_tap::set_sideband(int type, bool level) {
    sideband_writes.emplace_back(type, level);
}

bool scripted_tap::get_sideband(int type) {
    return type == sideband::target_power ? target_power : true;
}

std::vector<std::uint64_t> scripted_tap::access_requests() const {
    std::vector<std::uint64_t> requests;
    for (const recorded_scan& scan : scans) {
        if (!scan.ir && scan.bits == 39) {
            requests.push_back(scan.in);
        }
    }
    return requests;
}

std::vector<std::uint64_t> scripted_tap::instructions() const {
    std::vector<std::uint64_t> values;
    for (const recorded_scan& scan : scans) {
        if (scan.ir) {
            values.push_back(scan.in);
        }
    }
    return values;
}

std::size_t scripted_tap::ir_count(std::uint64_t instruction) const {
    const std::vector<std::uint64_t> values = instructions();
    return static_cast<std::size_t>(std::count(values.begin(), values.end(), instruction));
}

} // namespace access_testing
