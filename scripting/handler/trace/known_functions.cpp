/*
 * Fills a table of function ranges for a program file from two symbol tables. The scope tree of
 * the high-level table is walked first, so its functions take precedence over low-level symbols
 * that start at the same address. Low-level symbols are sorted into functions and local labels,
 * and the labels are checked against the functions before both are merged. Progress is reported
 * along the way, and a cancelled operation leaves by an exception.
 */
#include "scripting/handler/trace/known_functions.h"

#include "debug/threads/program_file_context.h"
#include "foundation/log/logger.h"
#include "objfile/handles.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <cctype>
#include <memory>
#include <vector>

namespace Scripting {

cancelled_progress::cancelled_progress() : std::runtime_error("user canceled operation..") {}

ProgressSteps::ProgressSteps(std::uint64_t items, double from, double to) : percentage(from) {
    // The step is the number of items per percentage point: 1000 items over 0 to 50 give 20. Fewer
    // items than points truncate to 0, as 30 over 50 does, and Step then returns at once without
    // reporting or asking whether to continue.
    const double span = to - from;
    if (span > 0)
        step = static_cast<std::uint64_t>(static_cast<double>(items) / span);
    threshold = step;
}

void ProgressSteps::Step(zel::progress& progress) {
    if (step == 0)
        return;
    if (counter++ > threshold) {
        percentage += 1.0;
        progress.set_percentage(percentage);
        threshold += step;
        // Cancellation is noticed only when the percentage moves, and the exception then unwinds
        // through the whole build.
        if (!progress.should_continue())
            throw cancelled_progress();
    }
}

// True for names such as $x, ..x and .L1; false for .text, .Lfoo, a lone dot and the empty name.
bool IsLocalLabelName(const std::string& name) {
    if (!name.empty() && name[0] == '$')
        return true;
    if (name.size() < 2 || name[0] != '.')
        return false;
    if (name[1] == '.')
        return true;
    // The cast is needed because isdigit has undefined behaviour for negative char values other
    // than EOF.
    return name[1] == 'L' && name.size() > 2 &&
           std::isdigit(static_cast<unsigned char>(name[2])) != 0;
}

namespace {

constexpr int kFunctionScope = 4;

struct ScopeWalk {
    symbols::CHiSymbolTable& table;
    ProgramFileContext& context;
    FunctionRangeTable& known;
    std::shared_ptr<symbols::CHiSymbolTable::CSizeContext> sizes;

    void Add(const handles::HiScopeHandle& scope, zel::progress& progress, double from, double to) {
        // A scope of kind 0 ends the walk there, children included. A function scope with a bad
        // symbol handle is merely not inserted; its children are still visited.
        const int kind = table.Kind(scope);
        if (kind == 0)
            return;
        if (kind == kFunctionScope) {
            const auto symbol = table.SymHandle(scope);
            if (!table.IsABadHandle(symbol)) {
                TargetAddress start = table.StartAddr(scope);
                TargetAddress end = table.EndAddr(scope);
                TargetAddress moved;
                bool changed = false;
                context.TranslateAddress(start, moved, changed);
                // The end is translated only when the start was, and the start is replaced first
                // because both calls write to moved.
                if (changed) {
                    start = moved;
                    context.TranslateAddress(end, moved, changed);
                    end = moved;
                }
                const char* name = table.SymbolDeclaration(symbol, sizes, true, true);
                known.Insert(name != nullptr ? name : "", start, end, -1, 0, TargetAddress());
            }
        }
        std::vector<handles::HiScopeHandle> children;
        table.EnclosedScopes(scope, children);
        if (children.empty())
            return;
        ProgressSteps steps(children.size(), from, from != to ? to : from);
        for (const auto& child : children) {
            // Nested scopes get a span of 0 to 0, for which no step size is computed; the
            // percentage range is spread over the children of the outermost scope.
            if (!table.IsABadHandle(child))
                Add(child, progress, 0, 0);
            steps.Step(progress);
        }
    }
};

} // namespace

void BuildKnownFunctions(FunctionRangeTable& known, ProgramFileContext& context,
                         zel::progress& progress, double from, double to) {
    const double half = (to - from) * 0.5;
    // The table is cleared before any work, so a cancellation leaves it empty or partly filled,
    // not with its earlier contents.
    known.Clear();
    if (symbols::CHiSymbolTable* hi = context.HiSymbolTable()) {
        const handles::HiScopeHandle& global = handles::GlobalScopeHandle();
        if (!hi->IsABadHandle(global)) {
            ScopeWalk walk{*hi, context, known, symbols::CHiSymbolTable::CSizeContext::Create(*hi)};
            walk.Add(global, progress, from, half);
        }
    }
    progress.set_percentage(half);

    FunctionRangeTable symbolFunctions;
    FunctionRangeTable localLabels;
    if (symbols::CLoSymbolTable* lo = context.LoSymbolTable()) {
        const std::int32_t elements = lo->Elements();
        ProgressSteps steps(elements > 0 ? static_cast<std::uint64_t>(elements) : 0, half, to);
        for (auto r = lo->begin(); r != lo->end(); r.current = lo->iterate(r.next)) {
            const handles::LoSymHandle& symbol = r.current;
            if (lo->IsABadHandle(symbol) || (lo->Type(symbol) & 1) == 0)
                continue;
            const TargetAddress start = lo->LabelAddr(symbol);
            // During this loop known holds only functions from the scope walk, since the new
            // symbols go to separate tables. Two low-level symbols with the same start are
            // therefore not tested against each other here.
            if (known.StartsAt(start, -1))
                continue;
            const std::uint64_t size = lo->Size(symbol);
            if (size == 0)
                continue;
            // The end is the first address past the symbol: a start of 0x1000 with size 0x20 ends
            // at 0x1020.
            const TargetAddress end(start.value + size, start.kind, start.space, start.flag);
            const char* text = lo->Name(symbol);
            const std::string name = text != nullptr ? text : "";
            (IsLocalLabelName(name) ? localLabels : symbolFunctions)
                .Insert(name, start, end, -1, 0, TargetAddress());
            steps.Step(progress);
        }
    }
    // Labels are tested only after the loop, when symbolFunctions is complete; testing them
    // earlier would make the result depend on the order of the symbols. A label whose start hits
    // one of those functions is dropped.
    FunctionRangeTable keptLabels;
    for (const auto& entry : localLabels.Entries())
        if (!symbolFunctions.AddHit(entry.second.start, -1, 0))
            keptLabels.Insert(entry.second.name, entry.second.start, entry.second.end, -1, 0,
                              TargetAddress());
    known.InsertAll(symbolFunctions);
    known.InsertAll(keptLabels);
    // Linking comes last, when the entries from both symbol tables are in place.
    known.LinkNested();
    progress.set_percentage(to);
}

} // namespace Scripting
