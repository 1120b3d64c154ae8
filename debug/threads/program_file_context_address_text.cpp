// The symbolic text of a target address: the name of the symbol that sits exactly there, from
// the debug information first and then from the low-level tables.

#include "debug/threads/program_file_context.h"

#include "debug/download/program_file_state.h"
#include "debug/threads/generic_thread.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <deque>
#include <mutex>

namespace {

// Symbol kinds that count as code among the debug information's labels.
constexpr int kAddressTextLabelType = 1;
constexpr int kAddressTextFunctionType = 28;
// Exactly at the address.
constexpr int kAddressTextExactLabels = 2;
// Wraps a text found at another address than the one asked, so "main" is returned as "`main`".
constexpr char kAddressTextAliasQuote = '`';

// The position of the chosen candidate among count, or -1 for none: the first without a
// preference for code; under the code options the first code symbol, else the first of all
// (prefer-code) or none (code only).
template <class IsCode>
int ChooseAddressTextCandidate(std::size_t count, std::uint32_t flags, IsCode isCode) {
    // Tested before the flags, so that the 0 returned further down stands for an existing
    // candidate.
    if (count == 0) {
        return -1;
    }
    if ((flags & (ProgramFileContext::kSymbolCodeOnly | ProgramFileContext::kSymbolPreferCode)) ==
        0) {
        return 0;
    }
    // With three candidates of which only the last is code, either code option gives 2. With no
    // code among them, prefer-code gives 0 and code only gives -1.
    for (std::size_t i = 0; i < count; ++i) {
        if (isCode(i)) {
            return static_cast<int>(i);
        }
    }
    return (flags & ProgramFileContext::kSymbolPreferCode) != 0 ? 0 : -1;
}

} // namespace

// The order is the order of search, and each table goes with the kind its handles must carry.
// Either pointer can be null, so callers test it before use.
std::vector<std::pair<symbols::CLoSymbolTable*, int>> ProgramFileContext::LoSymbolTables() {
    return {{LoSymbolTable(), kLoTableKind}, {SecondLoSymbolTable(), kSecondLoTableKind}};
}

// Translates the address back, then searches it and, if asked, its aliases one by one until a
// symbol with a name turns up. An empty result means none was found; lookedUp tells which address
// the text belongs to.
std::string ProgramFileContext::AddressToSymbol(const TargetAddress& address,
                                                TargetAddress& lookedUp, std::uint32_t flags,
                                                std::int32_t addressSpace) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    std::string text;
    bool changed = false;
    if (!ReverseTranslateAddress(address, lookedUp, changed)) {
        return text;
    }
    // Aliases are walked only for an address the translation left as it was.
    const bool aliases = !changed && (flags & kSymbolTryAliases) != 0;
    if (aliases) {
        ResetAliases(address);
        if (!NextAlias(lookedUp)) {
            lookedUp = address;
        }
    }
    CObjFileMux* file = ProgramFile();
    if (file == nullptr) {
        return text;
    }
    while (true) {
        // A fixed copy for this round, as lookedUp itself is handed on to ComposeSymbolText and
        // NextAlias.
        const TargetAddress at = lookedUp;
        CGenericSymHandle symbol;
        if ((flags & kSymbolNoDebugInfo) == 0) {
            if (symbols::CHiSymbolTable* table = HiSymbolTable()) {
                symbols::CHiSymbolTable::SymDeque labels;
                table->Labels(at, kAddressTextExactLabels, labels, addressSpace);
                // A result of -1, possible under code only even with labels present, leaves the
                // text empty and so sends the search on to the low-level tables.
                const int chosen =
                    ChooseAddressTextCandidate(labels.size(), flags, [&](std::size_t i) {
                        const int type = table->Type(labels[i]);
                        return type == kAddressTextLabelType || type == kAddressTextFunctionType;
                    });
                if (chosen >= 0) {
                    const handles::HiSymHandle& h = labels[static_cast<std::size_t>(chosen)];
                    symbol = CGenericSymHandle(h, this, kHiTableKind);
                    const char* name = table->Name(h);
                    // A symbol without a name counts as not found, and the low-level tables get
                    // their turn.
                    text = name != nullptr ? name : "";
                }
            }
        }
        if (text.empty()) {
            CSectionTable* sections = file->SectionTable();
            for (const std::pair<symbols::CLoSymbolTable*, int>& entry : LoSymbolTables()) {
                symbols::CLoSymbolTable* table = entry.first;
                // The first table that yields a name ends the search; a nameless choice lets the
                // next table try.
                if (table == nullptr || !text.empty()) {
                    continue;
                }
                std::deque<symbols::CLoSymbolTable::H> labels;
                table->Labels(at, kAddressTextExactLabels, labels, addressSpace, true);
                const int chosen =
                    ChooseAddressTextCandidate(labels.size(), flags, [&](std::size_t i) {
                        // Without a section table no candidate counts as code: code only then
                        // finds nothing here, and prefer-code takes the first label.
                        return sections != nullptr &&
                               (sections->Attributes(table->Section(labels[i])) &
                                section_executable) != 0;
                    });
                if (chosen >= 0) {
                    const symbols::CLoSymbolTable::H& h = labels[static_cast<std::size_t>(chosen)];
                    // The handle carries the kind of the table it came from and a null high-level
                    // part; the low part is set separately.
                    symbol = CGenericSymHandle(handles::NullHiSymHandle(), this, entry.second);
                    symbol.low = h;
                    const char* name = table->Name(h);
                    text = name != nullptr ? name : "";
                }
            }
        }
        if (!text.empty()) {
            bool found = false;
            ComposeSymbolText(text, symbol, at, flags, lookedUp, found);
        }
        if (!aliases || !text.empty()) {
            break;
        }
        // When the aliases run out, lookedUp goes back to the address asked, not the last alias
        // tried.
        if (!NextAlias(lookedUp)) {
            lookedUp = address;
            break;
        }
    }
    // Tests the flag and not the local aliases, so a text found at a translated address is quoted
    // too.
    if (!text.empty() && (flags & kSymbolTryAliases) != 0 && lookedUp != address) {
        text = kAddressTextAliasQuote + text + kAddressTextAliasQuote;
    }
    return text;
}
