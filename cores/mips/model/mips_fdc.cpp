/*
 * Moves bytes between the host's channels and the target's FDC, names MIPS companies and
 * processors, and writes the trace configuration text. The pump reads channel bytes, encodes them
 * into self-describing 32-bit words and scans them out; a scan can bring a word back, which is
 * decoded into the channel the target named. A word the target keeps refusing is parked in
 * per-thread, per-channel slots and goes out before newer bytes of that channel, which keeps the
 * byte order. The settings' channel count switches the pump off when it is zero.
 */
#include "cores/mips/model/mips_fdc.h"

#include "cores/access/channel_manager.h"
#include "cores/access/target_comms.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/mips_core.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "targets/mips_core_table.h"

#include <algorithm>
#include <ostream>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Word packing

namespace mips_fdc {

namespace {

// The upper bytes of a short word mark its length and the data sits in the low bytes, first byte
// lowest. The byte 0x41 alone gives 0x80808041, 0x41 0x42 gives 0x81814241, and 0x41 0x42 0x43
// gives 0x82434241. Four bytes fill the word and leave no room for a mark.
std::uint32_t pack(const std::uint8_t* b, std::size_t n) {
    switch (n) {
    case 1:
        return 0x80808000u | b[0];
    case 2:
        return 0x81810000u | static_cast<std::uint32_t>(b[1]) << 8 | b[0];
    case 3:
        return 0x82000000u | static_cast<std::uint32_t>(b[2]) << 16 |
               static_cast<std::uint32_t>(b[1]) << 8 | b[0];
    default:
        return static_cast<std::uint32_t>(b[3]) << 24 | static_cast<std::uint32_t>(b[2]) << 16 |
               static_cast<std::uint32_t>(b[1]) << 8 | b[0];
    }
}

// This must stay the exact inverse of the marks in pack; a word matching none of them carries four
// bytes.
std::size_t length_of(std::uint32_t word) {
    if ((word >> 8) == 0x808080u) {
        return 1;
    }
    if ((word >> 16) == 0x8181u) {
        return 2;
    }
    if ((word >> 24) == 0x82u) {
        return 3;
    }
    return 4;
}

} // namespace

std::uint32_t encode(const std::uint8_t* bytes, std::size_t n, std::size_t& taken) {
    // A count of zero is treated as one, so bytes must point to at least one readable byte.
    taken = std::min<std::size_t>(std::max<std::size_t>(n, 1), 4);
    std::uint32_t word = pack(bytes, taken);
    // Four data bytes can look like a marked short word. The bytes 0x41 0x42 0x81 0x81 would form
    // 0x81814241 and be decoded as two bytes, so only three are sent, as 0x82814241, and the
    // caller must send the fourth itself by looking at taken.
    if (taken == 4 && length_of(word) != 4) {
        taken = 3;
        word = pack(bytes, 3);
    }
    return word;
}

// The output needs room for four bytes, since the length is known only from the word.
std::size_t decode(std::uint32_t word, std::uint8_t* out) {
    const std::size_t n = length_of(word);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    return n;
}

} // namespace mips_fdc

// ---------------------------------------------------------------------------------------------
// Identity names

namespace mips_identity {

namespace {

// The maker's own company ids, and the range of processor ids its cores use.
constexpr std::uint32_t own_company = 1;
constexpr std::uint32_t first_own_processor = 128;
constexpr std::uint32_t last_own_processor = 178;

} // namespace

const char* company_name(std::uint32_t company_id) noexcept {
    // Only these ids are looked up; another id is unknown even if the table has a row for it. A
    // listed id without a row ends at the same text.
    switch (company_id) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 16:
        for (std::size_t i = 0; i < targets::mips::company_table_size; ++i) {
            if (targets::mips::company_table[i].company_id == company_id) {
                return targets::mips::company_table[i].name;
            }
        }
        break;
    default:
        break;
    }
    return "Unknown Company";
}

const char* processor_name(std::uint32_t processor_id) noexcept {
    // Ids below 128 are answered without the table, and ids above 178 skip it.
    if (processor_id < first_own_processor) {
        return "Legacy CPU";
    }
    if (processor_id <= last_own_processor) {
        for (std::size_t i = 0; i < targets::mips::core_table_size; ++i) {
            const auto& row = targets::mips::core_table[i];
            // The company is compared as well, because a row of another company may carry the same
            // processor id.
            if (row.company_id == own_company && row.processor_id == processor_id) {
                return row.name;
            }
        }
    }
    return "Unknown Cpu id";
}

} // namespace mips_identity

// ---------------------------------------------------------------------------------------------
// The FDC pump

namespace {

bool is_dbu_access_kind(std::uint32_t kind) {
    return kind == tdd::tap_types::mips_oci || kind == tdd::tap_types::mips_oci_behind_mux ||
           kind == tdd::tap_types::mips_oci_apb;
}

} // namespace

void mips_core::poll_fdc() {
    if (settings().mips.max_fdc_channels == 0) {
        return;
    }
    if (is_dbu_access_kind(access_kind())) {
        // Through a debug unit the FDC is pumped once for the whole system, by core 0 on its
        // thread 0; the other cores do nothing here.
        if (core_number() == 0) {
            fdc_pump(0);
        }
        return;
    }
    const std::uint32_t threads = std::min<std::uint32_t>(thread_count(), max_threads);
    for (std::uint32_t t = 0; t < threads; ++t) {
        fdc_pump(t);
    }
}

void mips_core::fdc_pump(std::uint32_t t) {
    check_thread(t);
    std::uint32_t channels = settings().mips.max_fdc_channels;
    if (channels == 0) {
        return;
    }
    const std::uint32_t kind = access_kind();
    const bool oci_or_hub = is_dbu_access_kind(kind) || kind == tdd::tap_types::mips_mdh ||
                            kind == tdd::tap_types::arm_csight_dap;
    // The unsigned comparison lets a core through when the top three bits of its implementation
    // register are 5 or more. The access kinds gathered above are exempt from the test.
    if (impcode_ < 0xA0000000u && !oci_or_hub) {
        return;
    }
    if (channels > mips_fdc::max_polled_channels) {
        // The lowered count is written back to the settings, so the receive check in
        // handle_fdc_rx_valid works with the same limit.
        settings().mips.max_fdc_channels = mips_fdc::max_polled_channels;
        channels = mips_fdc::max_polled_channels;
    }
    // The budget does not end the transmit loop. It is only counted down there, and what remains
    // decides how many receive scans follow.
    int budget = mips_fdc::scan_budget;
    target_comms& tc = *comms();
    channels::channel_manager& manager = channel();

    // One scan; true when the target refused the transmit word. A scan that does not take the
    // target's word still shows it; that word stays queued on the target and comes again, so
    // only a word taken is handed on (else the host would see it twice).
    auto scan = [&](std::uint32_t c, std::uint32_t word, bool no_tx, bool rx_wanted) {
        std::uint32_t tx = word;
        std::uint32_t rx = 0;
        std::uint32_t rx_channel = 0;
        bool rx_valid = false;
        bool blocked = false;
        // The received word carries its own channel, which can differ from the channel being sent
        // on, so rx_channel and not c is used for the delivery.
        tc.scan_fdc(t, c, tx, rx, no_tx, rx_valid, rx_wanted, blocked, rx_channel);
        if (rx_valid && rx_wanted) {
            handle_fdc_rx_valid(t, rx_channel, rx);
        }
        return blocked;
    };
    // A refused word: retried, then kept in slot A (and the bytes it could not carry in B).
    auto retry = [&](std::uint32_t c, std::uint32_t word, const std::uint8_t* rest,
                     std::size_t rest_count) {
        for (int i = 0; i < mips_fdc::word_retries; ++i) {
            --budget;
            // Retries do not take a received word, so one that shows up stays on the target for a
            // later scan.
            if (!scan(c, word, false, false)) {
                return true;
            }
        }
        fdc_pending& slots = fdc_state(t, c);
        slots.a.pending = true;
        slots.a.word = word;
        slots.b.pending = rest_count != 0;
        slots.b.word = 0;
        // The rest is at most one byte, as encode takes three or four bytes of a full group, so
        // one word in slot B holds it.
        if (rest_count != 0) {
            std::size_t taken = 0;
            slots.b.word = mips_fdc::encode(rest, rest_count, taken);
        }
        return false;
    };

    bool stop = false;
    for (std::uint32_t c = 0; c < channels && !stop; ++c) {
        for (int attempt = 0; attempt < mips_fdc::attempts_per_channel && !stop; ++attempt) {
            fdc_pending& slots = fdc_state(t, c);
            // Slot A goes before slot B because it holds the earlier bytes. Once A is accepted,
            // the next attempt finds B; new channel data is read only when both are empty.
            if (slots.a.pending) {
                if (scan(c, slots.a.word, false, true)) {
                    // A parked word that is refused again ends the transmit work for the remaining
                    // channels too, and the pump goes straight to the receive scans.
                    stop = true;
                } else {
                    slots.a.pending = false;
                }
                continue;
            }
            if (slots.b.pending) {
                if (scan(c, slots.b.word, false, true)) {
                    stop = true;
                } else {
                    slots.b.pending = false;
                }
                // After slot B the channel's turn is over, whether or not the word was accepted.
                break;
            }
            const std::uint32_t n =
                std::min(manager.channel_data_available(c, t, channels::internal_client),
                         mips_fdc::bytes_per_attempt);
            if (n == 0) {
                continue;
            }
            bool failed = false;
            // Whole groups of four go first and the remainder follows below: 10 available bytes
            // make two full groups and a tail of two.
            for (std::uint32_t w = 0; w < n / 4 && !failed; ++w) {
                std::uint8_t bytes[4] = {0, 0, 0, 0};
                if (manager.read_channel(c, t, channels::internal_client, bytes, 4) != 4) {
                    failed = true;
                    break;
                }
                std::size_t taken = 0;
                const std::uint32_t word = mips_fdc::encode(bytes, 4, taken);
                --budget;
                // If the retries fail too, the word and its unsent byte are already parked. The
                // loop must stop there, and the bytes not yet read stay in the channel for a later
                // attempt.
                if (scan(c, word, false, true) && !retry(c, word, bytes + taken, 4 - taken)) {
                    failed = true;
                    break;
                }
                // The first word got through but carried three bytes, so the fourth follows in a
                // word of its own before the next group is read.
                if (taken < 4) {
                    std::size_t rest_taken = 0;
                    const std::uint32_t rest =
                        mips_fdc::encode(bytes + taken, 4 - taken, rest_taken);
                    if (scan(c, rest, false, false) && !retry(c, rest, nullptr, 0)) {
                        failed = true;
                    }
                }
            }
            // The tail must not overtake a parked word, so it is left in the channel while either
            // slot is in use.
            if (failed || n % 4 == 0 || slots.a.pending || slots.b.pending) {
                continue;
            }
            std::uint8_t bytes[4] = {0, 0, 0, 0};
            const std::uint32_t got =
                manager.read_channel(c, t, channels::internal_client, bytes, n % 4);
            if (got == 0) {
                continue;
            }
            std::size_t taken = 0;
            // At most three bytes are left here, which encode takes in one word, so a refusal has
            // no rest to park.
            const std::uint32_t word = mips_fdc::encode(bytes, got, taken);
            --budget;
            if (scan(c, word, false, true)) {
                retry(c, word, nullptr, 0);
            }
        }
    }
    // These scans send nothing; they only collect words waiting on the target, up to one for each
    // unit of budget left. Channel 0 is just the scan's argument, since a received word names its
    // own channel.
    while (budget > 0) {
        --budget;
        scan(0, 0, true, true);
    }
}

void mips_core::handle_fdc_rx_valid(std::uint32_t t, std::uint32_t c, std::uint32_t word) {
    const char* source = "handle_fdc_rx_valid";
    if (c > settings().mips.max_fdc_channels || c >= fdc_channels) {
        log_message(static_cast<int>(soc_number()), core_number(), server_log_level::warning,
                    source, "Incoming Data on unexpected channel %d, Dropping\n",
                    static_cast<int>(c));
        return;
    }
    channels::channel_manager& manager = channel();
    // The room is checked before decoding and does not depend on the word's length: with exactly
    // four bytes free even a one-byte word is dropped. Since the scan has already taken the word
    // from the target, a drop here is final, and the warning is its only trace.
    if (manager.channel_space(c, t, channels::internal_client) > 4) {
        std::uint8_t bytes[4];
        const std::size_t n = mips_fdc::decode(word, bytes);
        manager.write_channel(c, t, channels::internal_client, bytes,
                              static_cast<std::uint32_t>(n));
        return;
    }
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::warning, source,
                "XQ Channel %d full, dropping FDC Word\n", static_cast<int>(c));
}

// ---------------------------------------------------------------------------------------------
// Trace configuration text

void mips_core::trace_config_text(std::ostream& out) {
    std::string section;
    if (trace_has_sdb_config()) {
        const std::uint32_t sdb = read_register(0, 0, 0xFFFFu, 1295).to_uint32();
        section = zel::format_text("[section 1]\nVERSION=5.0\nCore=%d\nGCR_CL_SDB_CONFIG=0x%08x\n",
                                   core_number(), sdb);
    } else {
        section = zel::format_text("[section 1]\nVERSION=4.0\nCore=%d\n", core_number());
    }
    // Both lists hold five registers in the order TCBCONTROLA to TCBCONTROLE. The text below picks
    // the values by position, and values[4] also decides on the counter lines, so the order must
    // not change.
    const std::vector<std::uint32_t> controls =
        is_dbu_access_kind(access_kind()) ? std::vector<std::uint32_t>{7699, 7700, 7708, 7709, 7711}
                                          : std::vector<std::uint32_t>{703, 704, 706, 708, 709};
    std::vector<comms::register_entry> entries;
    for (std::uint32_t index : controls) {
        entries.push_back({index, 4});
    }
    std::vector<std::uint32_t> values(controls.size(), 0);
    {
        // The halt, if these registers need one, lasts to the end of this block; the text is put
        // together after it is released.
        mips_scoped_halt halt(*this, 0, registers_need_halt(controls));
        comms::register_list list(entries, values);
        context().read_register_list(0, 0, -1, list);
    }
    const tdd::mips_core& record = config_record();
    out << zel::format_text(
        "%sTCBCONTROLA=0x%08x\nTCBCONTROLB=0x%08x\nTCBCONTROLC=0x%08x\nTCBCONTROLD=0x%08x\n"
        "TCBCONTROLE=0x%08x\nTCBCONFIG=0x%08x\nCONFIG=0x%08x\nCONFIG1=0x%08x\nCONFIG3=0x%08x\n"
        "CONFIG4=0x%08x\nCONFIG5=0x%08x\nCONFIG7=0x%08x\nPRID=0x%08x\nIFCTL=0x00000000\n"
        "IFCTL2=0x00000000\nTCBSYS=0x00000000\nguestIDBitWidth=0x%08x\n[section 2]\n",
        section.c_str(), values[0], values[1], values[2], values[3], values[4], record.tcbconfig,
        record.config[0], record.config[1], record.config[3], record.config[4], record.config[5],
        record.config[7], record.prid, guest_id_bits());

    const std::uint32_t counters = record.perfctl_count;
    // Counter lines are written only when the record gives a nonzero count and bit 0 of
    // TCBCONTROLE is set.
    if (counters == 0 || counters == tdd::not_given || (values[4] & 1u) == 0) {
        return;
    }
    static constexpr std::uint32_t perfctl[] = {97, 161, 225, 289};
    // The table above has four registers, so a larger count is cut to four to keep the index
    // inside it.
    const std::uint32_t per_tc = std::min<std::uint32_t>(counters, 4);
    const std::uint32_t threads = std::min<std::uint32_t>(thread_count(), max_threads);
    int running = 0;
    for (std::uint32_t t = 0; t < threads; ++t) {
        int within = 0;
        for (std::int32_t tcn = 0; tcn < tc_count_; ++tcn) {
            const core_state state = get_state(t, tcn, true);
            for (std::uint32_t j = 0; j < per_tc; ++j) {
                std::uint32_t value = 0;
                // An offline context still gets its lines, with the value 0, so the numbering of
                // the later counters does not shift.
                if (state.state != core_state_code::core_offline) {
                    value = read_register(t, 0, static_cast<std::uint32_t>(tcn), perfctl[j])
                                .to_uint32();
                }
                // The first two numbers run on over the whole core, while the last restarts for
                // each thread. On core 0 with two threads of one context and two counters each,
                // the lines begin C0(pm0)0:0, C1(pm1)0:1, C2(pm2)0:0 and C3(pm3)0:1.
                out << zel::format_text("C%d(pm%d)%d:%d=0x%08x\n", running, running, core_number(),
                                        within, value);
                ++running;
                ++within;
            }
        }
    }
}
