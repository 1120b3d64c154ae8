/*
 * Gives tests file tables with names they choose, and a multiplexer whose members are fake object
 * files. Load registers a path, has the multiplexer open it through the path opener and stores a
 * table under the resulting file; TableOf later finds that table by the file's pointer. Union
 * builds the extended file's table on demand and again after members change. Apart from these,
 * DwarfDumpFileNames takes a list of files from the printed line table of a real file.
 */
#include "symbols/tests/support/listed_files.h"

#include <cstring>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/fake_obj_file.h"

namespace symbols_testing {

ListedFileTable::ListedFileTable(CObjFile* file, std::vector<ListedFile> files)
    : CFileTable(file), files_(std::move(files)) {
    // The loop reads the member `files_`, as the parameter has been moved from. A file without a
    // raw name takes its name for both, and "src/a.c" adds the extension "c".
    for (const ListedFile& f : files_) {
        raws_.push_back(f.raw.empty() ? f.name : f.raw);
        const std::size_t dot = f.name.rfind('.');
        if (dot != std::string::npos)
            symbols::AddExtensions(f.name.substr(dot + 1), extensions_);
    }
}

const char* ListedFileTable::operator[](const H& file) {
    // The handle is tested first because the index is then used without a check of its own.
    return IsABadHandle(file) ? nullptr : files_[file.Index()].name.c_str();
}

const char* ListedFileTable::RawFilename(const H& file) {
    return IsABadHandle(file) ? nullptr : raws_[file.Index()].c_str();
}

bool ListedFileTable::HasSource(const H& file) {
    return !IsABadHandle(file) && files_[file.Index()].has_source;
}

// The comparison is exact, and of two files with the same name the first is returned.
ListedFileTable::H ListedFileTable::Index(const char* name) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].name == name)
            return HandleAt(static_cast<int>(i));
    }
    return handles::NullFileHandle();
}

ListedProgram::ListedProgram() {
    // Only paths in `listed_` open; any other gives an empty pointer. Load must therefore register
    // a path before it asks the multiplexer for it.
    manager_.SetPathOpener([this](const std::string& path, CObjFileMux& m) {
        if (listed_.count(path) == 0)
            return std::shared_ptr<CObjFile>();
        objfile_testing::FakeBehaviour shared;
        shared.executable = false;
        return std::shared_ptr<CObjFile>(std::make_shared<objfile_testing::FakeObjFile>(
            std::make_shared<objfile_testing::NamedRawFile>(path, 7), m,
            std::vector<objfile_testing::FakeSection>{
                {".text", 0, 0x1000, objfile_testing::fake_code_section}},
            1, shared));
    });
    mux_ = CObjFileMux::Create(&manager_, 1, 1);
    default_ = std::make_unique<symbols::CDefaultFileTable>(mux_->EndFile());
    // The function calls TableOf anew each time it is asked, so it also sees tables of members
    // loaded later.
    files_ = std::make_unique<symbols::CFileTableMux>(
        *mux_, [this](CObjFile* file) { return TableOf(file); });
}

ListedProgram::~ListedProgram() = default;

std::uint32_t ListedProgram::Load(const std::string& path, std::vector<ListedFile> files) {
    // The list is copied here because the original is still needed for the member's table below.
    listed_[path] = files;
    const std::uint32_t owner = mux_->LoadSharedObject(path, next_base_, nullptr, nullptr, true);
    // The base moves on even when the load failed, so no two calls use the same one.
    next_base_ += 0x01000000;
    if (owner == 0)
        throw std::runtime_error("not loaded: " + path);
    CObjFile* member = mux_->FileOfOwner(owner);
    tables_[member] = std::make_unique<ListedFileTable>(member, std::move(files));
    members_changed_ = true;
    return owner;
}

void ListedProgram::Unload(const std::string& path) {
    // The table is keyed by the file's pointer, so the file has to be looked up while the member
    // is still loaded.
    const std::uint32_t owner = mux_->FindByName(path);
    // The member's table goes with it.
    tables_.erase(mux_->FileOfOwner(owner));
    mux_->Unload(path);
    members_changed_ = true;
}

CObjFile* ListedProgram::ExtendedFile() {
    return mux_->FileOfOwner(mux_->ExtendedFileOwner());
}

symbols::CExtendedFileTable& ListedProgram::Union(bool merge) {
    // A load or an unload rebuilds the extended file, and the new one may take the freed one's
    // address: the address alone does not show the change.
    if (!union_ || members_changed_ || union_->OwningObjFile() != ExtendedFile()) {
        members_changed_ = false;
        if (union_) {
            // The old table stays alive while the new one is built from it, and until the next
            // rebuild replaces it. A reference from an earlier call thus survives one rebuild but
            // not two.
            previous_ = std::move(union_);
            union_ = std::make_unique<symbols::CExtendedFileTable>(ExtendedFile(), *previous_);
        } else {
            union_ = std::make_unique<symbols::CExtendedFileTable>(
                ExtendedFile(), [this](CObjFile* file) { return TableOf(file); });
        }
    }
    if (merge) {
        // As the multiplexer's table set-up does it, inside an operation of the multiplexer, in
        // which the members are reachable.
        CObjFileMuxContext context(*mux_, "setup_tables");
        union_->SetupTable();
    }
    return *union_;
}

ListedFileTable* ListedProgram::MemberTable(std::uint32_t owner) {
    const auto found = tables_.find(mux_->FileOfOwner(owner));
    return found == tables_.end() ? nullptr : found->second.get();
}

symbols::CFileTable* ListedProgram::TableOf(CObjFile* file) {
    // `union_` is null before the first call of Union and while a new table is being constructed,
    // so it is tested before use.
    if (union_ && file == union_->OwningObjFile())
        return union_.get();
    const auto found = tables_.find(file);
    if (found != tables_.end())
        return found->second.get();
    return file == mux_->EndFile() ? default_.get() : nullptr;
}

// The files come back in the order of their numbers in the line table, which the map's keys
// provide.
std::vector<ListedFile> DwarfDumpFileNames(const std::string& tool, const std::string& path) {
    const std::string dump = test_support::shell_output(tool + " --debug-line '" + path + "'");
    // The delimiter `re` is needed because the pattern itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    const std::regex directory(R"re(^include_directories\[\s*(\d+)\] = "(.*)"$)re");
    const std::regex file(R"(^file_names\[\s*(\d+)\]:$)");
    const std::regex name(R"re(^\s*name: "(.*)"$)re");
    const std::regex index(R"(^\s*dir_index: (\d+)$)");
    const std::regex version(R"(^\s*version: (\d+)$)");
    // A row starts with address, line, column and file: "0x00400120 12 5 1 " yields file 1. The
    // pattern covers only the start of the row, hence regex_search below.
    const std::regex row(R"(^0x[0-9a-f]+\s+\d+\s+\d+\s+(\d+)\s)");
    std::map<int, std::string> directories;
    std::map<int, std::pair<std::string, int>> files;
    std::set<int> with_rows;
    int dwarf = 0;
    // Name and dir_index lines belong to the last file_names line before them; -1 means that none
    // has been seen.
    int current = -1;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(dump)) {
        if (std::regex_match(line, m, version))
            dwarf = std::stoi(m[1]);
        else if (std::regex_match(line, m, directory))
            directories[std::stoi(m[1])] = m[2];
        else if (std::regex_match(line, m, file))
            current = std::stoi(m[1]);
        else if (current >= 0 && std::regex_match(line, m, name))
            files[current].first = m[1];
        else if (current >= 0 && std::regex_match(line, m, index))
            files[current].second = std::stoi(m[1]);
        else if (std::regex_search(line, m, row))
            with_rows.insert(std::stoi(m[1]));
    }
    // A dump without file entries, such as the empty output of a failed command, is an error and
    // not an empty list.
    if (files.empty())
        throw std::runtime_error("no line table in " + path);
    std::vector<ListedFile> listed;
    for (const auto& f : files) {
        const int dir = f.second.second;
        // Before DWARF 5, directory 0 is the compilation directory, which the table does not list,
        // so the name stands alone. From version 5 on it is listed: directory 0 "/src" and "a.c"
        // give "/src/a.c". An index missing from the dump makes `at` throw.
        const bool below = dwarf >= 5 || dir != 0;
        // The flag is true only for files that some row refers to, and the name without its
        // directory is kept as the last value.
        listed.push_back(
            ListedFile{below ? directories.at(dir) + "/" + f.second.first : f.second.first,
                       with_rows.count(f.first) != 0, f.second.first});
    }
    return listed;
}

} // namespace symbols_testing
