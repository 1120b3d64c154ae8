#pragma once

// The source-file names that the DWARF readers register for one object file: each distinct name
// (letter case aside) gets the next file index, keeps the raw text it was first registered with,
// and collects the (key, data) pairs of every registration; a key leads to the index it was
// first registered for. A name's registrations are kept in ascending key order, so that a
// reader walks them by passing the key of the previous one.

#include <strings.h>

#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace symbols {

class CDWARFFileStore {
public:
    // One registration of a name.
    struct Record {
        std::uint32_t key;
        void* data;
        std::int32_t index;
    };

    // The file index; -1 for a null or empty name. Backslashes of the raw text become "/".
    int AddFile(const char* name, std::uint32_t key, void* data, const char* raw);

    // The number of distinct names.
    std::uint32_t Count() const { return static_cast<std::uint32_t>(files_.size()); }
    std::uint32_t DistinctNameCount() const { return static_cast<std::uint32_t>(records_.size()); }
    // (name, raw text or null) of an index below the count.
    std::pair<const char*, const char*> EntryAt(std::uint64_t index) const;
    // "" when the index is not below the count.
    const char* NameAt(std::uint64_t index) const;
    // The raw text registered with the name, else the name; "" out of range.
    const char* RawNameAt(std::uint64_t index) const;
    // -1 when absent.
    int IndexOfName(const char* name) const;
    int IndexOfKey(std::uint32_t key) const;
    // The name's first record (its lowest key) for the key all ones; otherwise the record after
    // the last one whose key is not above the one given, so that passing a record's key gives
    // the next. The not-found record (key all ones, index -1) for a null, empty or unknown name,
    // or when no record's key is above the one given.
    const Record* Find(const char* name, std::uint32_t key) const;
    const Record* NotFound() const { return &not_found_; }

    // The listing of the file map: a heading, then each name with its index and registrations.
    std::ostream& Print(std::ostream& out) const;

private:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };
    struct File {
        std::string name;
        // Into raw_texts_; null when none was given.
        const char* raw;
    };

    std::vector<File> files_;
    std::map<std::string, std::vector<Record>, NoCase> records_;
    std::map<std::uint32_t, std::int32_t> keys_;
    std::deque<std::string> raw_texts_;
    Record not_found_{~std::uint32_t(0), nullptr, -1};
};

} // namespace symbols
