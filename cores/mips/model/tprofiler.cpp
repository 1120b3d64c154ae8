/*
 * Drives periodic PC sampling of a core and sends the results to its profiler channel. Each
 * monitoring step calls run, which checks the settings and the period timer and then calls the
 * virtual sample in short bursts for the selected threads. The Korva variant writes fixed-size
 * marker records; the MIPS variant reads raw samples from its source and decodes them. Two flags
 * carry state between calls: data_lost_ is what sample reports, and restart_pending_ makes the
 * MIPS variant read its sample layouts again.
 */
#include "cores/mips/model/tprofiler.h"

#include "cores/access/channel_manager.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

const char* const sampling_log_source = "profile_sampling";
const char* const buffer_full_text =
    "  Buffer full, %d bytes remaining in buffer, profile data lost.\n";

constexpr std::uint32_t restart_marker_size = 26;
constexpr std::uint32_t max_burst = 8;
// The largest record size estimate whose samples are decoded.
constexpr std::uint32_t max_record_size_estimate = 1023;
constexpr std::size_t korva_record_size = 11;
// Below this much channel space before a record, Korva records say that room runs short.
constexpr std::uint32_t korva_low_space = 5120;

} // namespace

tprofiler::tprofiler(const probe_settings* settings, channels::channel_manager* channels,
                     std::uint32_t thread_count, clock now)
    : thread_count_(thread_count), settings_(settings), channels_(channels), now_(std::move(now)) {
    timer_.stop();
}

tprofiler::~tprofiler() = default;

std::uint32_t tprofiler::channel_space() const {
    // Without a channel manager the space counts as 0, so restart writes no marker and the Korva
    // sampler reports a full buffer.
    return channels_ == nullptr
               ? 0
               : channels_->channel_space(channels::profiler_channel, 0, channels::internal_client);
}

bool tprofiler::write_records(const std::uint8_t* data, std::uint32_t length) {
    return channels_ != nullptr &&
           channels_->write_channel(channels::profiler_channel, 0, channels::internal_client, data,
                                    length) == length;
}

void tprofiler::log_buffer_full(std::uint32_t space) const {
    log_message(soc_, core_, server_log_level::warning, sampling_log_source, buffer_full_text,
                static_cast<int>(space));
}

void tprofiler::restart() {
    // The marker is skipped when the channel is short of room, but the flags below are reset
    // either way, so a full channel does not hold up a new run.
    if (channel_space() > restart_marker_size) {
        std::array<std::uint8_t, restart_marker_size> marker{};
        marker[0] = 65; // 'A'
        marker[22] = 3;
        write_records(marker.data(), restart_marker_size);
    }
    restart_pending_ = true;
    data_lost_ = false;
}

void tprofiler::run(std::uint32_t soc, std::uint32_t core) {
    if (settings_ == nullptr) {
        return;
    }
    soc_ = static_cast<int>(soc);
    core_ = static_cast<int>(core);
    const std::uint32_t duration = settings_->sampling_duration;
    // Only the change from a non-zero duration to 0 ends a run, so later steps with 0 do not write
    // the marker again. This stands before the core check because last_duration_ must follow the
    // setting even while another core is selected.
    if (last_duration_ != 0 && duration == 0) {
        restart();
        restart_pending_ = true;
    }
    last_duration_ = duration;
    if (duration == 0 || settings_->sampling_soc_num != soc ||
        settings_->sampling_core_num != core) {
        return;
    }
    if (!timer_.expired(now_())) {
        return;
    }
    // The period starts before the sampling, so the time spent in sample counts against it and
    // remaining_us below can measure what is left.
    timer_.start(duration, now_());
    std::uint32_t mask = settings_->sampling_threads;
    if (mask == 0) {
        return;
    }
    // Bursts of at most 8 samples per thread, while more than a fifth of the period remains.
    const std::uint64_t reserve_us = std::uint64_t{duration} * 200;
    // One sample plus the extra ones: 19 oversamples give 20, taken in bursts of 8, 8 and 4.
    std::uint64_t n = std::uint64_t{settings_->sampling_oversamples} + 1;
    while (n > 0) {
        const auto burst = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, max_burst));
        for (std::uint32_t i = 0; i < thread_count_ && i < 32; ++i) {
            const std::uint32_t bit = std::uint32_t{1} << i;
            // A thread that lost data is left out for the rest of this period; the next period
            // takes the mask from the settings again.
            if ((mask & bit) != 0 && !sample(i, burst)) {
                mask &= ~bit;
            }
        }
        // Checked after a whole pass, so each selected thread gets at least one burst. With a
        // duration of 10 the reserve is 2000 us of a 10000 us period.
        if (timer_.remaining_us(now_()) < reserve_us) {
            return;
        }
        n -= burst;
    }
}

korva_tprofiler::korva_tprofiler(const probe_settings* settings,
                                 channels::channel_manager* channels, std::uint32_t thread_count,
                                 clock now)
    : tprofiler(settings, channels, thread_count, std::move(now)) {}

bool korva_tprofiler::sample(std::uint32_t thread, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t space = channel_space();
        if (space < korva_record_size) {
            set_data_lost(true);
            log_buffer_full(space);
            break;
        }
        // The loss flag still holds the outcome of the previous record, so the first record that
        // fits after a loss carries marker_lost. A successful write then clears the flag. The
        // marker goes out lowest byte first.
        const std::uint32_t marker = data_lost()               ? marker_lost
                                     : space < korva_low_space ? marker_low_space
                                                               : marker_ok;
        const std::array<std::uint8_t, korva_record_size> record = {
            61, // '='
            static_cast<std::uint8_t>(thread),
            static_cast<std::uint8_t>(thread >> 8),
            static_cast<std::uint8_t>(thread >> 16),
            0,
            0,
            static_cast<std::uint8_t>(marker),
            static_cast<std::uint8_t>(marker >> 8),
            static_cast<std::uint8_t>(marker >> 16),
            static_cast<std::uint8_t>(marker >> 24),
            0};
        if (!write_records(record.data(), korva_record_size)) {
            set_data_lost(true);
            break;
        }
        set_data_lost(false);
    }
    return !data_lost();
}

ejtag_sample_source::~ejtag_sample_source() = default;

mips_tprofiler::mips_tprofiler(const probe_settings* settings, channels::channel_manager& channels,
                               ejtag_sample_source& source, clock now)
    : tprofiler(settings, &channels, channels::thread_count, std::move(now)), source_(&source) {}

// With null settings run returns at once, and source_ stays null, so a direct call of sample reads
// nothing and just returns the state of the loss flag.
mips_tprofiler::mips_tprofiler(core_part&, mips_core&, channels::channel_manager& channels,
                               std::uint32_t channel, std::uint32_t flag)
    : tprofiler(nullptr, &channels, channels::thread_count), channel_(channel), flag_(flag) {
    static_cast<void>(flag_);
}

bool mips_tprofiler::sample(std::uint32_t thread, std::uint32_t count) {
    if (source_ == nullptr) {
        return !data_lost();
    }
    const std::uint32_t space = channel_space();
    // Layouts and estimate are cached until the next restart, which saves reading the registers
    // for each burst.
    if (restart_pending()) {
        layouts_ = source_->layouts(thread);
        set_restart_pending(false);
        estimate_ = pc_sampling::record_size_estimate(layouts_);
    }
    // Room is checked for the whole burst before the read. The product is 64 bits wide, so a large
    // count cannot wrap to a small value and pass.
    if (space < std::uint64_t{count} * estimate_) {
        set_data_lost(true);
        log_buffer_full(space);
    } else if (estimate_ <= max_record_size_estimate) {
        std::vector<std::uint8_t> records;
        const std::uint32_t width = pc_sampling::total_width(layouts_);
        if (width > 0) {
            std::vector<std::uint8_t> buffer(sample_buffer_size, 0);
            source_->read_samples(thread, width, count, buffer.data(), buffer.size());
            pc_sampling::decode_samples(layouts_, buffer.data(), buffer.size(), count, records);
        }
        if (!records.empty()) {
            set_data_lost(
                !write_records(records.data(), static_cast<std::uint32_t>(records.size())));
        }
    }
    return !data_lost();
}
