#include "protocol/client/ziz_settings_list.h"

#include <algorithm>

namespace Nail {

namespace {

const char* const max_size_key = "max_size";
const char* const active_key = "active";
// The entries' keys, from index 0 for the oldest.
const char* const entry_key_format = "@%d";

} // namespace

ZizSettingsList::ZizSettingsList(std::uint32_t max_size) : max_size_(max_size) {}

ZizSettingsList ZizSettingsList::Load(const zel::persistence::isection& section,
                                      const ZizSettingsList& fallback) {
    const auto stored = section.get_list(entry_key_format, 0);
    if (stored.empty()) {
        return fallback;
    }
    ZizSettingsList list(section.get_uint32(max_size_key, default_max_size));
    list.active_ = section.get_uint32(active_key, 0) != 0;
    for (const auto& entry : stored) {
        list.Add(entry);
    }
    return list;
}

ZizSettingsList ZizSettingsList::Load(const zel::persistence::isection& section) {
    return Load(section, ZizSettingsList());
}

void ZizSettingsList::Save(zel::persistence::iosection& section) const {
    section.set_uint32(max_size_key, max_size_);
    section.set_uint32(active_key, active_ ? 1 : 0);
    section.set_list(entry_key_format,
                     zel::persistence::string_list(entries_.rbegin(), entries_.rend()), 0);
}

void ZizSettingsList::Add(const std::string& text) {
    Remove(text);
    entries_.insert(entries_.begin(), text);
    Trim();
}

void ZizSettingsList::Remove(const std::string& text) {
    const auto found = std::find(entries_.begin(), entries_.end(), text);
    if (found != entries_.end()) {
        entries_.erase(found);
    }
}

void ZizSettingsList::Assign(std::uint32_t max_size, bool active,
                             const std::vector<std::string>& entries) {
    max_size_ = max_size;
    active_ = active;
    entries_.clear();
    for (const auto& entry : entries) {
        if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) {
            entries_.push_back(entry);
        }
    }
    Trim();
}

void ZizSettingsList::Trim() {
    if (entries_.size() > max_size_) {
        entries_.resize(max_size_);
    }
}

std::string ZizSettingsList::First() const {
    return active_ && !entries_.empty() ? entries_.front() : std::string();
}

} // namespace Nail
