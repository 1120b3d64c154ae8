#include "symbols/program_file/program_file_impl.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/log/logger.h"
#include "objfile/brenmoor_progress.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/values/script_error.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/program_file/program_file_share.h"

ProgramFile::~ProgramFile() = default;

namespace {

const char* const program_file_no_name = "No program file name given.";
const char* const program_file_load_failed = "Program file load failed";
const char* const program_file_section_table = "Section table";
const char* const program_file_linkage_table = "Linkage symbols table";
const char* const program_file_dynamic_table = "Dynamic linkage symbols table";
const char* const program_file_debug_table = "Debug information";
const char* const program_file_not_an_elf = "not an ELF";

// The managers of the files made from a name live until the process ends, so that an object
// file is never destroyed under a view that outlived its program file.
struct ProgramFileManagers {
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<CObjFileManager>> managers;
};

ProgramFileManagers& TheProgramFileManagers() {
    static ProgramFileManagers* managers = new ProgramFileManagers();
    return *managers;
}

// Presents a script progress object to the loaders. An error the script raises in its progress
// methods is parked here, stops the load and is raised once the load has let go of the adapter.
class CProgress : public CBrenmoorProgress, public Scripting::ExceptionDeferer {
public:
    explicit CProgress(const Scripting::Any& progress)
        : progress_(Scripting::MakeProgress(this, progress)) {}
    int CurrentPhase() override { return phase_; }
    int PhaseTotal() override { return total_; }
    bool Step(int phase, int, std::int64_t done, std::int64_t total, int) override {
        if (phase != phase_) {
            phase_ = phase;
            total_ = static_cast<int>(total);
        }
        progress_->set_percentage(program_file::ProgressPercentage(done, total));
        const bool go_on = progress_->should_continue();
        return go_on && !parked_.HasDeferredException();
    }
    void DeferException(const Scripting::Error& error) override { parked_.DeferException(error); }
    bool HasDeferredException() const override { return parked_.HasDeferredException(); }
    void RaiseParked() { parked_.ThrowDeferredException(); }

private:
    boost::shared_ptr<zel::progress> progress_;
    int phase_ = 0;
    int total_ = 0;
    Scripting::DeferredError parked_;
};

// Drops the file's pointer to a progress adapter on every way out of a load.
class ProgressReset {
public:
    explicit ProgressReset(CObjFileMux& file) : file_(file) {}
    ProgressReset(const ProgressReset&) = delete;
    ProgressReset& operator=(const ProgressReset&) = delete;
    ~ProgressReset() { file_.UpdateMembers(); }

private:
    CObjFileMux& file_;
};

template <class Table>
void CheckProgramFileTable(CObjFileMux& file, Table* (CObjFileMux::*read)(), const char* what) {
    (file.*read)();
    if (file.IsFailed()) {
        program_file::ThrowLoadError(file, what);
    }
}

} // namespace

namespace program_file {

int AddressModeOf(int requested) {
    return requested == 1 || requested == 2 ? requested : 0;
}

std::string WarningLine(const std::string& text, const std::string& detail,
                        const std::string& explanation) {
    // Only a text that starts with the warning prefix loses it; an error-class text keeps its
    // own, shorter prefix whole.
    const std::string& prefix = ObjFileWarningPrefix();
    const bool prefixed = text.compare(0, prefix.size(), prefix) == 0;
    std::string line = "Warning: " + (prefixed ? text.substr(prefix.size()) : text);
    if (!detail.empty()) {
        line += " " + detail;
    }
    if (!explanation.empty()) {
        line += " " + explanation;
    }
    return line;
}

double ProgressPercentage(std::int64_t done, std::int64_t total) {
    if (total == 0) {
        return 0.0;
    }
    return static_cast<double>(done) * 100.0 / static_cast<double>(total);
}

void ThrowLoadError(CObjFileMux& file, std::string what) {
    file.UpdateMembers();
    const std::string text = file.ErrorText();
    if (!text.empty()) {
        what += ": " + text;
        if (text.find(program_file_not_an_elf) != std::string::npos) {
            throw Scripting::NotAnELF(what);
        }
    }
    const std::string detail = file.ErrorDetail();
    if (!detail.empty()) {
        what += ": " + detail;
    }
    throw Scripting::ProgramFileError(what + ".");
}

ProgramFile* load_program(const std::string& name, bool load_symbols,
                          const Scripting::Any& progress, int address_mode) {
    std::unique_ptr<ProgramFileImpl> file(new ProgramFileImpl(name, AddressModeOf(address_mode)));
    if (load_symbols) {
        file->load_symbols(progress);
    }
    return file.release();
}

ProgramInfo program_info(const std::string& name) {
    ProgramFileImpl file(name, 0);
    return MakeProgramInfo(*file.File());
}

ProgramFile* MakeProgramFileOf(CObjFile* file) {
    auto* mux = dynamic_cast<CObjFileMux*>(file);
    return mux == nullptr ? nullptr : new ProgramFileImpl(*mux);
}

} // namespace program_file

ProgramFileImpl::ProgramFileImpl(const std::string& name, int address_mode) {
    std::shared_ptr<CObjFileManager> manager;
    {
        ProgramFileManagers& managers = TheProgramFileManagers();
        std::lock_guard<std::recursive_mutex> hold(managers.mutex);
        managers.managers.push_back(CObjFileManager::Create(symbols::DwarfTableMaker()));
        manager = managers.managers.back();
    }
    file_ = CObjFileMux::Create(manager.get(), 1, address_mode);
    if (name.empty()) {
        throw Scripting::ProgramFileError(program_file_no_name);
    }
    if (file_->LoadProgram(name, true, true, true, nullptr).second == 0) {
        program_file::ThrowLoadError(*file_, program_file_load_failed);
    }
    // A 32-bit program read for 64-bit addresses still answers its own 32-bit addresses.
    file_->UseFileAddressWidths();
    CheckProgramFileTable(*file_, &CObjFileMux::SectionTable, program_file_section_table);
    file_->UpdateMembers();
}

ProgramFileImpl::ProgramFileImpl(CObjFileMux& existing) : shared_(true) {
    auto lock = program_file::MakeFileLock(shared_);
    file_.reset(existing.Clone());
    // The target may widen a 32-bit program's addresses to its core's 64 bits; the views answer
    // the program's own addresses, as a file read from disk does.
    file_->UseFileAddressWidths();
}

ProgramFileImpl::~ProgramFileImpl() = default;

void ProgramFileImpl::load_symbols(const Scripting::Any& progress) {
    auto lock = program_file::MakeFileLock(shared_);
    CProgress adapter(progress);
    try {
        ProgressReset reset(*file_);
        file_->SetProgress(&adapter);
        CheckProgramFileTable(*file_, &CObjFileMux::LoSymbolTable, program_file_linkage_table);
        CheckProgramFileTable(*file_, &CObjFileMux::DynamicLoSymbolTable,
                              program_file_dynamic_table);
        CheckProgramFileTable(*file_, &CObjFileMux::HiSymbolTable, program_file_debug_table);
    } catch (const Scripting::Error&) {
        // A load that the script's own error stopped fails with that error.
        adapter.RaiseParked();
        throw;
    }
    adapter.RaiseParked();
}

ProgramInfo ProgramFileImpl::program_info() {
    auto lock = program_file::MakeFileLock(shared_);
    return program_file::MakeProgramInfo(*file_);
}

std::uint64_t ProgramFileImpl::entry_point() {
    auto lock = program_file::MakeFileLock(shared_);
    return file_->EntryPoint().value;
}

bool ProgramFileImpl::has_debug_info() {
    auto lock = program_file::MakeFileLock(shared_);
    return program_file::HasDebugSections(*file_);
}

Scripting::Any ProgramFileImpl::warnings() {
    auto lock = program_file::MakeFileLock(shared_);
    std::vector<std::string> lines;
    for (const ObjFileWarning& warning : file_->Warnings()) {
        lines.push_back(
            program_file::WarningLine(warning.text, warning.detail, warning.explanation));
    }
    return Scripting::Any(lines);
}
