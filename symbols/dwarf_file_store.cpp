/*
 * Keeps each distinct name in files_, where its position is its file index, with two maps leading
 * back to that index: by name without regard to case, and by key. AddFile is the one writer and
 * updates them together, so a name in files_ has a record list that is never empty, and lookups
 * can take its front(). Returned pointers lead into these containers, and a later AddFile may move
 * what they point to.
 */
#include "symbols/dwarf_file_store.h"

#include <algorithm>
#include <iomanip>

namespace symbols {

int CDWARFFileStore::AddFile(const char* name, std::uint32_t key, void* data, const char* raw) {
    if (name == nullptr || *name == '\0')
        return -1;
    auto at = records_.find(name);
    std::int32_t index;
    if (at != records_.end()) {
        index = at->second.front().index;
    } else {
        index = static_cast<std::int32_t>(files_.size());
        const char* kept = nullptr;
        if (raw != nullptr) {
            std::string text = raw;
            std::replace(text.begin(), text.end(), '\\', '/');
            // A deque leaves its existing strings in place when one is added at the end, so the
            // raw pointers held by earlier File entries stay valid.
            raw_texts_.push_back(std::move(text));
            kept = raw_texts_.back().c_str();
        }
        files_.push_back(File{name, kept});
        at = records_.emplace(name, std::vector<Record>()).first;
        // Readers of DWARF 2 to 5 register a name under many automatic keys.
        at->second.reserve(static_cast<std::int32_t>(key) < 0 ? 32 : 4);
    }
    // Keys arrive in any order (unit offsets and automatic keys mix in one name); an equal key
    // goes after the ones already there.
    std::vector<Record>& list = at->second;
    const auto place = std::upper_bound(list.begin(), list.end(), key,
                                        [](std::uint32_t k, const Record& r) { return k < r.key; });
    list.insert(place, Record{key, data, index});
    // emplace leaves a key that is already present alone: if key 7 comes first with index 0 and
    // later with index 2, IndexOfKey(7) still gives 0.
    keys_.emplace(key, index);
    return index;
}

const char* CDWARFFileStore::NameAt(std::uint64_t index) const {
    return index < files_.size() ? files_[index].name.c_str() : "";
}

std::pair<const char*, const char*> CDWARFFileStore::EntryAt(std::uint64_t index) const {
    // Unlike NameAt, this throws std::out_of_range for an index that is not below the count.
    const File& f = files_.at(index);
    return {f.name.c_str(), f.raw};
}

const char* CDWARFFileStore::RawNameAt(std::uint64_t index) const {
    if (index >= files_.size())
        return "";
    const File& f = files_[index];
    return f.raw != nullptr ? f.raw : f.name.c_str();
}

int CDWARFFileStore::IndexOfName(const char* name) const {
    if (name == nullptr)
        return -1;
    const auto at = records_.find(name);
    return at == records_.end() ? -1 : at->second.front().index;
}

int CDWARFFileStore::IndexOfKey(std::uint32_t key) const {
    const auto at = keys_.find(key);
    return at == keys_.end() ? -1 : at->second;
}

const CDWARFFileStore::Record* CDWARFFileStore::Find(const char* name, std::uint32_t key) const {
    if (name == nullptr || *name == '\0')
        return &not_found_;
    const auto at = records_.find(name);
    if (at == records_.end())
        return &not_found_;
    const std::vector<Record>& list = at->second;
    // With keys 10, 20 and 40, the all-ones key gives 10, then 10 gives 20, 25 gives 40, and 40
    // gives the not-found record.
    if (key == ~std::uint32_t(0))
        return &list.front();
    const auto next = std::upper_bound(list.begin(), list.end(), key,
                                       [](std::uint32_t k, const Record& r) { return k < r.key; });
    return next == list.end() ? &not_found_ : &*next;
}

std::ostream& CDWARFFileStore::Print(std::ostream& out) const {
    out << '\n' << "CDWARFFileTable" << '\n' << "Index  -> Name map" << '\n';
    for (std::size_t i = 0; i < files_.size(); ++i) {
        out << files_[i].name << '\n' << std::setw(4) << std::setfill(' ') << i << ':';
        for (const Record& r : records_.at(files_[i].name))
            out << " (" << r.key << ", " << r.data << ")";
        out << '\n';
    }
    return out;
}

} // namespace symbols
