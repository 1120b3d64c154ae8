/*
 * Answers questions about a program's overlays, source files, symbols, types and scopes by passing
 * them to the context that owns it and to that context's tables. The table object is made on first
 * request and works through a reference to its context, so it holds no symbol data of its own.
 * Questions about a symbol or type mostly go through one helper, which takes the global symbol
 * lock, picks the table by the handle's owner and checks the handle before asking. A question that
 * cannot be answered gives a neutral result such as false, zero, -1 or an empty text or list.
 */
#include "debug/threads/program_file_tables.h"

#include "debug/threads/generic_thread.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/io_symbols/io_symbol_table.h"

#include <memory>
#include <mutex>

namespace {

// The search kind of a line lookup that takes the first line with code at or after the line.
constexpr int kTablesLineAtOrAfter = 3;
// How many symbols one list or scope gives at most, and how many scopes a scope encloses at
// most: damaged debug information cannot make a walk endless.
constexpr std::size_t kTablesMaxListSymbols = 1u << 22;
constexpr std::size_t kTablesMaxScopes = 1u << 20;

using TablesSymH = handles::HiSymHandle;
using TablesTypeH = handles::HiTypeHandle;

// The symbols of a list, in its order.
std::vector<TablesSymH> SymbolsOfTablesList(symbols::CHiSymbolTable& table,
                                            handles::HiSymListHandle list) {
    // A bad list gives no symbols. Otherwise each NextSymHandle call moves the list on by one, and
    // the first bad handle marks its end. The list is this function's own copy, so the caller's
    // handle is not moved.
    std::vector<TablesSymH> found;
    if (table.IsABadHandle(list)) {
        return found;
    }
    for (std::size_t step = 0; step < kTablesMaxListSymbols; ++step) {
        const TablesSymH symbol = table.NextSymHandle(list);
        if (table.IsABadHandle(symbol)) {
            break;
        }
        found.push_back(symbol);
    }
    return found;
}

// Whether the table calls the type good; a good one is kept in out.
bool KeepGoodTablesType(symbols::CHiSymbolTable& table, const TablesTypeH& type, TablesTypeH& out) {
    // A bad type leaves out as it was, so callers can pass their own result straight through and
    // rely on the returned flag.
    if (table.IsABadHandle(type)) {
        return false;
    }
    out = type;
    return true;
}

} // namespace

// The context owns the object, so callers must not delete the pointer or use it after the context
// is gone. Without a program file the answer is null, even if the object was made earlier.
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
    // The flag is cleared after the call, so it is false on return whatever the call did with it.
    context_.overlaySelectionCurrent = false;
}

// The pair holds the area's index and the position of its current overlay within it. Both are -1
// when the address lies in no overlay area. An area with no usable current overlay still gives its
// index, as in {2, -1}.
std::pair<std::int32_t, std::int32_t>
ProgramFileTables::OverlayOfAddress(const TargetAddress& address) {
    CObjFileMux* file = context_.ProgramFile();
    if (file == nullptr || context_.OverlayAreaCount() == 0) {
        return {-1, -1};
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    const handles::OverlayAreaHandle area = file->OverlayArea(address);
    // The handle that stands for any area names no particular one and so has no index. It is
    // turned away together with the bad handles.
    if (file->IsABadOverlayAreaHandle(area) || area == handles::AnyOverlayAreaHandle()) {
        return {-1, -1};
    }
    std::int64_t index = -1;
    if (!context_.OverlayAreaIndex(area, index)) {
        return {-1, -1};
    }
    const handles::OverlayHandle current = file->GetOverlay(area);
    std::int64_t position = -1;
    // Failing to find the overlay is no failure of the whole question. The position is set back to
    // -1 in case the lookup changed it before giving up.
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

SourceFileEntryList ProgramFileTables::SourceFiles() {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    return context_.AllSourceFiles();
}

bool ProgramFileTables::FileRecord(const handles::FileHandle& h, SourceFileEntry& record) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    if (handles::IsSpecialFileHandle(h)) {
        return false;
    }
    record = context_.SourceFileInfo(h);
    // An empty record means that the context knows nothing of the file. The caller's record has
    // been overwritten by then, so it should be used only when the answer is true.
    return !record.IsEmpty();
}

std::int64_t ProgramFileTables::FileLineCount(const handles::FileHandle& h) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux* file = context_.ProgramFile();
    symbols::CFileTable* files = file != nullptr ? file->FileTable() : nullptr;
    symbols::CHiSymbolTable* table = context_.HiSymbolTable();
    // The handle is checked against the file table, while the count comes from the symbol table,
    // so both must exist. The answer -1 keeps an unknown file apart from one with no lines.
    if (files == nullptr || table == nullptr || handles::IsSpecialFileHandle(h) ||
        files->IsABadHandle(h)) {
        return -1;
    }
    return table->FileLineCount(h);
}

bool ProgramFileTables::SourceAt(std::uint64_t address, int mode, handles::FileHandle& file,
                                 std::uint64_t& line) {
    CGenericThread* thread = context_.OwningThread();
    // The address comes in as a bare number, so its kind is taken from the owning thread, with 32
    // bits assumed when there is none.
    const std::uint32_t kind =
        thread != nullptr ? thread->addressKind() : std::uint32_t(TargetAddress::kind_32);
    const ProgramFileContext::SourceRecord record =
        context_.SourceAtAddress(TargetAddress(address, kind), mode);
    if (handles::IsSpecialFileHandle(record.file)) {
        return false;
    }
    // The debug information names a member's own file; the program's file list, whose handles
    // the scripts hold, names the union's file for it.
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux* program = context_.ProgramFile();
    symbols::CFileTable* files = program != nullptr ? program->FileTable() : nullptr;
    const handles::FileHandle external =
        files != nullptr ? files->ExternalFileHandle(record.file) : handles::NullFileHandle();
    // When the file list has no outer name for the file, the handle from the debug information is
    // used as it is. The outputs are written only here, so a failed lookup leaves both untouched.
    file = external != handles::NullFileHandle() ? external : record.file;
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
    // The index can give a special handle for an unknown name, so it is tested before file is
    // written.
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
    // The table takes the line as an int. A larger number would turn negative in the cast below,
    // so it is refused first.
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
    // The table's texts are copied while the lock is held. A macro without a parameter list gives
    // an empty text, since a string cannot be built from null.
    parameters = list != nullptr ? list : "";
    return true;
}

bool ProgramFileTables::FirstLineWithCode(const handles::FileHandle& file, std::uint64_t line,
                                          LineCode& code) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = context_.HiSymbolTable();
    if (table == nullptr || handles::IsSpecialFileHandle(file) || line > 0x7fffffffu) {
        return false;
    }
    CGenericThread* thread = context_.OwningThread();
    const std::uint32_t kind =
        thread != nullptr ? thread->addressKind() : std::uint32_t(TargetAddress::kind_32);
    ProgramFileContext::SourceCoordinates coordinates{file, static_cast<std::uint32_t>(line)};
    TargetAddress start(0, kind);
    bool several = false;
    const CGenericSourceHandle source =
        context_.SourceLineAt(coordinates, start, several, kTablesLineAtOrAfter);
    if (source.high == handles::NullHiSourceHandle() || table->IsABadHandle(source.high)) {
        return false;
    }
    code = LineCode();
    code.line = coordinates.line;
    code.inActiveOverlay = table->IsInActiveOverlay(source.high);
    std::vector<handles::HiSourceHandle> instances;
    // One source line can have code in several places, for example when a template is instantiated
    // more than once. The instances are asked for only when the lookup says there are several.
    if (several) {
        table->ObjectInstances(source.high, instances);
    }
    for (const handles::HiSourceHandle& instance : instances) {
        TargetAddress at(0, kind);
        bool changed = false;
        // An instance whose address cannot be translated is skipped, and the others are still
        // reported.
        if (context_.TranslateAddress(table->LineStartAddr(instance), at, changed)) {
            code.addresses.push_back(at.value);
        }
    }
    // This covers both a line with one place and one whose instances all failed to translate. A
    // true answer therefore has at least one address.
    if (code.addresses.empty()) {
        code.addresses.push_back(start.value);
    }
    return true;
}

// The handle carries its owner, so a caller need not say which table it came from. Only io_owner
// leads to the IO symbol table, and all other owners lead to the program's own.
symbols::CHiSymbolTable* ProgramFileTables::TableOfOwner(std::uint32_t owner) const {
    return owner == handles::io_owner ? context_.IOSymbolTable() : context_.HiSymbolTable();
}

// The question runs only for a good handle and under the lock, so the lambdas need no checks of
// their own. Anything that points into the table must be copied inside the lambda, before the lock
// is released. The answer's type is deduced from none alone, which is why callers write
// std::uint32_t(0) rather than a plain 0.
template <class H, class Answer, class Ask>
Answer ProgramFileTables::AskTableOf(const H& h, Answer none, Ask ask) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = TableOfOwner(h.Owner());
    return table != nullptr && !table->IsABadHandle(h) ? ask(*table) : none;
}

bool ProgramFileTables::ValidSymbol(const handles::HiSymHandle& symbol) {
    return AskTableOf(symbol, false, [](symbols::CHiSymbolTable&) { return true; });
}

int ProgramFileTables::SymbolKind(const handles::HiSymHandle& symbol) {
    return AskTableOf(symbol, int(kInvalidSymbolKind), [&](symbols::CHiSymbolTable& table) {
        const int kind = table.Kind(symbol);
        // Kinds outside the known range are folded into the invalid kind, so the caller sees one
        // value for a bad handle and for a kind it has no name for.
        return kind >= 0 && kind < kInvalidSymbolKind ? kind : kInvalidSymbolKind;
    });
}

std::string ProgramFileTables::SymbolName(const handles::HiSymHandle& symbol) {
    return AskTableOf(symbol, std::string(), [&](symbols::CHiSymbolTable& table) {
        const char* name = table.Name(symbol);
        return std::string(name != nullptr ? name : "");
    });
}

std::string ProgramFileTables::SymbolLocationText(const handles::HiSymHandle& symbol) {
    return AskTableOf(symbol, std::string(),
                      [&](symbols::CHiSymbolTable& table) { return table.IOValueText(symbol, 0); });
}

bool ProgramFileTables::SymbolType(const handles::HiSymHandle& symbol,
                                   handles::HiTypeHandle& type) {
    return AskTableOf(symbol, false, [&](symbols::CHiSymbolTable& table) {
        return KeepGoodTablesType(table, table.TypeHandle(symbol), type);
    });
}

std::uint32_t ProgramFileTables::EnumeratorValue(const handles::HiSymHandle& symbol) {
    return AskTableOf(symbol, std::uint32_t(0), [&](symbols::CHiSymbolTable& table) {
        // The value is cut to 32 bits without a sign, so an enumerator of -1 reads as 0xffffffff.
        // A bad symbol gives 0, which a real enumerator may have too, so ValidSymbol is needed to
        // tell them apart.
        return static_cast<std::uint32_t>(table.IntegerValue(symbol));
    });
}

bool ProgramFileTables::ProcessorObjectType(handles::HiTypeHandle& type) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = context_.IOSymbolTable();
    std::vector<handles::HiSymHandle> found;
    // Exactly one match is required. With none there would be no front element to use, and with
    // several the choice would be arbitrary.
    if (table == nullptr || table->LookUp(handles::GlobalScopeHandle(),
                                          CIOSymbolTable::kProcessorObjectName, found, 0) != 1) {
        return false;
    }
    type = table->TypeHandle(found.front());
    return true;
}

// Here the caller names the table, unlike in the questions that follow the handle's owner, so a
// handle good in one table can be refused for the other.
bool ProgramFileTables::ValidType(const handles::HiTypeHandle& type, TableKind kind) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table =
        kind == TableKind::ProcessorObject ? context_.IOSymbolTable() : context_.HiSymbolTable();
    return table != nullptr && !table->IsABadHandle(type);
}

int ProgramFileTables::TypeKind(const handles::HiTypeHandle& type) {
    return AskTableOf(type, 0, [&](symbols::CHiSymbolTable& table) {
        return static_cast<int>(table.Type(type));
    });
}

std::uint32_t ProgramFileTables::TypeSize(const handles::HiTypeHandle& type) {
    return AskTableOf(type, std::uint32_t(0), [&](symbols::CHiSymbolTable& table) {
        // A size that is zero or negative is reported as 0. A direct cast would turn -1 into
        // 4294967295.
        const int size = table.Size(type);
        return size > 0 ? static_cast<std::uint32_t>(size) : 0u;
    });
}

// Each call goes one level down. For a pointer to an array of int the first call gives the array
// and a second gives int. Types that lead nowhere, and targets the table calls bad, give false and
// leave target as it was.
bool ProgramFileTables::TargetType(const handles::HiTypeHandle& type,
                                   handles::HiTypeHandle& target) {
    return AskTableOf(type, false, [&](symbols::CHiSymbolTable& table) {
        TablesTypeH found;
        switch (table.Type(type)) {
        case symbols::CHiSymbolTable::bt_ref:
        case symbols::CHiSymbolTable::bt_rvref:
            found = table.ReferencedHandle(type);
            break;
        case symbols::CHiSymbolTable::bt_ptr:
            found = table.PointedToHandle(type);
            break;
        case symbols::CHiSymbolTable::bt_array:
            found = table.ElementHandle(type);
            break;
        default:
            return false;
        }
        return KeepGoodTablesType(table, found, target);
    });
}

std::uint64_t ProgramFileTables::ElementCount(const handles::HiTypeHandle& type) {
    return AskTableOf(type, std::uint64_t(0), [&](symbols::CHiSymbolTable& table) {
        const int count = table.ElementCount(type);
        return count > 0 ? static_cast<std::uint64_t>(count) : std::uint64_t(0);
    });
}

std::string ProgramFileTables::TypeDeclaration(const handles::HiTypeHandle& type) {
    return AskTableOf(type, std::string(), [&](symbols::CHiSymbolTable& table) {
        // A variable's, member's or parameter's type as its declaration wrote it, typedef names
        // kept, as the expression's type texts have it.
        const char* text = table.TypeDeclaration(
            type, symbols::CHiSymbolTable::CSizeContext::Create(table), "", false, true);
        return std::string(text != nullptr ? text : "");
    });
}

std::vector<handles::HiSymHandle> ProgramFileTables::Members(const handles::HiTypeHandle& type) {
    return AskTableOf(type, std::vector<TablesSymH>(), [&](symbols::CHiSymbolTable& table) {
        return SymbolsOfTablesList(table, table.SUCMembersHandle(type));
    });
}

std::vector<handles::HiSymHandle>
ProgramFileTables::BaseClasses(const handles::HiTypeHandle& type) {
    return AskTableOf(type, std::vector<TablesSymH>(), [&](symbols::CHiSymbolTable& table) {
        return SymbolsOfTablesList(table, table.SUCBaseMembersHandle(type));
    });
}

std::vector<handles::HiSymHandle>
ProgramFileTables::Enumerators(const handles::HiTypeHandle& type) {
    return AskTableOf(type, std::vector<TablesSymH>(), [&](symbols::CHiSymbolTable& table) {
        // The members are copied into a vector, so the answer does not depend on the table once
        // the lock is released.
        const symbols::CHiSymbolTable::SymDeque members = table.EnumMembers(type);
        return std::vector<TablesSymH>(members.begin(), members.end());
    });
}

// The scopes come out from the innermost outward, one list of symbols for each. An address inside
// a block of a function gives the block's symbols first and the function's last. A scope without
// symbols still adds an empty list, so positions match the nesting.
bool ProgramFileTables::ScopesAt(std::uint64_t address,
                                 std::vector<std::vector<handles::HiSymHandle>>& scopes) {
    CGenericThread* thread = context_.OwningThread();
    const std::uint32_t kind =
        thread != nullptr ? thread->addressKind() : std::uint32_t(TargetAddress::kind_32);
    TargetAddress lookedUp;
    const CGenericScopeHandle innermost =
        context_.ScopeAtAddress(TargetAddress(address, kind), lookedUp);
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = innermost.Table();
    if (table == nullptr || innermost.high == handles::NullHiScopeHandle() ||
        table->IsABadHandle(innermost.high)) {
        return false;
    }
    std::vector<std::vector<handles::HiSymHandle>> found;
    handles::HiScopeHandle scope = innermost.high;
    // The step limit ends the walk even if damaged scopes enclose each other in a circle.
    for (int step = 0; step < symbols::kMaxScopeSteps; ++step) {
        if (table->IsABadHandle(scope) || scope == handles::GlobalScopeHandle()) {
            break;
        }
        const symbols::CHiSymbolTable::ScopeKind scopeKind = table->Kind(scope);
        // File and global scopes end the walk before their symbols are added, as GlobalSymbols
        // gives those.
        if (scopeKind == symbols::CHiSymbolTable::sc_file ||
            scopeKind == symbols::CHiSymbolTable::sc_global) {
            break;
        }
        found.push_back(SymbolsOfTablesList(*table, table->ScopeSymsHandle(scope)));
        // The function's own scope is added before the walk stops, so its symbols are included but
        // those of whatever encloses it are not.
        if (scopeKind == symbols::CHiSymbolTable::sc_func) {
            break;
        }
        scope = table->EnclosingScope(scope, true);
    }
    if (found.empty()) {
        return false;
    }
    // The caller's list is replaced only once the walk has found something, so a false answer
    // leaves it unchanged.
    scopes = std::move(found);
    return true;
}

// The symbols of the global scope come first, followed by those of each file scope in the table's
// order. Nothing is sorted or merged, so a name that two files both define appears twice.
std::vector<handles::HiSymHandle> ProgramFileTables::GlobalSymbols() {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = context_.HiSymbolTable();
    if (table == nullptr) {
        return {};
    }
    const handles::HiScopeHandle& global = handles::GlobalScopeHandle();
    std::vector<handles::HiSymHandle> found =
        SymbolsOfTablesList(*table, table->ScopeSymsHandle(global));
    std::vector<handles::HiScopeHandle> enclosed;
    table->EnclosedScopes(global, enclosed);
    // The limit is applied to the list after the table has filled it, so it bounds the walk below
    // rather than the lookup itself.
    if (enclosed.size() > kTablesMaxScopes) {
        enclosed.resize(kTablesMaxScopes);
    }
    for (const handles::HiScopeHandle& scope : enclosed) {
        // Of the scopes directly handed back, only good file scopes count. Others, such as
        // functions, are passed over, so their local symbols do not show up as global ones.
        if (table->IsABadHandle(scope) || table->Kind(scope) != symbols::CHiSymbolTable::sc_file) {
            continue;
        }
        const std::vector<handles::HiSymHandle> inFile =
            SymbolsOfTablesList(*table, table->ScopeSymsHandle(scope));
        found.insert(found.end(), inFile.begin(), inFile.end());
    }
    return found;
}
