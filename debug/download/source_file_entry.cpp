#include "debug/download/source_file_entry.h"

#include "library/path_value.h"
#include "symbols/path_components.h"

#include <algorithm>

namespace {

std::string with_forward_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

SourceFileEntry::SourceFileEntry() : file_(handles::NullFileHandle()) {}

SourceFileEntry::SourceFileEntry(const std::string& directory, const std::string& recordedName,
                                 bool hasSource, const std::string& displayName,
                                 const handles::FileHandle& file)
    : file_(file), directory_(with_forward_slashes(directory)),
      displayName_(with_forward_slashes(displayName)), hasSource_(hasSource) {
    if (recordedName.empty()) {
        Reset();
        return;
    }
    path_util::Path name = path_util::SplitPath(recordedName);
    if (name.root_kind == path_util::kRooted) {
        // A name under the directory loses the directory's components; one elsewhere keeps
        // its root.
        path_util::StripPrefix(name, path_util::SplitPath(directory));
    } else {
        path_util::MakeRelative(name, path_util::SplitPath(directory_), false);
    }
    relativeName_ = with_forward_slashes(path_util::JoinPath(name, '/'));
}

bool SourceFileEntry::IsEmpty() const {
    return relativeName_.empty() && file_ == handles::NullFileHandle();
}

std::string SourceFileEntry::FullPath() const {
    if (relativeName_.empty()) {
        return relativeName_;
    }
    return symbols::NormalisePath(symbols::JoinPath(directory_, relativeName_, '/'), '/');
}

const SourceFileEntry* SourceFileEntryList::Find(const handles::FileHandle& file) const {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const SourceFileEntry& e) { return e.File() == file; });
    return found == entries_.end() ? nullptr : &*found;
}
