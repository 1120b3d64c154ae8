#pragma once

// The program file over one multiplexed object file, shared with the views made from it.

#include <memory>
#include <string>

#include "symbols/program_file/program_file.h"
#include "symbols/program_file/program_file_share.h"

class CObjFileMux;

class ProgramFileImpl : public ProgramFile {
public:
    ProgramFileImpl(const std::string& name, int address_mode);
    // Over a clone of an existing multiplexed file: nothing is loaded.
    explicit ProgramFileImpl(CObjFileMux& existing);
    ~ProgramFileImpl() override;

    void load_symbols(const Scripting::Any& progress) override;
    ProgramInfo program_info() override;
    std::uint64_t entry_point() override;
    SectionList* sections() override;
    SectionList* segments() override;
    bool has_debug_info() override;
    bool loaded_symbols() override;
    Source* source_at_address(std::uint64_t address) override;
    Symbol* symbol_at_address(std::uint64_t address) override;
    SymbolList* symbols_at_address(std::uint64_t address) override;
    Scope* scope_at_address(std::uint64_t address) override;
    SymbolScopeList* lookup_name_in_all_scopes(const std::string& name) override;
    SymbolScopeList* lookup_name_in_scope(const std::string& name, Scope* scope) override;
    SourceFileList* source_files(bool only_with_source) override;
    SymbolList* global_symbols() override;
    Scripting::Any warnings() override;

    const std::shared_ptr<CObjFileMux>& File() const { return file_; }
    program_file::FileShare Share() const { return program_file::FileShare(file_, shared_); }
    // The tables the look-ups ask: the file's own once a member has read its debug information
    // (its linkage symbols), else the multiplexer's empty one.
    symbols::CHiSymbolTable& HiSymbolTable();
    symbols::CLoSymbolTable& LoSymbolTable();

private:
    std::shared_ptr<CObjFileMux> file_;
    // A clone of a target's file, which the rest of the program reads too; a file made from a
    // name is the script's alone.
    bool shared_ = false;
};

namespace program_file {

// The line of one warning record: "Warning: ", the text after the warning prefix, then the
// detail and the explanation, each after a blank when not empty.
std::string WarningLine(const std::string& text, const std::string& detail,
                        const std::string& explanation);
// The progress share of done items out of total, 0 for a total of 0.
double ProgressPercentage(std::int64_t done, std::int64_t total);
// Raises Scripting::NotAnELF or Scripting::ProgramFileError with what, completed by the file's
// last status text and detail.
[[noreturn]] void ThrowLoadError(CObjFileMux& file, std::string what);

} // namespace program_file
