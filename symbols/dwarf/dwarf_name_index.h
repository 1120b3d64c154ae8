#pragma once

// The reader's pooled texts and its index from a name to the numbers of the entries that bear
// it. Pooled texts live as long as the pool, so equal texts are one pointer; the index holds
// .debug_info offsets while the debug information is read, and entry numbers once
// `ConvertOffsets` has run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf_hashes.h"
#include "symbols/dwarf/sorted_vector.h"

namespace symbols {

class CDWARFEntryList;

class CDWARFStringPool {
public:
    // The bytes of text storage in one chunk.
    static constexpr std::ptrdiff_t kChunkText = 4072;

    CDWARFStringPool() = default;
    ~CDWARFStringPool() { Reset(); }
    CDWARFStringPool(const CDWARFStringPool&) = delete;
    CDWARFStringPool& operator=(const CDWARFStringPool&) = delete;

    // The pooled copy of a text; null for null.
    const char* Intern(const char* text);
    // Frees every pooled text.
    void Reset();
    std::size_t Count() const { return texts_.size(); }
    std::size_t BucketCount() const { return texts_.bucket_count(); }

private:
    struct Chunk {
        char text[kChunkText];
        std::shared_ptr<Chunk> previous;
    };
    char* place(std::size_t bytes);

    std::shared_ptr<Chunk> newest_;
    char* write_ = nullptr;
    std::ptrdiff_t free_ = 0;
    // Texts longer than a chunk, each in storage of its own.
    std::vector<std::unique_ptr<char[]>> long_texts_;
    boost::unordered_set<const char*, NameHash, NameEqual> texts_;
};

// How the name index turns its offsets into entry numbers, with progress.
class COffsetToIndex {
public:
    virtual ~COffsetToIndex() = default;
    // Replaces the number in place.
    virtual void Map(std::uint32_t* number) = 0;
    virtual void Start(int message, std::int64_t total, std::int64_t* step) = 0;
    virtual void Advance() = 0;
};

class NameIndex {
public:
    using Numbers = SortedVector<std::uint32_t>;
    // The progress phase of the conversion.
    static constexpr int kConversionPhase = progress_phase_names;

    explicit NameIndex(CDWARFEntryList& store);

    // Keeps the name (the first pointer given for a text stays) and, with `record`, adds the
    // value to its numbers. Answers the kept pointer; the empty text for a null or empty name.
    const char* Add(const char* name, std::uint32_t value, bool record);
    void Remove(const char* name, std::uint32_t value);
    // The numbers of a name; an empty set for an unknown one.
    const Numbers& Find(const char* name) const;
    // Removes the values of an ascending sequence from the name's numbers.
    void RemoveAll(const char* name, const std::vector<std::uint32_t>& ascending);
    std::vector<const char*> AllNames() const;
    // Runs once: every number through the converter, name by name.
    void ConvertOffsets(COffsetToIndex& converter);
    // With a name, the entries of that name and their parents; without one (null), every name
    // in strcmp order with its numbers: offsets twelve to a line before the conversion, one
    // entry a line after it. A number that names no entry of the store is written as such.
    void Dump(std::ostream& out, const char* name) const;
    // -1 before the conversion, then the number of names converted.
    int Converted() const { return converted_; }
    CDWARFEntryList& Store() const { return *store_; }
    std::size_t NameBucketCount() const { return names_.bucket_count(); }
    std::size_t NumberBucketCount() const { return numbers_.bucket_count(); }
    // The hashed containers' default: one entry a bucket.
    float MaxLoadFactor() const { return numbers_.max_load_factor(); }

private:
    CDWARFEntryList* store_;
    boost::unordered_set<const char*, NameHash, NameEqual> names_;
    boost::unordered_map<const char*, Numbers, NameHash, NameEqual> numbers_;
    int converted_ = -1;
};

} // namespace symbols
