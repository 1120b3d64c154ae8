#pragma once

// Sections and segments of a program file, read from its section table through section handles.

#include <cstdint>
#include <functional>
#include <vector>

#include "objfile/handles.h"
#include "symbols/program_file/program_file_share.h"
#include "symbols/program_file/program_file_views.h"

class CSectionTable;

class SectionImpl : public Section {
public:
    SectionImpl(const program_file::FileShare& file, const handles::SectionHandle& handle);
    int kind() override;
    int attributes() override;
    std::string name() override;
    std::uint64_t virtual_address() override;
    std::uint64_t physical_address() override;
    int address_space() override;
    std::int64_t size() override;
    std::int64_t memory_size() override;
    std::int64_t alignment() override;
    int word_size() override;
    Scripting::Any contents() override;
    bool contains(const Section& other) override;
    std::string __repr__() override;
    std::string __str__() override;

private:
    std::uint8_t RawAttributes();

    program_file::FileShare file_;
    CSectionTable* table_;
    handles::SectionHandle handle_;
};

class SectionListImpl : public SectionList {
public:
    SectionListImpl(const program_file::FileShare& file,
                    std::vector<handles::SectionHandle> handles)
        : file_(file), handles_(std::move(handles)) {}
    Section* item(std::size_t index) override;
    std::size_t length() override { return handles_.size(); }

private:
    program_file::FileShare file_;
    std::vector<handles::SectionHandle> handles_;
};

namespace program_file {

// The sections (segments false) or the segments (true) of the file, in table order.
SectionList* SectionsOf(const FileShare& file, bool segments);
// How many of the first `size` bytes of the section the table holds: a section whose header
// promises more than the file has gives only what is there.
std::uint64_t HeldContentsLength(CSectionTable& table, const handles::SectionHandle& section,
                                 std::int64_t size);
// The length of the held prefix of `size` bytes, given whether the byte at an offset is held;
// offsets from 2 GiB on are never held.
std::uint64_t HeldPrefixLength(std::int64_t size, const std::function<bool(std::uint64_t)>& holds);
// Whether [inner, inner + inner_size) lies inside [outer, outer + outer_size), without the
// sums wrapping around.
bool RangeHolds(std::uint64_t outer, std::uint64_t outer_size, std::uint64_t inner,
                std::uint64_t inner_size);

} // namespace program_file
