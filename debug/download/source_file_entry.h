#pragma once

// A source file of a program as the source-file listing describes it: the file-table entry, the
// directory its recorded name is relative to (normally the compilation directory), that name
// made relative to the directory where it lies under it, a display name, and whether source text
// is available. All texts use '/' separators.

#include "objfile/handles.h"

#include <cstddef>
#include <list>
#include <string>

class SourceFileEntry {
public:
    // The null file handle, empty texts and no source.
    SourceFileEntry();
    // An empty recorded name gives the default entry, whatever else is given.
    SourceFileEntry(const std::string& directory, const std::string& recordedName, bool hasSource,
                    const std::string& displayName, const handles::FileHandle& file);

    void Reset() { *this = SourceFileEntry(); }

    const handles::FileHandle& File() const { return file_; }
    const std::string& Directory() const { return directory_; }
    const std::string& RelativeName() const { return relativeName_; }
    const std::string& DisplayName() const { return displayName_; }
    bool HasSource() const { return hasSource_; }
    // The default entry (nothing recorded and the null file).
    bool IsEmpty() const;

    // The relative name under the directory (a rooted name stands alone), normalised: "."
    // dropped, each ".." taking the component before it with it unless that is the root or
    // another ".."; empty when there is no relative name.
    std::string FullPath() const;
    bool HasFullPath() const { return !FullPath().empty(); }

private:
    handles::FileHandle file_;
    std::string directory_;
    std::string relativeName_;
    std::string displayName_;
    bool hasSource_ = false;
};

// The entries in the order they were added, and the file table's extensions text.
class SourceFileEntryList {
public:
    explicit SourceFileEntryList(std::string text = std::string()) : text_(std::move(text)) {}

    void Append(const SourceFileEntry& entry) { entries_.push_back(entry); }
    // The first entry of the file (same owner and index); null when none is.
    const SourceFileEntry* Find(const handles::FileHandle& file) const;
    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    void Clear() { entries_.clear(); }

    const std::string& Text() const { return text_; }
    void SetText(const std::string& text) { text_ = text; }

    std::list<SourceFileEntry>::const_iterator begin() const { return entries_.begin(); }
    std::list<SourceFileEntry>::const_iterator end() const { return entries_.end(); }

private:
    std::list<SourceFileEntry> entries_;
    std::string text_;
};
