#include "simulators/session/soc_layout.h"

#include "foundation/log/logger.h"
#include "foundation/text/regex.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <cctype>

namespace simulator {

namespace {

const char* const auto_entry = "auto";
const char* const ignore_entry = "ignore";
const char* const bad_entry_prefix = "Badly formatted core id in soc-layout: ";
const char* const assigning_format = "Assigning core #%d to position s%dc%d";
const char* const ignoring_format = "Ignoring core #%d";

// A core position of the setting: s<SoC>c<core>, blanks around it allowed.
const zel::regex& position_pattern() {
    static const zel::regex pattern("\\s*s(\\d+)c(\\d+)\\s*$", zel::regex::perl);
    return pattern;
}

constexpr std::uint32_t all_ones = 0xFFFFFFFF;
constexpr std::uint32_t largest_position = 0xFFFF;
// Words of the records.
constexpr std::size_t kind_word = 1;
constexpr std::size_t cluster_word = 16;
constexpr std::uint32_t cluster_mask = 0xF;
constexpr std::size_t soc_core_count_word = 6;
constexpr std::size_t board_soc_count_word = 2;

bool is_mips(const core_record& record) {
    if (!record || record->words.size() <= kind_word) {
        return false;
    }
    const std::uint32_t kind = record->words[kind_word];
    return kind == core_kind::mips32 || kind == core_kind::mips64;
}

// The number of cores of the MIPS core's cluster.
std::uint32_t cluster_size(const core_record& record) {
    const std::uint32_t word =
        record->words.size() > cluster_word ? record->words[cluster_word] : 0;
    return (word & cluster_mask) + 1;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The 16-bit number of the digits, or none when it does not fit.
std::optional<std::uint32_t> position_number(const std::string& digits) {
    std::uint32_t value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > largest_position) {
            return std::nullopt;
        }
    }
    return value;
}

core_record placeholder_record() {
    return make_core_description(core_kind::placeholder);
}

} // namespace

std::shared_ptr<core_description> make_core_description(std::uint32_t kind) {
    auto record = std::make_shared<core_description>();
    std::vector<std::uint32_t>& w = record->words;
    if (kind >= 1 && kind <= 6) {
        w.assign(54, all_ones);
        w[0] = 216;
        w[1] = kind;
        w[2] = 1;
        std::fill(w.begin() + 3, w.begin() + 7, 0u);
        std::fill(w.begin() + 7, w.begin() + 10, 1u);
        w[10] = w[11] = 0;
        w[16] = 0;
        w[17] = 1;
        w[18] = w[19] = 0;
    } else if (kind == core_kind::mips32 || kind == core_kind::mips64) {
        w.assign(28, all_ones);
        w[0] = 112;
        w[1] = kind;
    } else {
        w = {8, kind};
    }
    return record;
}

soc_layout::soc_layout(const std::string& setting, zel::logger& logger)
    : entries_(zel::tokenize(setting, ",")), logger_(logger) {
    description_.board[board_soc_count_word] = 1;
}

std::optional<target_selector> soc_layout::assign(const core_record& record) {
    std::optional<target_selector> position;
    if (core_number_ < entries_.size() && entries_[core_number_] != auto_entry) {
        position = place_explicitly(entries_[core_number_], record);
    } else {
        position = place_automatically(record);
    }
    if (position) {
        logger_.info(zel::format_text(assigning_format, static_cast<int>(core_number_),
                                      static_cast<int>(position->soc),
                                      static_cast<int>(position->core)));
    } else {
        logger_.info(zel::format_text(ignoring_format, static_cast<int>(core_number_)));
    }
    ++core_number_;
    return position;
}

std::optional<target_selector> soc_layout::place_explicitly(const std::string& entry,
                                                            const core_record& record) {
    if (lower(entry) == ignore_entry) {
        return std::nullopt;
    }
    zel::smatch match;
    std::optional<std::uint32_t> soc;
    std::optional<std::uint32_t> core;
    if (zel::regex_match(entry, match, position_pattern())) {
        soc = position_number(match[1].str());
        core = position_number(match[2].str());
    }
    // A number beyond 16 bits names no position either.
    if (!soc || !core) {
        logger_.error(bad_entry_prefix + entry);
        return std::nullopt;
    }
    target_selector position;
    position.soc = *soc;
    position.core = *core;
    put(position.soc, position.core, record);
    return position;
}

target_selector soc_layout::place_automatically(const core_record& record) {
    std::vector<soc_entry>& socs = description_.socs;
    bool new_soc = socs.empty();
    if (!new_soc && !socs.back().cores.empty()) {
        const core_record& last = socs.back().cores.back();
        const bool mips = is_mips(record);
        if (mips != is_mips(last)) {
            new_soc = true;
        } else if (mips && socs.back().cores.size() >= cluster_size(last)) {
            new_soc = true;
        }
    }
    if (new_soc) {
        add_soc();
    }
    socs.back().cores.push_back(record);
    target_selector position;
    position.soc = static_cast<std::uint32_t>(socs.size() - 1);
    position.core = static_cast<std::uint32_t>(socs.back().cores.size() - 1);
    return position;
}

void soc_layout::put(std::uint32_t soc, std::uint32_t core, const core_record& record) {
    std::vector<soc_entry>& socs = description_.socs;
    while (socs.size() <= soc) {
        add_soc();
    }
    std::vector<core_record>& cores = socs[soc].cores;
    while (cores.size() <= core) {
        cores.push_back(placeholder_record());
    }
    cores[core] = record;
}

void soc_layout::add_soc() {
    soc_entry entry;
    entry.record = {40, 1, 4, 0, 0, 0, 1, 0, 0, 1};
    description_.socs.push_back(std::move(entry));
}

target_description soc_layout::finish() {
    std::vector<soc_entry>& socs = description_.socs;
    while (!socs.empty() && socs.back().cores.empty()) {
        socs.pop_back();
    }
    for (soc_entry& soc : socs) {
        if (soc.cores.empty()) {
            soc.cores.push_back(placeholder_record());
        }
        soc.record[soc_core_count_word] = static_cast<std::uint32_t>(soc.cores.size());
    }
    description_.board[board_soc_count_word] = static_cast<std::uint32_t>(socs.size());
    return description_;
}

} // namespace simulator
