#pragma once

// A bounded most-recently-used list of texts with an active flag, as the library keeps the
// hardware support packages chosen for a probe. Most recent first, no two entries equal.

#include "foundation/settings/section.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Nail {

class ZizSettingsList {
public:
    using const_iterator = std::vector<std::string>::const_iterator;

    static constexpr std::uint32_t default_max_size = 10;

    // Empty and inactive.
    explicit ZizSettingsList(std::uint32_t max_size = default_max_size);

    // The list stored in the section; the fallback when the section holds no entry.
    static ZizSettingsList Load(const zel::persistence::isection& section,
                                const ZizSettingsList& fallback);
    static ZizSettingsList Load(const zel::persistence::isection& section);
    // Writes the bound, the flag and the entries oldest first, removing entries left from a
    // longer list.
    void Save(zel::persistence::iosection& section) const;

    // Moves the text to the front (adding it when new), then trims.
    void Add(const std::string& text);
    void Remove(const std::string& text);
    // Takes all three, keeping the first of equal entries, then trims.
    void Assign(std::uint32_t max_size, bool active, const std::vector<std::string>& entries);
    // Drops the oldest entries beyond the bound.
    void Trim();

    // The first entry when the list is active, else the empty text.
    std::string First() const;
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    std::size_t Size() const { return entries_.size(); }
    std::uint32_t MaxSize() const { return max_size_; }
    const std::vector<std::string>& Entries() const { return entries_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::uint32_t max_size_;
    bool active_ = false;
    std::vector<std::string> entries_;
};

} // namespace Nail
