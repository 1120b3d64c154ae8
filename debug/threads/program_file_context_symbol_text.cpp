// The qualified text of a symbol: its name with the scopes and the file that tell it apart from
// other symbols of its name, an address suffix where the name alone is ambiguous, and the
// declaration block of the symbol-choice lists. Also the inlined instance of code at an address.

#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

using symbols::CHiSymbolTable;

namespace {

using TextSymH = handles::HiSymHandle;
using TextScopeH = handles::HiScopeHandle;

constexpr const char* kUnnamedSymbolText = "<<un-named symbol>>";
constexpr const char* kLabelBlockText = "    { label }";
constexpr int kTextAllSpaces = -2;

std::string AddressSuffix(const TargetAddress& address) {
    return "@" + address.ToString();
}

// Whether the global scope's lookup of the symbol's name finds the symbol itself.
bool GlobalScopeFinds(CHiSymbolTable& table, const TextSymH& symbol, const char* name) {
    std::vector<TextSymH> hits;
    table.LookUp(handles::GlobalScopeHandle(), name, hits, kTextAllSpaces);
    // The handles are compared because a name can have several hits: a hit that merely shares the
    // name does not count.
    return std::find(hits.begin(), hits.end(), symbol) != hits.end();
}

// What names a nested scope in a qualified name: the tag of its type, else the name of its
// symbol; null when it has neither.
const char* NestedScopeName(CHiSymbolTable& table, const TextScopeH& scope) {
    // The type decides first: a scope with a good type handle is named by its tag alone, and the
    // symbol is asked only when that handle is bad.
    const handles::HiTypeHandle type = table.TypeHandle(scope);
    if (!table.IsABadHandle(type)) {
        return table.TagName(type);
    }
    const TextSymH symbol = table.SymHandle(scope);
    return table.IsABadHandle(symbol) ? nullptr : table.Name(symbol);
}

} // namespace

// Starts at the function scope around the address and, when a function symbol is given, walks
// outward to that function's own scope. True means the scope reached is an inlined instance; only
// then are start and end written, and they are the table's program addresses, so a caller with a
// translated or aliased address must shift them itself.
bool ProgramFileContext::InlinedScopeAt(const TargetAddress& address, TargetAddress& start,
                                        TargetAddress& end, const CGenericSymHandle& function,
                                        CGenericScopeHandle& scope) {
    // ScopeAtAddress takes this lock again on the same thread, so the lock has to be re-entrant.
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    CHiSymbolTable* table = HiSymbolTable();
    if (table == nullptr) {
        return false;
    }
    TargetAddress lookedUp;
    const CGenericScopeHandle at = ScopeAtAddress(address, lookedUp);
    TextScopeH innermost = at.high;
    // When no lookup finds a scope, ScopeAtAddress answers a handle made without kHiTableKind,
    // which the kind test turns away here.
    if (at.kind != kHiTableKind || table->IsABadHandle(innermost)) {
        return false;
    }
    TextScopeH candidate = table->FuncScope(innermost);
    const TextSymH wanted = function.high;
    // Without a usable function symbol the walk is skipped and the innermost function around the
    // address is the one tested. That is how InlinedInstanceAt asks its question, and it also
    // applies to symbols that are not functions.
    if (function.kind == kHiTableKind && !table->IsABadHandle(wanted) &&
        table->Kind(wanted) == CHiSymbolTable::sk_func) {
        const TextScopeH own = table->ScopeHandle(wanted);
        // Scope chains of damaged debug information can loop: a walk that does not reach the
        // function within the bound finds no instance.
        int steps = 0;
        while (!table->IsABadHandle(candidate) && candidate != own) {
            if (++steps > symbols::kMaxScopeSteps) {
                return false;
            }
            candidate = table->EnclosingScope(candidate, true);
        }
    }
    // The handle is bad here when FuncScope found no function, or when the walk left the outermost
    // scope without meeting the wanted one.
    if (table->IsABadHandle(candidate)) {
        return false;
    }
    // This is written before the test for inlining, so the caller's scope can change although the
    // answer is false.
    scope = CGenericScopeHandle(table->EnclosingScope(candidate, true), this, kHiTableKind);
    const TextSymH instance = table->SymHandle(candidate);
    if (!table->IsABadHandle(instance) && table->IsInlined(instance)) {
        start = table->StartAddr(candidate);
        end = table->EndAddr(candidate);
        return true;
    }
    return false;
}

// Finds the innermost inlined instance at a target address and gives its start as a target
// address. On false, enclosing may still have been overwritten.
bool ProgramFileContext::InlinedInstanceAt(const TargetAddress& address, TargetAddress& start,
                                           CGenericScopeHandle& enclosing) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    TargetAddress lookedUp;
    // Only lookedUp is wanted from this call: InlinedScopeAt repeats the same lookup but does not
    // hand out the address at which it succeeded.
    ScopeAtAddress(address, lookedUp);
    TargetAddress end;
    if (!InlinedScopeAt(address, start, end, CGenericSymHandle(), enclosing)) {
        return false;
    }
    // The tables answer in program addresses; the caller asked about the target's.
    start.kind = address.kind;
    // For example, an address of 0x9100 looked up at 0x1100 differs by 0x8000, so an instance
    // starting at 0x1080 in the table starts at 0x9080 for the caller.
    start += TargetAddress::Difference(address, lookedUp);
    return true;
}

// Takes the symbol's plain name in text and replaces it with a qualified one where needed. An
// inlined instance or a class member is qualified directly; other symbols go through a lookup of
// the name. When that lookup does not return the symbol, text and found stay as the caller set
// them, so found needs a value beforehand.
void ProgramFileContext::ComposeSymbolText(std::string& text, const CGenericSymHandle& symbol,
                                           const TargetAddress& address, std::uint32_t flags,
                                           TargetAddress& lookedUp, bool& found) {
    if (text.empty()) {
        return;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    lookedUp = address;
    if ((flags & kSymbolQualify) == 0) {
        return;
    }
    CHiSymbolTable* table = symbol.InHighLevelTable() ? symbol.Table() : nullptr;
    if (table != nullptr) {
        const TextSymH handle = symbol.high;
        const TextScopeH own = table->ScopeHandle(handle);
        const CGenericScopeSym scoped(symbol, CGenericScopeHandle(own, this, symbol.kind));
        TargetAddress start;
        TargetAddress end;
        CGenericScopeHandle around;
        // The range and the enclosing scope are not used; only whether the address lies in an
        // inlined instance matters.
        if (InlinedScopeAt(address, start, end, symbol, around)) {
            text = ScopedSymbolText(scoped, true, false, flags);
            found = true;
            return;
        }
        if (table->Kind(own) == CHiSymbolTable::sc_class) {
            CGenericScopeSym member = scoped;
            std::vector<TextSymH> hits;
            const char* name = table->Name(handle);
            // Only the same handle returned more than once marks a duplicate. For symbol A, hits
            // of A and B leave it unmarked, while A, A and B mark it and so add the address
            // suffix.
            if (name != nullptr && table->LookUp(own, name, hits, kTextAllSpaces) > 1 &&
                std::count(hits.begin(), hits.end(), handle) > 1) {
                member.duplicate = true;
            }
            text = ScopedSymbolText(member, true, false, flags);
            found = true;
            return;
        }
    }
    std::vector<CGenericScopeSym> results;
    bool qualified = false;
    LookUpSymbols(text.c_str(), results, qualified, false);
    for (const CGenericScopeSym& entry : results) {
        if (entry == symbol) {
            // A name that the program gives one symbol is its text as it stands (as gdb shows
            // it); only names that several symbols share are told apart by scope or address.
            if (results.size() > 1) {
                text = ScopedSymbolText(entry, qualified, false, flags);
            }
            found = !text.empty();
            return;
        }
    }
}

// Builds the text in the order declaration prefix, file or global qualifier, class scopes, name,
// address suffix, block. Low-level and I/O symbols return early with name, suffix and label block
// only. The lock is held throughout because the names are pointers into the tables.
std::string ProgramFileContext::ScopedSymbolText(const CGenericScopeSym& symbol, bool qualify,
                                                 bool block, std::uint32_t flags) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    // With both flags set, even a global symbol gets its qualifier, whatever the caller passed.
    if ((flags & (kSymbolQualify | kTextForceFile)) == (kSymbolQualify | kTextForceFile)) {
        qualify = true;
    }
    if (symbol.InLowLevelTable()) {
        symbols::CLoSymbolTable* low =
            symbol.kind == kLoTableKind ? LoSymbolTable() : SecondLoSymbolTable();
        const handles::LoSymHandle handle = symbol.low;
        const char* name = low != nullptr ? low->Name(handle) : nullptr;
        if (name == nullptr) {
            return kUnnamedSymbolText;
        }
        return std::string(name) + (symbol.duplicate ? AddressSuffix(low->LabelAddr(handle)) : "") +
               (block ? kLabelBlockText : "");
    }
    CHiSymbolTable* table = symbol.InHighLevelTable() ? symbol.Table() : nullptr;
    const TextSymH handle = symbol.symbol;
    if (table == nullptr || table->IsABadHandle(handle) || table->Name(handle) == nullptr) {
        return kUnnamedSymbolText;
    }
    const char* plain = table->Name(handle);
    const TargetAddress address = table->LabelAddr(handle);
    if (symbol.kind == kIOTableKind) {
        return std::string(plain) + (symbol.duplicate ? AddressSuffix(address) : "") +
               (block ? kLabelBlockText : "");
    }

    const bool function = table->Kind(handle) == CHiSymbolTable::sk_func;
    std::string prefix;
    std::string name = plain;
    const auto sizes = CHiSymbolTable::CSizeContext::Create(*table);
    if ((flags & kTextDeclaration) != 0 && function) {
        const std::string full = table->SymbolDeclaration(handle, sizes, false, false);
        name = table->SymbolDeclaration(handle, sizes, true, false);
        // Splits off what stands before the name so that the qualifier can go between them: with
        // "int f(char)" as full and "f(char)" as name, at is 4 and the prefix is "int ". If name
        // does not occur in full, the prefix stays empty.
        const std::size_t at = full.find(name);
        prefix = at != std::string::npos ? full.substr(0, at) : std::string();
    }
    std::string suffix;
    TargetAddress start;
    TargetAddress end;
    CGenericScopeHandle around;
    // A duplicate needs no search for an inlined instance. For functions, kTextNoFunctionAddress
    // suppresses the suffix at this step.
    if ((symbol.duplicate || InlinedScopeAt(address, start, end, symbol.SymbolHandle(), around)) &&
        !(function && (flags & kTextNoFunctionAddress) != 0)) {
        suffix = AddressSuffix(address);
        flags &= ~kTextAddressWhenNotUnique;
    }
    const std::string blockText =
        block ? std::string("    { ") +
                    table->TypeDeclaration(table->TypeHandle(handle), sizes, "", false) + " }"
              : std::string();

    enum class Qualifier { Global, File, None } qualifier = Qualifier::None;
    const TextScopeH scope = symbol.scope;
    switch (table->Kind(scope)) {
    case CHiSymbolTable::sc_global:
        qualifier = Qualifier::Global;
        break;
    case CHiSymbolTable::sc_file:
        // A file-scope symbol that the global lookup also returns is reachable without its file,
        // so it is treated as global.
        qualifier = GlobalScopeFinds(*table, handle, plain) ? Qualifier::Global : Qualifier::File;
        break;
    case CHiSymbolTable::sc_class: {
        std::vector<std::string> outer;
        // Forced means the class names alone are not enough and the file or global qualifier is
        // considered as well. Both flags together force it, and so does an unnamed scope in the
        // chain.
        bool forced =
            (flags & (kSymbolQualify | kTextForceFile)) == (kSymbolQualify | kTextForceFile);
        TextScopeH nested = scope;
        for (int step = 0; table->Kind(nested) == CHiSymbolTable::sc_class; ++step) {
            if (step == symbols::kMaxScopeSteps) {
                // A loop of nested scopes ends the prefix where the bound is reached.
                nested = handles::NullHiScopeHandle();
                // The null handle makes outerKind sc_unknown below, so no file or global qualifier
                // is chosen from a looping chain.
                break;
            }
            const char* part = NestedScopeName(*table, nested);
            if (part != nullptr) {
                forced = forced || std::strcmp(part, CHiSymbolTable::UnnamedText()) == 0;
                outer.emplace_back(part);
            }
            nested = table->EnclosingScope(nested, false);
        }
        std::string scoped;
        // The parts were gathered from the inside out, so they are joined in reverse: Inner, then
        // Outer, gives "Outer::Inner::" before the name.
        for (auto part = outer.rbegin(); part != outer.rend(); ++part) {
            scoped += *part + "::";
        }
        name = scoped + name;
        const auto outerKind =
            table->IsABadHandle(nested) ? CHiSymbolTable::sc_unknown : table->Kind(nested);
        // A member whose classes are all named needs no file or global qualifier, even when
        // qualify is set.
        if ((outerKind == CHiSymbolTable::sc_global || outerKind == CHiSymbolTable::sc_file) &&
            !forced) {
            return prefix + name + suffix + blockText;
        }
        if (outerKind == CHiSymbolTable::sc_global) {
            qualifier = Qualifier::Global;
        } else if (outerKind == CHiSymbolTable::sc_file) {
            qualifier =
                GlobalScopeFinds(*table, handle, plain) ? Qualifier::Global : Qualifier::File;
        }
        break;
    }
    default:
        break;
    }

    std::string qualifierText;
    if (qualifier == Qualifier::Global) {
        // For a global x this gives ""::x when qualify is set, ::x when it is only a duplicate,
        // and plain x otherwise.
        qualifierText = qualify ? "\"\"::" : (symbol.duplicate ? "::" : "");
    } else if (qualifier == Qualifier::File) {
        const char* file = nullptr;
        const handles::FileHandle index = table->FileIndex(scope);
        CObjFileMux* program = ProgramFile();
        if ((flags & kTextAbbreviatedFiles) != 0 && !handles::IsSpecialFileHandle(index) &&
            program != nullptr && program->FileTable() != nullptr &&
            program->FileTable()->AbbreviatedTable() != nullptr) {
            // The abbreviations are kept by the program's own handles of the files, not by
            // those of the table that describes the scope.
            symbols::CFileTable* files = program->FileTable();
            // If the program has no handle of its own for the file, the scope's index is used for
            // the abbreviation instead.
            const handles::FileHandle external = files->ExternalFileHandle(index);
            file = (*files->AbbreviatedTable())[external == handles::NullFileHandle() ? index
                                                                                      : external];
        }
        // A file without an abbreviation is named by its whole name, never by an empty one
        // that would read as the global scope.
        if (file == nullptr || *file == '\0') {
            file = table->FileName(scope);
        }
        qualifierText = std::string("\"") + (file != nullptr ? file : "") + "\"::";
    } else if (suffix.empty()) {
        std::vector<TextSymH> hits;
        // With neither a qualifier nor a suffix so far, the address tells the symbol apart. It is
        // left out only when kTextAddressWhenNotUnique is set and the name has exactly one hit in
        // all scopes; zero or two hits add it.
        if ((flags & kTextAddressWhenNotUnique) == 0 ||
            table->LookUp(handles::AllScopesHandle(), plain, hits, kTextAllSpaces) != 1) {
            suffix = AddressSuffix(address);
        }
    }
    return prefix + qualifierText + name + suffix + blockText;
}
