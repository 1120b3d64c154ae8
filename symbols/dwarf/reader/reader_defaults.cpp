// The common reader's default operations that the version readers keep unless they have their
// own, and its small services.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

// Without an object file the answer is null rather than a failure, so a caller has to test it
// before use.
CSectionTable* CDWARF::SectionTable() {
    return objfile_ == nullptr ? nullptr : objfile_->SectionTable();
}

CLoSymbolTable* CDWARF::LoSymbolTable() {
    return objfile_ == nullptr ? nullptr : objfile_->LoSymbolTable();
}

// getcwd with a null buffer and size 0 allocates the text itself, so it is released with free once
// copied. If getcwd fails, `saved` becomes empty, which RestoreDirectory takes as no directory to
// go back to.
void CDWARF::CurrentDirectory(std::string& saved) {
    char* directory = ::getcwd(nullptr, 0);
    saved = directory == nullptr ? std::string() : std::string(directory);
    std::free(directory);
}

void CDWARF::RestoreDirectory(std::string& saved) {
    if (!saved.empty())
        (void)::chdir(saved.c_str());
    // The swap empties `saved` and lets go of its storage, so a second restore with the same
    // string does nothing.
    std::string().swap(saved);
}

// A warning is dropped silently when the reader has no object file or the file knows no
// multiplexer at that moment.
void CDWARF::ReportWarning(int number, const std::string& detail) {
    if (CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux())
        mux->ReportWarning(number, detail);
}

// The writer keeps a reference to the entry but its own copy of the flags, so the entry must
// outlive it, and changes made to the entry before writing show in the output.
CDWARF::StreamWriter CDWARF::MakeEntryWriter(const CDWARFEntry& entry, std::uint32_t flags) {
    return [&entry, flags](std::ostream& out) -> std::ostream& {
        return WriteEntryLine(entry, out, flags);
    };
}

// Nothing is dumped until the writer is called, and then from wherever the decoder stands. The
// decoder must still exist; the extras are kept alive by the captured shared pointer.
CDWARF::StreamWriter CDWARF::MakeDIEWriter(CDWARFDIE& decoder,
                                           std::shared_ptr<CDWARFDIEExtras> extras, int indent) {
    return [&decoder, extras, indent](std::ostream& out) -> std::ostream& {
        return decoder.Dump(out, extras, indent);
    };
}

ObjFileExprPtr CDWARF::LocationOf(const SymH& symbol, bool* needs_list, std::uint64_t address,
                                  bool list_flag, int extra) {
    // The lock covers the handle check, the lookup and the version's EntryLocation, so the entry
    // list cannot change between them under another thread that takes the same lock.
    const Guard guard(mutex_);
    if (IsABadHandle(symbol))
        return {};
    const CDWARFEntry* entry = entries_.At(EntryNumberOf(symbol.Index()));
    // Just the low byte of `extra` goes on: 0x1ff arrives as 0xff.
    return EntryLocation(*entry, needs_list, address, list_flag,
                         static_cast<std::uint8_t>(extra & 0xff));
}

ObjFileExprPtr CDWARF::EntryLocation(const CDWARFEntry&, bool*, std::uint64_t, bool, std::uint8_t) {
    return {};
}

ObjFileExprPtr CDWARF::Location(const SymH& symbol, bool* needs_list, bool list_flag) {
    return LocationOf(symbol, needs_list, 0, list_flag, 0);
}

ObjFileExprPtr CDWARF::LocationImpl(const SymH& symbol, std::uint64_t address) {
    // This caller has no use for the flag, yet EntryLocation is still given a real place to write
    // it.
    bool needs_list = false;
    return LocationOf(symbol, &needs_list, address, false, 0);
}

ObjFileExprPtr CDWARF::ElementCountExpressionImpl(const TypeH& type, std::uint64_t address) {
    return ElementCountExpression(type, address);
}

ObjFileExprPtr CDWARF::ElementCountExpression(const TypeH&, std::uint64_t) {
    return {};
}

namespace {

// The count of a pass that has nothing to do: no work and no step.
std::int64_t NothingToCount(std::int64_t& step) {
    // The step is written even though there is no work, so a caller's earlier value, say -7, does
    // not survive.
    step = 0;
    return 0;
}

} // namespace

std::int64_t CDWARF::FunctionRecordCount(std::int64_t& step) {
    return NothingToCount(step);
}

std::int64_t CDWARF::FunctionInstanceCount(std::int64_t& step) {
    return NothingToCount(step);
}

std::int64_t CDWARF::NoiseFunctionCount(std::int64_t& step) {
    return NothingToCount(step);
}

std::int64_t CDWARF::LineTableCount(std::int64_t& step) {
    return NothingToCount(step);
}

std::shared_ptr<CDWARFDIEExtras> CDWARF::CreateDIEExtras() {
    return std::make_shared<CDWARFDIEExtras>();
}

void CDWARF::Abort(int number, const std::string& detail) {
    // The reporter is reached through the object file, so without one the exception is thrown
    // directly, with a null file.
    if (objfile_ == nullptr)
        throw ObjFile::processing_aborted(nullptr, detail);
    objfile_->Reporter().Abort(number, detail, true);
    // A reporter ends the processing; should one return, the build ends all the same.
    throw ObjFile::processing_aborted(objfile_, detail);
}

} // namespace symbols
