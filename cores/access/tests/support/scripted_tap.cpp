/*
 * Records scans and answers them from scripted fields. For each item of a sequence scan_sequence
 * stores what was shifted in, moves the clock on, then picks the bits to shift out. Order matters:
 * an IR scan sets last_instruction_, which later DR scans consult, and queued answers are used up
 * from the front. The query methods at the end filter the one list of scans.
 */
#include "cores/access/tests/support/scripted_tap.h"

#include <algorithm>

namespace access_testing {

scripted_tap::scripted_tap(std::vector<std::uint8_t> lengths) {
    set_ir_lengths(lengths);
}

void scripted_tap::scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                                 const std::uint32_t* in, std::uint32_t* out, bool) {
    // Each item counts as a scan of its own: a quantity of 3 adds three records and can use up
    // three queued answers.
    for (unsigned item = 0; item < quantity; ++item) {
        const std::size_t words = scan_data::word_count(bits);
        // Items start on word boundaries: at 39 bits each takes two words, so item 1 starts at
        // word 2. Without input, zeros are recorded.
        const std::uint32_t* item_in = in ? in + item * words : nullptr;
        std::uint32_t* item_out = out ? out + item * words : nullptr;
        recorded_scan scan;
        scan.ir = type == scan_kind::ir_scan;
        scan.position = position;
        scan.bits = bits;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint32_t word = item_in ? item_in[w] : 0;
            // Two words fill the 64-bit field; a third would shift by 64, which is undefined.
            if (w < 2) {
                scan.in |= static_cast<std::uint64_t>(word) << (32 * w);
            }
            scan.words.push_back(word);
        }
        scans.push_back(scan);
        if (clock) {
            clock->advance(scan_cost_us);
        }
        std::uint64_t answer = 0;
        // A queued answer goes before the power word. The 39-bit scans are left out so that they
        // do not use up this queue.
        if (!scan.ir && bits != 39 && !data_answers.empty()) {
            std::vector<std::uint32_t> given = data_answers.front();
            data_answers.pop_front();
            // Short lists are padded with zeros and long ones cut, so the copy stays within the
            // item.
            given.resize(words, 0);
            if (item_out) {
                std::copy(given.begin(), given.end(), item_out);
                // Clears the bits above the scan length: 39 bits leave 7 in the last word, a mask
                // of 0x7F. For a multiple of 32 the mask would be 0 and wipe the word.
                if (bits % 32 != 0) {
                    item_out[words - 1] &= (std::uint32_t{1} << (bits % 32)) - 1;
                }
            }
            continue;
        }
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
            // The instruction stays in force over several DR scans, until the next IR scan
            // replaces it.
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
    // Recorded before the observers run, so they already find the reset in the list.
    resets.push_back(mode);
    notify_reset_observers(mode);
}

void scripted_tap::set_sideband(int type, bool level) {
    sideband_writes.emplace_back(type, level);
}

bool scripted_tap::get_sideband(int type) {
    return type == sideband::target_power ? target_power : true;
}

int scripted_tap::trace_action(int action, int value) {
    trace_calls.emplace_back('a', action);
    // The sum shows that both arguments arrived: action 2 with value 3 gives 5.
    return action + value;
}

int scripted_tap::trace_command(int command, std::uint32_t*) {
    trace_calls.emplace_back('c', command);
    return command + 1;
}

integer_variant scripted_tap::trace_info(unsigned item) {
    trace_calls.emplace_back('i', static_cast<int>(item));
    return integer_variant(std::uint32_t{item + 1});
}

bool scripted_tap::dmxseg_write32(unsigned position, std::uint32_t address,
                                  const std::uint32_t* data, unsigned count) {
    dmxseg_calls.push_back(
        {'w', position, address, std::vector<std::uint32_t>(data, data + count)});
    return dmxseg_result;
}

bool scripted_tap::dmxseg_read32(unsigned position, std::uint32_t address, std::uint32_t* out,
                                 unsigned count) {
    dmxseg_calls.push_back({'r', position, address, std::vector<std::uint32_t>(count, 0)});
    // The words are filled in even when dmxseg_result is false.
    for (unsigned i = 0; i < count; ++i) {
        out[i] = 0x100 + i;
    }
    return dmxseg_result;
}

void scripted_tap::dmxseg_write(unsigned position, std::uint32_t address, const std::uint32_t* data,
                                unsigned count) {
    dmxseg_calls.push_back(
        {'n', position, address, std::vector<std::uint32_t>(data, data + count)});
}

bool scripted_tap::check_dmxseg_write_status() {
    return dmxseg_result;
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
