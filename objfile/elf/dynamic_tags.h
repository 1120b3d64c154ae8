#pragma once

// The tags of a dynamic segment as the section table reads them: each tag's value, and the
// lookup that answers a default for a tag the segment does not carry.

#include <cstdint>
#include <map>

// A 32-bit file's dynamic tags (d_tag to d_val), one value per tag, ordered by signed comparison
// of the tags.
using DynamicTagMap = std::map<std::int32_t, std::uint32_t>;
// A 64-bit file's.
using DynamicTagMap64 = std::map<std::int64_t, std::uint64_t>;

// The tag's value, or the default when the map does not hold the tag (a value of 0 it holds is
// answered as 0). A caller that divides by a value must check it: a missing tag reads as the
// default.
template <class Tag, class Value>
Value DynamicTagValue(const std::map<Tag, Value>& map, typename std::map<Tag, Value>::key_type tag,
                      typename std::map<Tag, Value>::mapped_type fallback) {
    if (map.empty())
        return fallback;
    const auto at = map.lower_bound(tag);
    return at != map.end() && at->first == tag ? at->second : fallback;
}
