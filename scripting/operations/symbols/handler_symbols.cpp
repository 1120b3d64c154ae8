// The handler's symbol and type queries and source line queries on the current target's program
// files.

#include "debug/callstack/call_stack.h"
#include "debug/callstack/stack_frame.h"
#include "debug/download/source_file_entry.h"
#include "debug/facade/vorn.h"
#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "objfile/support/symbol_access_lock.h"
#include "scripting/handler/expression_evaluation.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/symbols/handle_text.h"
#include "scripting/operations/symbols/name_completion.h"
#include "scripting/operations/symbols/source_file_info.h"
#include "scripting/operations/symbols/source_line_walk.h"
#include "scripting/operations/symbols/symbol_description.h"
#include "scripting/operations/symbols/symbol_tables_access.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"
#include "symbols/io_symbols/io_symbol_table.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace Scripting {

namespace {

// Answers script queries about symbols, types, macros and source lines from the program files of
// the current target. A method settles its target, takes the locks through a LockedSymbolTable
// record or through OnProgramContext, asks the symbol tables or the program context, and turns the
// answer into script values. Member and base listings are kept in one map shared by all calls,
// which is why they are reached only under the symbol lock. Most queries need no connection to the
// target; FindNearestValidSourceLine and SymbolExists connect at once, and FindEnclosingFunction
// does so only when the program files give no name.
constexpr const char* kFileHandleArgument = "FileHandle";
constexpr const char* kTypeHandleArgument = "TypeHandle";
constexpr const char* kProcessorObject = CIOSymbolTable::kProcessorObjectName;
constexpr const char* kNoPrecedingLabel = "Unable to find a preceding label.";
// Address-to-symbol flags of a plain look-up.
constexpr std::uint32_t kLookUpFlags = 1;
// Address-to-symbol flags of a function's label.
constexpr std::uint32_t kFunctionLabelFlags = 0x47;
// Address width mode of a thread with 32-bit addresses.
constexpr std::uint32_t kAddressWidth32 = 1;
// The address-to-line searches: the line at or before the address within its function (the
// source of an address), and the line whose code starts exactly there.
constexpr int kLineAtOrBeforeInFunction = 1;
constexpr int kLineExactly = 2;

Any DescribeSymbolList(ProgramSymbolTables& tables, const std::vector<handles::HiSymHandle>& list) {
    std::vector<Any> described;
    for (const handles::HiSymHandle& symbol : list) {
        const int kind = tables.SymbolKind(symbol);
        // Nested types, functions and typedefs are left out, so a member listing holds the
        // remaining kinds of symbol only.
        if (kind == SymbolDescription::kSymbolTag || kind == SymbolDescription::kSymbolFunction ||
            kind == SymbolDescription::kSymbolTypedef) {
            continue;
        }
        described.push_back(SymbolDescription(symbol, tables, std::string()).ToAny());
    }
    return Any::MakeList(described);
}

// The member and base listings of the debug information's types, by the tables' generation, the
// listing and the type: a structure's listing describes each member's type anew. The processor
// object's types follow the target's register table and are described each time. Reached only
// under the symbol lock the tables' record holds.
enum class Listing : int { kMembers, kBases };
using KeptListingKey = std::tuple<std::uint64_t, Listing, std::uint32_t, std::uint64_t>;
// Bounds the map's growth. Listings of a past generation no longer match a look-up but stay in the
// map until it is emptied.
constexpr std::size_t kMaxKeptListings = 4096;

std::map<KeptListingKey, Any>& KeptListings() {
    static std::map<KeptListingKey, Any> kept;
    return kept;
}

// The list is passed as a callable, so the tables are asked for members or bases only when no kept
// listing answers.
template <class List>
Any KeptSymbolList(ProgramSymbolTables& tables, Listing listing, const handles::HiTypeHandle& type,
                   List&& list) {
    // Generation 0 means the answer must not be kept. Handles of the processor object's types are
    // given it here, and the tables can report it themselves.
    const std::uint64_t generation = handles::IsIOHandle(type) ? 0 : tables.KeptAnswersGeneration();
    if (generation == 0) {
        return DescribeSymbolList(tables, list());
    }
    std::map<KeptListingKey, Any>& kept = KeptListings();
    // The listing kind is part of the key because the members and the bases of one type share the
    // map and would otherwise answer for each other.
    const KeptListingKey key(generation, listing, type.Owner(), type.Index());
    const auto found = kept.find(key);
    if (found != kept.end()) {
        return found->second;
    }
    // A full map is emptied as a whole instead of dropping single entries. This loses no answers,
    // as a listing is built again when next asked for, and callers hold their own Any and no
    // reference into the map.
    if (kept.size() >= kMaxKeptListings) {
        kept.clear();
    }
    // The listing is built before the insertion, so an exception while describing the symbols
    // leaves no partial entry behind.
    return kept.emplace(key, DescribeSymbolList(tables, list())).first->second;
}

Any DescribeVariables(ProgramSymbolTables& tables, const std::vector<handles::HiSymHandle>& list) {
    std::vector<Any> described;
    for (const handles::HiSymHandle& symbol : list) {
        if (tables.SymbolKind(symbol) == SymbolDescription::kSymbolVariable) {
            described.push_back(SymbolDescription(symbol, tables, std::string()).ToAny());
        }
    }
    return Any::MakeList(described);
}

// The three type queries read their handle argument here, so they treat pointer types alike and
// name the same argument in an error.
handles::HiTypeHandle TypeArgument(ProgramSymbolTables& tables, const std::string& text) {
    return symbol_access::StripPointer(
        tables, symbol_access::ParseTypeHandle(text, tables, kTypeHandleArgument));
}

Any SourceFileInfoAtAddress(ProgramSymbolTables& tables, std::uint64_t address) {
    handles::FileHandle file;
    std::uint64_t line = 0;
    SourceFileEntry record;
    // The order matters: FileRecord needs the file that SourceAt fills in. An address without a
    // source line and a file without a record both end in the empty entry.
    if (!tables.SourceAt(address, kLineAtOrBeforeInFunction, file, line) ||
        !tables.FileRecord(file, record)) {
        return source_info::EmptySourceFileInfo();
    }
    // The line goes into the first number and the second stays 0, as this entry stands for one
    // place and not for a range.
    return source_info::SourceFileInfo(record, true, static_cast<std::uint32_t>(line), 0);
}

// Runs the look-up on the thread's view of its program files, holding the registry mutex and then
// the symbol lock, as every symbol look-up takes them (no probe lock: the files are this
// process's own); the context answers nothing without a program file.
template <class LookUp>
void OnProgramContext(CVORN& registry, const STPID& target, LookUp&& lookUp) {
    // The registry lock comes first and is released last. Taking the two in the other order could
    // deadlock with code that follows the usual order. The look-up must finish its work with the
    // context before it returns, since both locks end with this function.
    VornLockHolder lock = registry.LockRegistryAlone();
    std::unique_lock<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CGenericThread* thread = registry.FindThread(target);
    ProgramFileContext* context = thread != nullptr ? thread->GetProgramFileContext() : nullptr;
    // A missing thread or context is not reported. The look-up is just not run, so callers must
    // start from a value that means no answer, such as the empty text used below.
    if (context != nullptr) {
        lookUp(*context);
    }
}

} // namespace

std::string Handler::LookUpSymbol(const Any& address) {
    BeginCall();
    const STPID target = CurrentTarget();
    // The program files answer: the thread is not connected, nor its probe asked.
    RaiseUnlessRegistered(target);
    const TargetAddress where = ToAddressValue(address, target);
    std::string text;
    OnProgramContext(*registry_, target, [&](ProgramFileContext& context) {
        TargetAddress lookedUp;
        text = context.AddressToSymbol(where, lookedUp, kLookUpFlags, 0);
    });
    // Empty text covers both a missing program context and an address without a symbol, and both
    // raise the same argument error.
    if (text.empty()) {
        std::string message = "No symbol at address %s";
        message.replace(message.find("%s"), 2, where.ToString());
        ReturnError(InvalidArgError(message, "Address"));
    }
    return text;
}

// The shorter overloads pass false for each option they lack, and all of them end in the
// five-argument form, which does the work.
Any Handler::SymbolComplete(const std::string& pattern) {
    return SymbolComplete(pattern, false, false, false, false);
}

Any Handler::SymbolComplete(const std::string& pattern, bool inScope) {
    return SymbolComplete(pattern, inScope, false, false, false);
}

Any Handler::SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel) {
    return SymbolComplete(pattern, inScope, lowLevel, false, false);
}

Any Handler::SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel,
                            bool processorObject) {
    return SymbolComplete(pattern, inScope, lowLevel, processorObject, false);
}

Any Handler::SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel,
                            bool processorObject, bool types) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    LockedSymbolTable record;
    ProgramFileContext& context = symbol_access::ProgramContextOf(*registry_, target, record);
    std::vector<std::string> names;
    SymbolMatchingHelpers::SymbolMatchingInfo counts;
    // The context takes types before processorObject, the reverse of this method's own order. Both
    // are bool, so a mix-up would compile without complaint.
    context.SymbolComplete(pattern, names, inScope, lowLevel, types, processorObject, &counts);
    // The names arrive as one flat list, and the counts tell where one group ends and the next
    // begins, so the list must not be reordered before this call.
    const std::array<std::vector<std::string>, 3> groups =
        symbol_names::Grouped(names, counts, pattern.empty());
    return MakeTuple(groups[0], groups[1], groups[2]);
}

Any Handler::AllGlobals() {
    const STPID target = CurrentTarget();
    RaiseUnlessRegistered(target);
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    // Global functions and other kinds of symbol are filtered out by DescribeVariables, so the
    // list holds variables only.
    return DescribeVariables(tables, tables.GlobalSymbols());
}

Any Handler::MacroValue(const std::string& fileHandle, std::uint32_t line,
                        const std::string& name) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    handles::FileHandle file = symbol_access::ParseFileHandle(fileHandle, kFileHandleArgument);
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    std::uint64_t at = line;
    SourceFileEntry known;
    // When the handle has no file record, the macro is looked up at the source line of the program
    // counter instead. If that address has no source either, the given file and line stay in use.
    if (!tables.FileRecord(file, known)) {
        handles::FileHandle here;
        std::uint64_t hereLine = 0;
        if (tables.SourceAt(registry_->threadView.GetPC(target).value, kLineAtOrBeforeInFunction,
                            here, hereLine)) {
            file = here;
            at = hereLine;
        }
    }
    std::string value;
    std::string parameters;
    if (!tables.MacroValue(file, at == 0 ? 1 : at, name, value, parameters)) {
        return Any::MakeList({});
    }
    return Any(std::vector<std::string>{value, parameters});
}

Any Handler::GetMatchingHDItems(const std::string& pattern) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    std::vector<std::vector<std::string>> items;
    // The search uses only the core part of the target, so threads of one core get the same query.
    registry_->targetView.GetMatchingHDItems(target.corePart, pattern, items);
    std::vector<Any> paths;
    for (const std::vector<std::string>& path : items) {
        paths.emplace_back(path);
    }
    return Any(paths);
}

Any Handler::TypeMembers(const std::string& typeHandle) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    // The record must stay in scope as long as the tables are used, because it holds the locks
    // that protect them.
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    handles::HiTypeHandle type;
    // The processor object is asked for by name and not by handle. When the tables have no type
    // for it, the answer is an empty list and not an error.
    if (typeHandle == kProcessorObject) {
        if (!tables.ProcessorObjectType(type)) {
            return Any::MakeList({});
        }
    } else {
        type = TypeArgument(tables, typeHandle);
    }
    return KeptSymbolList(tables, Listing::kMembers, type, [&] { return tables.Members(type); });
}

Any Handler::TypeBases(const std::string& typeHandle) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    // Here the text is always parsed as a type handle; the processor object's name has no special
    // meaning as it has in TypeMembers.
    const handles::HiTypeHandle type = TypeArgument(tables, typeHandle);
    return KeptSymbolList(tables, Listing::kBases, type, [&] { return tables.BaseClasses(type); });
}

Any Handler::TypeEnumMembers(const std::string& typeHandle) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    std::vector<Any> pairs;
    for (const handles::HiSymHandle& member :
         tables.Enumerators(TypeArgument(tables, typeHandle))) {
        // Each entry pairs the enumerator's description with its value, so a script needs no
        // second query for the number.
        pairs.push_back(MakeTuple(SymbolDescription(member, tables, std::string()).ToAny(),
                                  tables.EnumeratorValue(member)));
    }
    return Any::MakeList(pairs);
}

Any Handler::GetAllSourceFiles() {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    std::vector<Any> files;
    for (const SourceFileEntry& file : tables.SourceFiles()) {
        // Both line numbers are 0 because the entry stands for the whole file.
        files.push_back(source_info::SourceFileInfo(file, true, 0, 0));
    }
    return Any::MakeList(files);
}

Any Handler::SourceFileInfoAt(const Any& address) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    return SourceFileInfoAtAddress(tables, ToAddressValue(address, target).value);
}

Any Handler::GetSourceLineInformation(const std::string& fileHandle) {
    // The range from 0 to the largest 32-bit number leaves the file's lines unrestricted.
    return GetSourceLineInformation(fileHandle, 0, 0xffffffffu);
}

Any Handler::GetSourceLineInformation(const std::string& fileHandle, std::uint32_t firstLine) {
    return GetSourceLineInformation(fileHandle, firstLine, 0xffffffffu);
}

Any Handler::GetSourceLineInformation(const std::string& fileHandle, std::uint32_t firstLine,
                                      std::uint32_t lastLine) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    const handles::FileHandle file =
        symbol_access::ParseFileHandle(fileHandle, kFileHandleArgument);
    LockedSymbolTable record;
    ProgramSymbolTables& tables = symbol_access::TablesOf(*registry_, target, record);
    const std::int64_t lineCount = tables.FileLineCount(file);
    // A negative count marks a handle the tables do not know, which is an error. A known file with
    // no code in the range gives an empty list.
    if (lineCount < 0) {
        ThrowInvalidArg("'" + fileHandle + "' is not a valid file handle.", kFileHandleArgument);
    }
    const bool narrow = registry_->threadView.GetAddressWidthMode(target) == kAddressWidth32;
    std::vector<Any> entries;
    for (const LineCode& code :
         symbol_lines::LinesWithCode(tables, file, lineCount, firstLine, lastLine)) {
        std::vector<std::uint64_t> numbers{code.line, code.inActiveOverlay ? 1u : 0u};
        numbers.insert(numbers.end(), code.addresses.begin(), code.addresses.end());
        if (narrow) {
            // With 32-bit addresses the whole entry is cut to 32-bit numbers, the line and the
            // flag included, so its elements share one type.
            std::vector<std::uint32_t> cut(numbers.begin(), numbers.end());
            entries.emplace_back(cut);
        } else {
            entries.emplace_back(numbers);
        }
    }
    return Any::MakeList(entries);
}

std::int32_t Handler::FindNearestValidSourceLine(const std::string& fileName, std::int32_t line) {
    BeginCall();
    const STPID target = CurrentTarget();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    // The record holds the registry lock and the symbol lock.
    LockedSymbolTable record;
    ProgramSymbolTables* tables = symbol_access::TablesIfAny(*registry_, target, record);
    handles::FileHandle file;
    LineCode code;
    // The tests run in this order for a reason: the tables are checked before use, and a negative
    // line is refused before the cast, which would turn -1 into a huge unsigned number. The
    // address list must not be empty, since its first element is read next.
    if (tables == nullptr || line < 0 || !tables->FindFile(fileName, file) ||
        !tables->FirstLineWithCode(file, static_cast<std::uint64_t>(line), code) ||
        code.addresses.empty()) {
        return -1;
    }
    handles::FileHandle atFile;
    std::uint64_t atLine = 0;
    // The answer is the line the tables report for the code's first address, not the line found
    // above, and only a line whose code starts exactly there counts.
    if (!tables->SourceAt(code.addresses.front(), kLineExactly, atFile, atLine)) {
        return -1;
    }
    return static_cast<std::int32_t>(atLine);
}

std::string Handler::FindEnclosingFunction(const Any& address) {
    return FindEnclosingFunction(address, false);
}

std::string Handler::FindEnclosingFunction(const Any& address, bool /*acceptInlined*/) {
    BeginCall();
    const STPID target = ResolveTarget(CurrentTarget().ToString(), true);
    const TargetAddress where = ToAddressValue(address, target);
    std::string text;
    // The first attempt uses the program files alone. Its locks are released when the call
    // returns, before the slower path below connects to the target.
    OnProgramContext(*registry_, target, [&](ProgramFileContext& context) {
        TargetAddress start;
        TargetAddress end;
        // Inlined code has no label of its own; the program files report the function the code
        // was placed in.
        TargetAddress lookedUp;
        if (context.FindFunctionRange(where, start, end)) {
            text = context.AddressToSymbol(start, lookedUp, kFunctionLabelFlags, 0);
        }
    });
    if (text.empty()) {
        // Code the debug information has no function for: the call stack's frame analysis finds
        // the start of the function around the address, whose label names it.
        std::unique_ptr<CVORN::ScopedConnection> connection;
        ConnectOrRaise(connection, target);
        const std::shared_ptr<CCallStack> stack = GetCallStack(target);
        const std::shared_ptr<CStackFrame> frame = stack->CreateStandaloneFrame(where);
        // The thread is looked up afresh, as the first attempt's locks are gone and its context
        // pointer must not be reused.
        CGenericThread* thread = registry_->FindThread(target);
        ProgramFileContext* context = thread != nullptr ? thread->GetProgramFileContext() : nullptr;
        if (context != nullptr) {
            TargetAddress lookedUp;
            text = context->AddressToSymbol(frame->functionStart, lookedUp, kFunctionLabelFlags, 0);
        }
    }
    if (text.empty()) {
        ThrowError(kNoPrecedingLabel);
    }
    return text;
}

bool Handler::SymbolExists(const Any& text) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const std::string expression = Any::ToString(text);
    if (expression.empty()) {
        return false;
    }
    // Starts as an error so that it exists outside the block below, which lets the thread lock go
    // before the result is examined.
    ValueOrError outcome = ValueOrError::Error(std::string());
    {
        auto held = registry_->threadView.LockThread(target).Acquire();
        ExpressionOptions options = HandlerEvaluationOptions(false, false, false);
        // Digits without a prefix are read as hexadecimal, so 10 means sixteen.
        options.radix = 16;
        outcome = ::EvaluateExpression(&*held, expression, options);
    }
    // An expression that cannot be evaluated means that the symbol does not exist, and the script
    // gets false instead of an error.
    if (!outcome.HasValue()) {
        return false;
    }
    // A computed value (a sum of constants) names no symbol.
    const ExpressionValue& value = outcome.Get();
    // A memory object counts only if it also has an address. Values held in registers have none,
    // so the register list is tested separately, and functions, labels and enums are recognised by
    // type.
    return (value.memoryObject && value.HasAddress()) || !value.registerList.empty() ||
           value.type.IsFunction() || value.type.IsLabel() || value.type.IsEnum();
}

} // namespace Scripting
