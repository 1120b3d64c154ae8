#include "symbols/abbreviated_file_table.h"

#include <algorithm>
#include <utility>

#include "objfile/obj_file_mux.h"
#include "symbols/extended_file_table.h"

namespace symbols {

// One file while the abbreviations are built: its entry, whose text is held reversed, and the
// components of that text as (start, length) slices.
struct CAbbreviatedFileTable::WorkRecord {
    std::string* entry = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> components;

    // Past the last component the text is empty.
    std::string Component(std::size_t depth) const {
        if (depth >= components.size())
            return std::string();
        return entry->substr(components[depth].first, components[depth].second);
    }
};

namespace {

using AbbreviationWork = std::vector<std::pair<std::size_t, std::size_t>>;

// The reversed name cut at "/": a "/" as the last character ends the list, so a leading "/"
// of the name gives no component.
AbbreviationWork CutReversed(const std::string& text) {
    AbbreviationWork components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        if (slash == std::string::npos) {
            components.emplace_back(start, text.size() - start);
            break;
        }
        components.emplace_back(start, slash - start);
        start = slash + 1;
        if (start == text.size())
            break;
    }
    return components;
}

} // namespace

CAbbreviatedFileTable::CAbbreviatedFileTable(CExtendedFileTable& extended)
    : CFileTable(extended.OwningObjFile()), extended_(extended) {}

CAbbreviatedFileTable::CAbbreviatedFileTable(CExtendedFileTable& extended,
                                             const CAbbreviatedFileTable& other)
    : CFileTable(extended.OwningObjFile()), extended_(extended),
      abbreviations_(other.abbreviations_) {}

CAbbreviatedFileTable::H CAbbreviatedFileTable::iterate(H& file) {
    return extended_.iterate(file);
}

const char* CAbbreviatedFileTable::operator[](const H& file) {
    if (extended_.IsABadHandle(file))
        return "";
    return abbreviations_[file.Copy()].c_str();
}

bool CAbbreviatedFileTable::HasSource(const H& file) {
    return extended_.HasSource(file);
}

CAbbreviatedFileTable::H CAbbreviatedFileTable::Lookup(const char* name, H& first, H& last,
                                                       bool range_only) {
    return extended_.Lookup(name, first, last, range_only);
}

CAbbreviatedFileTable::H CAbbreviatedFileTable::GetFileTableIndexOf(const H& position) {
    return extended_.GetFileTableIndexOf(position);
}

CAbbreviatedFileTable::H CAbbreviatedFileTable::Next(const H& position) {
    return extended_.Next(position);
}

CAbbreviatedFileTable::H CAbbreviatedFileTable::Index(const char* name) {
    if (name == nullptr)
        return handles::NullFileHandle();
    std::string query = CObjFileMux::ConvertPathSeparators(name, '/');
    H first = handles::NullFileHandle();
    H last = handles::NullFileHandle();
    const H found = extended_.Lookup(name, first, last, false);
    if (found != handles::NoMatchFileHandle()) {
        const H file = extended_.GetFileTableIndexOf(found);
        if (!extended_.IsABadHandle(file))
            return file;
    }
    const H exact = extended_.Index(name);
    if (!extended_.IsABadHandle(exact))
        return exact;
    std::reverse(query.begin(), query.end());
    for (H p = first; p < last; p = extended_.Next(p)) {
        const H file = extended_.GetFileTableIndexOf(p);
        std::string text = extended_[file];
        std::reverse(text.begin(), text.end());
        if (query.size() < text.size() && text.compare(0, query.size(), query) == 0 &&
            text[query.size()] == '/')
            return file;
    }
    return handles::NullFileHandle();
}

void CAbbreviatedFileTable::Build() {
    if (extended_.Elements() == 0)
        return;
    std::vector<WorkRecord> records;
    for (TableRange<H> r = extended_.begin(); r != extended_.end();
         r.current = extended_.iterate(r.next)) {
        std::string& entry =
            abbreviations_.emplace(r.current.Copy(), extended_[r.current]).first->second;
        std::reverse(entry.begin(), entry.end());
        records.push_back(WorkRecord{&entry, CutReversed(entry)});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const WorkRecord& a, const WorkRecord& b) { return *a.entry < *b.entry; });
    Abbreviate(records);
}

void CAbbreviatedFileTable::Abbreviate(std::vector<WorkRecord>& records) {
    struct Range {
        std::size_t start;
        std::size_t end;
        std::size_t depth;
    };
    // Component d of both is the same text, and not empty.
    const auto same_at = [&records](std::size_t a, std::size_t b, std::size_t d) {
        const std::string first = records[a].Component(d);
        return !first.empty() && first == records[b].Component(d);
    };
    // The record's first components up to the depth, joined and read back in the name's order.
    const auto finish = [&records](std::size_t r, std::size_t d) {
        WorkRecord& record = records[r];
        const std::size_t count = std::min(record.components.size(), d + 1);
        std::string text;
        for (std::size_t c = 0; c < count; ++c) {
            if (c != 0)
                text += '/';
            text += record.Component(c);
        }
        std::reverse(text.begin(), text.end());
        *record.entry = std::move(text);
        record.components.clear();
        record.components.shrink_to_fit();
    };
    std::vector<Range> pending{{0, records.size(), 0}};
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        std::size_t b = range.start;
        while (b + 1 < range.end) {
            if (same_at(b, b + 1, range.depth)) {
                std::size_t g = b + 1;
                while (g < range.end && same_at(g - 1, g, range.depth))
                    ++g;
                pending.push_back(Range{b, g, range.depth + 1});
                b = g;
            } else {
                finish(b, range.depth);
                ++b;
            }
        }
        if (b + 1 == range.end)
            finish(b, range.depth);
    }
}

} // namespace symbols
