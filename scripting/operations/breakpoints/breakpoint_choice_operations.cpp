// What a script may choose when it ties hardware triggers together and names watched symbols:
// the target's trigger pairs for each complex type, the partners of a breakpoint's trigger and
// the static and global symbols of a name.

#include "debug/facade/vorn.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/breakpoints/breakpoint_description.h"
#include "scripting/operations/symbols/symbol_tables_access.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <algorithm>
#include <memory>

namespace Scripting {

namespace {

// The complex types in the order of a complex-choice table: qualified, tuple, priming.
const std::int32_t kTableOrder[] = {1, 0, 2};

// The target's trigger texts as a list of [class, index] pairs, in the target's order.
Any ChoiceList(const std::vector<std::string>& choices) {
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (const std::string& choice : choices) {
        std::int32_t triggerClass = 0;
        std::int32_t index = 0;
        if (breakpoints::ParseTriggerPair(choice, triggerClass, index)) {
            pairs.emplace_back(triggerClass, index);
        }
    }
    return Any::MakeList(TransformToAnyVector(pairs, IntPairElement));
}

// The partners of one trigger: none for a class, index or complex type the target does not
// offer.
Any PartnerList(CVORN& registry, const STPID& target, std::int32_t complexType,
                std::int32_t triggerClass, std::int32_t index) {
    if (complexType < 0 || complexType > 2 || (triggerClass != 1 && triggerClass != 2) ||
        index < 0) {
        return Any::MakeList({});
    }
    return ChoiceList(registry.threadView.GetBreakpointChoices(
        target, static_cast<std::uint32_t>(complexType), static_cast<std::uint32_t>(triggerClass),
        static_cast<std::uint32_t>(index)));
}

using PartnerQuery = CGenericThread::BreakpointChoices (CVORN::ThreadView::*)(
    const STPID&, const std::string&) const;

Any PartnerChoices(CVORN& registry, const std::string& identifier, PartnerQuery query) {
    const BreakpointIdentifier parsed = ParseBreakID(identifier);
    const CVORN::ScopedConnection connection(registry, parsed.id);
    CGenericThread::BreakpointChoices record =
        (registry.threadView.*query)(parsed.id, FormatBreakpointName(parsed));
    STPID context;
    {
        VornLockHolder lock = registry.LockRegistry();
        context = registry.threadView.GetBreakpointContext(parsed.id);
    }
    std::vector<std::uint32_t> numbers = record.second;
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> names;
    for (std::uint32_t number : numbers) {
        names.push_back(
            FormatBreakpointName(BreakpointIdentifier(context, static_cast<std::int32_t>(number))));
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (std::size_t i = 0; i + 1 < record.first.size(); i += 2) {
        pairs.emplace_back(record.first[i], record.first[i + 1]);
    }
    return MakeTuple(names, TransformToAnyVector(pairs, IntPairElement));
}

} // namespace

Any Handler::GetBreakpointChoices(std::int32_t complexType) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const CVORN::ScopedConnection connection(*registry_, target);
    if (complexType < 0 || complexType > 2) {
        return Any::MakeList({});
    }
    return ChoiceList(registry_->threadView.GetBreakpointChoicesForType(
        target, static_cast<std::uint32_t>(complexType)));
}

Any Handler::GetBreakpointChoices(std::int32_t complexType, std::int32_t triggerClass,
                                  std::int32_t index) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const CVORN::ScopedConnection connection(*registry_, target);
    return PartnerList(*registry_, target, complexType, triggerClass, index);
}

Any Handler::GetComplexChoices(std::int32_t triggerClass) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const CVORN::ScopedConnection connection(*registry_, target);
    std::vector<Any> table{Any::FromInt32Vector({kTableOrder[0], kTableOrder[1], kTableOrder[2]})};
    for (std::int32_t complexType : kTableOrder) {
        const std::int32_t count =
            registry_->threadView.GetComplexChoices(target, triggerClass == 1 ? 0 : 1);
        std::vector<Any> lists;
        for (std::int32_t j = 0; j < count; ++j) {
            lists.push_back(PartnerList(*registry_, target, complexType, triggerClass, j));
        }
        table.push_back(Any::MakeList(lists));
    }
    return Any::MakeList(table);
}

Any Handler::GetComplexChoices() {
    return Any::MakeList({GetComplexChoices(1), GetComplexChoices(2)});
}

Any Handler::GetTupleChoices(const std::string& identifier) {
    BeginCall();
    return PartnerChoices(*registry_, identifier, &CVORN::ThreadView::GetTupleChoices);
}

Any Handler::GetPrimedChoices(const std::string& identifier) {
    BeginCall();
    return PartnerChoices(*registry_, identifier, &CVORN::ThreadView::GetPrimedChoices);
}

Any Handler::GetQualifiedChoices(const std::string& identifier) {
    BeginCall();
    return PartnerChoices(*registry_, identifier, &CVORN::ThreadView::GetQualifiedChoices);
}

Any Handler::StaticGlobalChoices(const std::string& name) {
    return StaticGlobalChoices(name, false);
}

Any Handler::StaticGlobalChoices(const std::string& name, bool display) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    LockedSymbolTable record;
    ProgramFileContext* context = symbol_access::ProgramContextIfAny(*registry_, target, record);
    // The display texts of the symbols of the name: the qualified name, then the declaration
    // block; a target without a program file has no symbols to offer.
    std::vector<std::string> texts;
    if (context != nullptr) {
        context->SymbolChoices(name.c_str(), texts, display, true);
    }
    std::vector<Any> choices;
    for (const std::string& text : texts) {
        std::string symbol;
        std::string type;
        if (breakpoints::SplitSymbolChoice(text, symbol, type)) {
            choices.push_back(Any::FromStringVector({symbol, type}));
        }
    }
    return Any::MakeList(choices);
}

} // namespace Scripting
