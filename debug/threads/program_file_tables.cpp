#include "debug/threads/program_file_tables.h"

#include "debug/threads/generic_thread.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"

#include <memory>
#include <mutex>

namespace {

// The mode in which an address's line is asked: the line whose code holds it.
constexpr int kTablesLineMode = 0;

} // namespace

ProgramFileContainer* ProgramFileContext::programFile() {
    if (!HasProgramFile()) {
        return nullptr;
    }
    if (!tables_) {
        tables_ = std::make_unique<ProgramFileTables>(*this);
    }
    return tables_.get();
}

handles::OverlayAreaHandle ProgramFileTables::OverlayAreaOf(const TargetAddress& address) {
    CObjFileMux* file = context_.ProgramFile();
    return file != nullptr ? file->OverlayArea(address) : handles::NullOverlayAreaHandle();
}

void ProgramFileTables::SetCurrentOverlay(std::int32_t area, std::int32_t overlay) {
    context_.SetCurrentOverlay(area, overlay);
    context_.overlaySelectionCurrent = false;
}

std::pair<std::int32_t, std::int32_t>
ProgramFileTables::OverlayOfAddress(const TargetAddress& address) {
    CObjFileMux* file = context_.ProgramFile();
    if (file == nullptr || context_.OverlayAreaCount() == 0) {
        return {-1, -1};
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    const handles::OverlayAreaHandle area = file->OverlayArea(address);
    if (file->IsABadOverlayAreaHandle(area) || area == handles::AnyOverlayAreaHandle()) {
        return {-1, -1};
    }
    std::int64_t index = -1;
    if (!context_.OverlayAreaIndex(area, index)) {
        return {-1, -1};
    }
    const handles::OverlayHandle current = file->GetOverlay(area);
    std::int64_t position = -1;
    if (file->IsABadOverlayHandle(current) ||
        !context_.OverlayIndexInArea(area, current, position)) {
        position = -1;
    }
    return {static_cast<std::int32_t>(index), static_cast<std::int32_t>(position)};
}

handles::OverlayHandle ProgramFileTables::LoadedOverlayIn(const handles::OverlayAreaHandle& area) {
    CObjFileMux* file = context_.ProgramFile();
    return file != nullptr ? file->GetOverlay(area) : handles::NullOverlayHandle();
}

std::vector<SourceFileRecord> ProgramFileTables::SourceFiles() {
    std::vector<std::pair<std::string, handles::FileHandle>> entries;
    context_.SourceFiles(entries, false, false);
    std::vector<SourceFileRecord> records;
    for (const auto& entry : entries) {
        SourceFileRecord record;
        if (FileRecord(entry.second, record)) {
            records.push_back(record);
        }
    }
    return records;
}

bool ProgramFileTables::FileRecord(const handles::FileHandle& h, SourceFileRecord& record) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux* file = context_.ProgramFile();
    symbols::CFileTable* files = file != nullptr ? file->FileTable() : nullptr;
    if (files == nullptr || handles::IsSpecialFileHandle(h) || files->IsABadHandle(h)) {
        return false;
    }
    record = SourceFileRecord();
    record.file = h;
    const char* raw = files->RawFilename(h);
    record.recordedName = raw != nullptr ? raw : "";
    symbols::CHiSymbolTable* table = context_.HiSymbolTable();
    const char* directory = table != nullptr ? table->CompileDirectory(h) : nullptr;
    record.compilationDirectory = directory != nullptr ? directory : "";
    symbols::CFileTable* abbreviated = files->AbbreviatedTable();
    const char* shortName = abbreviated != nullptr ? (*abbreviated)[h] : nullptr;
    record.abbreviatedName = shortName != nullptr ? shortName : "";
    record.hasSource = files->HasSource(h);
    return true;
}

std::int64_t ProgramFileTables::FileLineCount(const handles::FileHandle& h) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux* file = context_.ProgramFile();
    symbols::CFileTable* files = file != nullptr ? file->FileTable() : nullptr;
    symbols::CHiSymbolTable* table = context_.HiSymbolTable();
    if (files == nullptr || table == nullptr || handles::IsSpecialFileHandle(h) ||
        files->IsABadHandle(h)) {
        return -1;
    }
    return table->FileLineCount(h);
}

bool ProgramFileTables::SourceAt(std::uint64_t address, handles::FileHandle& file,
                                 std::uint64_t& line) {
    CGenericThread* thread = context_.OwningThread();
    const std::uint32_t kind =
        thread != nullptr ? thread->addressKind() : std::uint32_t(TargetAddress::kind_32);
    const ProgramFileContext::SourceRecord record =
        context_.SourceAtAddress(TargetAddress(address, kind), kTablesLineMode);
    if (handles::IsSpecialFileHandle(record.file)) {
        return false;
    }
    file = record.file;
    line = record.line;
    return true;
}

bool ProgramFileTables::FindFile(const std::string& name, handles::FileHandle& file) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux* program = context_.ProgramFile();
    symbols::CFileTable* files = program != nullptr ? program->FileTable() : nullptr;
    if (files == nullptr) {
        return false;
    }
    const handles::FileHandle h = files->Index(name.c_str());
    if (handles::IsSpecialFileHandle(h) || files->IsABadHandle(h)) {
        return false;
    }
    file = h;
    return true;
}

bool ProgramFileTables::MacroValue(const handles::FileHandle& file, std::uint64_t line,
                                   const std::string& name, std::string& value,
                                   std::string& parameters) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = context_.HiSymbolTable();
    if (table == nullptr || handles::IsSpecialFileHandle(file) || line > 0x7fffffffu) {
        return false;
    }
    const char* text = nullptr;
    const char* list = nullptr;
    if (!table->MacroValue(file, name.c_str(), static_cast<int>(line), text, &list) ||
        text == nullptr) {
        return false;
    }
    value = text;
    parameters = list != nullptr ? list : "";
    return true;
}
