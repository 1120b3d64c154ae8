/*
 * Turns one block transfer into a list of DR scans and, once a TAP has run them, into a result.
 * The constructor lays out the whole list through add, which keeps scans and their in and out
 * words at matching indices and notes which scans capture a status. The caller runs scans() in
 * order and then calls finish, which judges the captured words. Calling finish earlier throws,
 * since the out words start at zero and so lack the ready bit.
 */
#include "jtag/tap/zel_fast_transfer.h"

#include "foundation/text/strings.h"
#include "jtag/tap/tap_adaptor.h"
#include "probe_server/server_exception.h"

namespace {

const char* const word_length_format =
    "A fast Korva block transfer moves 32-bit words, not %u bits";
const char* const not_fast_format = "Scan kind %d is not a fast Korva block transfer";
const char* const not_ready_format =
    "The debug port of TAP %u was not ready during a fast block transfer (status 0x%02x)";

// Scans of each word of a transfer, and those that set up its address.
constexpr std::size_t read_scans_per_word = 3;
constexpr std::size_t write_scans_per_word = 2;
constexpr std::size_t address_scans = 2;
constexpr std::uint32_t status_mask = 0x3f;
constexpr std::uint32_t poll_selector = 0;

using port = zel_slow_tap_adaptor;

} // namespace

bool zel_fast_transfer::handles(int type) noexcept {
    return type == scan_kind::zel_fast_r || type == scan_kind::zel_fast_w;
}

zel_fast_transfer::zel_fast_transfer(int type, unsigned bits, unsigned quantity,
                                     const std::uint32_t* in, std::uint32_t* out)
    : read_(type == scan_kind::zel_fast_r), quantity_(quantity), out_(out) {
    if (!handles(type)) {
        throw exceptions::simulator_error(zel::format_text(not_fast_format, type));
    }
    if (bits != port::data_bits) {
        throw exceptions::simulator_error(zel::format_text(word_length_format, bits));
    }
    const std::size_t per_word = read_ ? read_scans_per_word : write_scans_per_word;
    // Reading 4 words takes 2 + 3 * 4 = 14 scans, writing them 2 + 2 * 4 = 10.
    const std::size_t count = address_scans + per_word * quantity;
    // The list's scans point into these words: they are sized once and never grow.
    in_words_.reserve(count);
    out_words_.reserve(count);
    scans_.reserve(count);

    const std::uint32_t* address_word = read_ ? in : out;
    // Clearing the two low bits frees them for the increment and read flags: 0x1006 for a 4-word
    // read goes out as 0x1004 | 2 | 1 = 0x1007. A null address pointer means address 0.
    const std::uint32_t address = address_word != nullptr ? address_word[0] & ~3u : 0;
    const std::uint32_t increment = quantity > 1 ? auto_increment : 0;
    add(port::selector_bits, port::address_register, true);
    add(port::data_bits, address | increment | (read_ ? read_request : 0), false);
    for (unsigned k = 0; k < quantity; ++k) {
        if (read_) {
            add(port::selector_bits,
                k + 1 < quantity ? port::read_continue_register : port::last_read_register, true);
            add(port::selector_bits, poll_selector, true);
            // Taken before add, so it is the index of the data scan itself: 4 for the first word,
            // 7 for the second.
            word_scans_.push_back(scans_.size());
            add(port::data_bits, 0, false);
        } else {
            add(port::selector_bits, port::write_data_register, true);
            add(port::data_bits, in != nullptr ? in[k] : 0, false);
        }
    }
}

void zel_fast_transfer::add(unsigned bits, std::uint32_t value, bool status) {
    if (status) {
        status_scans_.push_back(scans_.size());
    }
    in_words_.push_back(value);
    out_words_.push_back(0);
    list_scan scan;
    scan.type = scan_kind::dr_scan;
    scan.bits = bits;
    scan.in = &in_words_.back();
    scan.out = &out_words_.back();
    scans_.push_back(scan);
}

void zel_fast_transfer::finish(unsigned position) const {
    // All statuses are checked before any word is copied, so a failed read leaves the caller's
    // buffer untouched.
    for (std::size_t at : status_scans_) {
        const std::uint32_t status = out_words_[at] & status_mask;
        if ((status & ready_bit) == 0) {
            throw exceptions::simulator_error(zel::format_text(not_ready_format, position, status));
        }
    }
    if (read_ && out_ != nullptr) {
        for (std::size_t k = 0; k < quantity_; ++k) {
            out_[k] = out_words_[word_scans_[k]];
        }
    }
}
