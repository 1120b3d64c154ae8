#include "debug/download/source_file_lookup.h"

#include "library/path_tail_matching.h"
#include "library/path_value.h"
#include "objfile/path_leaf.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/path_components.h"

#include <algorithm>
#include <cstddef>
#include <utility>

SourceFileLookup::SourceFileLookup(symbols::CFileTable& files, symbols::CHiSymbolTable& symbols,
                                   std::string own_source_path, std::string& resolved_source_path)
    : files_(files), symbols_(symbols), ownSourcePath_(std::move(own_source_path)),
      resolvedSourcePath_(resolved_source_path) {}

bool SourceFileLookup::IsValidFile(const handles::FileHandle& file) const {
    return !files_.IsABadHandle(file);
}

bool SourceFileLookup::HasSource(const handles::FileHandle& file) const {
    return files_.HasSource(file);
}

std::string SourceFileLookup::AbbreviatedName(const handles::FileHandle& file) const {
    if (files_.IsABadHandle(file))
        return std::string();
    const char* name = (*files_.AbbreviatedTable())[file];
    return name != nullptr ? name : std::string();
}

std::optional<std::string> SourceFileLookup::RawName(const handles::FileHandle& file) const {
    if (files_.IsABadHandle(file))
        return std::nullopt;
    const char* raw = files_.RawFilename(file);
    return raw != nullptr ? raw : std::string();
}

std::string SourceFileLookup::CompileDirectory(const handles::FileHandle& file) const {
    const char* directory = symbols_.CompileDirectory(file);
    return directory != nullptr ? directory : std::string();
}

std::vector<std::string>
SourceFileLookup::IncludeDirectories(const handles::FileHandle& file) const {
    std::vector<const char*> found;
    symbols_.IncludeDirectories(file, found);
    std::vector<std::string> directories;
    for (const char* directory : found)
        if (directory != nullptr)
            directories.emplace_back(directory);
    return directories;
}

SourceFileLookup::NameLookup SourceFileLookup::Find(const std::string& name) const {
    handles::FileHandle first;
    handles::FileHandle last;
    const handles::FileHandle position = files_.Lookup(name.c_str(), first, last, false);
    if (position != handles::NoMatchFileHandle()) {
        NameLookup found;
        found.found = files_.GetFileTableIndexOf(position);
        return found;
    }
    return Candidates(first, last);
}

SourceFileLookup::NameLookup SourceFileLookup::Candidates(const handles::FileHandle& first,
                                                          const handles::FileHandle& last) const {
    NameLookup found;
    for (handles::FileHandle p = first; p < last; p = files_.Next(p))
        found.candidates.push_back(files_.GetFileTableIndexOf(p));
    if (!found.candidates.empty())
        found.found = handles::NoMatchFileHandle();
    return found;
}

SourceFileEntry SourceFileLookup::SourceFileRecord(const handles::FileHandle& file) {
    const std::optional<std::string> raw = RawName(file);
    if (!raw || raw->empty())
        return SourceFileEntry();
    if (!ownSourcePath_.empty()) {
        // The path by which the file was compiled, under its include directory when it has
        // one: the compile directory and the raw name alone would miss the file named under
        // an include directory when the thread later asks for its own source.
        resolvedSourcePath_ = IncludeDirectories(file).empty()
                                  ? symbols::JoinPath(CompileDirectory(file), *raw, '/')
                                  : CompiledPaths(file).front();
        const std::pair<std::string, std::string> parts = PathLeaf(ownSourcePath_);
        return SourceFileEntry{parts.first, parts.second, HasSource(file), AbbreviatedName(file),
                               file};
    }
    return SourceFileEntry{CompileDirectory(file), *raw, HasSource(file), AbbreviatedName(file),
                           file};
}

SourceFileEntry SourceFileLookup::SourceFileRecordIfValid(const handles::FileHandle& file) {
    return IsValidFile(file) ? SourceFileRecord(file) : SourceFileEntry();
}

SourceFileEntryList SourceFileLookup::AllSourceFiles() {
    SourceFileEntryList list(files_.Extensions());
    for (TableRange<handles::FileHandle> r = files_.begin(); r != files_.end();
         r.current = files_.iterate(r.next))
        list.Append(SourceFileRecord(r.current.Copy()));
    return list;
}

bool SourceFileLookup::PathsMatch(const std::string& a, const std::string& b) {
    const path_util::Path first = path_util::SplitPath(a);
    const path_util::Path second = path_util::SplitPath(b);
    if (first.components.empty() || second.components.empty())
        return false;
    std::size_t start = 0;
    switch (path_util::CompareTails(first, second, start)) {
    case path_util::kSamePath:
        return true;
    case path_util::kSharedTail:
        return first.components.size() - start >=
               std::min(first.components.size(), second.components.size());
    default:
        return false;
    }
}

handles::FileHandle SourceFileLookup::FindSourceFile(const std::string& path) {
    std::string text = path;
    if (!text.empty() && PathsMatch(text, ownSourcePath_))
        text = resolvedSourcePath_;
    if (path_util::SplitPath(text).root_kind == path_util::kRelative)
        return FindAbbreviated(text);
    if (files_.Elements() <= 0)
        return handles::NullFileHandle();
    const NameLookup found = Find(text);
    if (found.found != handles::NoMatchFileHandle())
        return found.found;
    for (const handles::FileHandle& candidate : found.candidates) {
        for (const std::string& compiled : CompiledPaths(candidate)) {
            if (PathsMatch(text, compiled))
                return candidate;
        }
    }
    return handles::NullFileHandle();
}

handles::FileHandle SourceFileLookup::FindAbbreviated(const std::string& text) const {
    if (files_.AbbreviatedTable()->Elements() <= 0)
        return handles::NullFileHandle();
    const handles::FileHandle exact = files_.AbbreviatedTable()->Index(text.c_str());
    if (exact != handles::NullFileHandle())
        return exact;
    handles::FileHandle first;
    handles::FileHandle last;
    files_.Lookup(text.c_str(), first, last, true);
    const NameLookup found = Candidates(first, last);
    // The abbreviated names carry the directories by which the candidates differ.
    for (const handles::FileHandle& candidate : found.candidates) {
        if (PathsMatch(text, AbbreviatedName(candidate)))
            return candidate;
    }
    return handles::NullFileHandle();
}

std::vector<std::string> SourceFileLookup::CompiledPaths(const handles::FileHandle& file) const {
    const std::string compileDirectory = CompileDirectory(file);
    const path_util::Path name = path_util::SplitPath(RawName(file).value_or(std::string()));
    const std::vector<std::string> includes = IncludeDirectories(file);
    std::vector<std::string> paths;
    if (includes.empty()) {
        path_util::Path path = path_util::SplitPath(compileDirectory);
        paths.push_back(path_util::JoinPath(path_util::AppendPath(path, name), '/'));
        return paths;
    }
    for (const std::string& include : includes) {
        path_util::Path under = path_util::SplitPath(include);
        path_util::AppendPath(under, name);
        if (!compileDirectory.empty()) {
            path_util::Path path = path_util::SplitPath(compileDirectory);
            under = path_util::AppendPath(path, under);
        }
        paths.push_back(path_util::JoinPath(under, '/'));
    }
    return paths;
}
