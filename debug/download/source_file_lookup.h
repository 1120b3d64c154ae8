#pragma once

// The source-file questions of a thread's program file: every source file, the record behind a
// file handle, and the file that a path given by a user names. Paths are compared by their
// trailing components without regard to case, so that a name given relative, or under another
// leading directory, still finds the file. A thread that runs a source of its own (a shader)
// sees that source's path in place of the compiled one.

#include "debug/download/source_file_entry.h"
#include "objfile/handles.h"

#include <optional>
#include <string>
#include <vector>

namespace symbols {
class CFileTable;
class CHiSymbolTable;
} // namespace symbols

class SourceFileLookup {
public:
    // Over the program file's file table and debug-symbol table. The resolved source path is the
    // state's: a thread with a source path of its own records there the compiled path of the
    // last file it made a record of, and looks that path up when it is asked for its own.
    SourceFileLookup(symbols::CFileTable& files, symbols::CHiSymbolTable& symbols,
                     std::string own_source_path, std::string& resolved_source_path);

    bool IsValidFile(const handles::FileHandle& file) const;
    bool HasSource(const handles::FileHandle& file) const;
    std::string AbbreviatedName(const handles::FileHandle& file) const;
    // None for a bad handle.
    std::optional<std::string> RawName(const handles::FileHandle& file) const;
    std::string CompileDirectory(const handles::FileHandle& file) const;

    SourceFileEntry SourceFileRecord(const handles::FileHandle& file);
    SourceFileEntry SourceFileRecordIfValid(const handles::FileHandle& file);
    SourceFileEntryList AllSourceFiles();
    // The null handle when no file of the program is meant.
    handles::FileHandle FindSourceFile(const std::string& path);

    // Whether the paths name the same file: the same components, or a shared tail that covers
    // the shorter of the two (or all that follows the shared tail's start in a). A path without
    // components matches nothing.
    static bool PathsMatch(const std::string& a, const std::string& b);

private:
    handles::FileHandle FindAbbreviated(const std::string& text) const;
    // The candidate's paths under each of its include directories, or from its compile
    // directory when it has none.
    std::vector<std::string> CompiledPaths(const handles::FileHandle& file) const;

    // The file of a name lookup's answer; the no-match handle with the files between the
    // sorted positions first and last as candidates; or the null handle.
    struct NameLookup {
        handles::FileHandle found = handles::NullFileHandle();
        std::vector<handles::FileHandle> candidates;
    };
    NameLookup Find(const std::string& name) const;
    NameLookup Candidates(const handles::FileHandle& first, const handles::FileHandle& last) const;
    std::vector<std::string> IncludeDirectories(const handles::FileHandle& file) const;

    symbols::CFileTable& files_;
    symbols::CHiSymbolTable& symbols_;
    std::string ownSourcePath_;
    std::string& resolvedSourcePath_;
};
