// The handler's register operations: registers of the current thread by name, the
// description of an ABI's registers, and the thread's register definitions.

#include "debug/threads/thread_registers.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/variant.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/registers/register_values.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"
#include "scripting/xqtiny/result_conversions.h"
#include "targets/register_naming.h"

#include <cstring>
#include <memory>

namespace Scripting {

namespace {

// The read and write messages end in a space because the register name is appended directly.
constexpr const char* kReadFailed = "Unable to read register value ";
constexpr const char* kWriteFailed = "Unable to write register ";
constexpr const char* kAutomaticAbi = "auto";

// Column names for the first row of GetRegDefs. Their order must match the order of the values in
// that method's tuples, since only the position ties a value to its column. The list is built
// once, on the first call.
const std::vector<std::string>& DefinitionHeader() {
    static const std::vector<std::string> header{
        "index",   "alias_index", "offset",          "width", "bit_format",   "bit_start",
        "bit_end", "format",      "display_feature", "name",  "register_type"};
    return header;
}

// Ignores case, so a script may ask for "R0" where the definition says "r0".
bool SameName(const std::string& a, const std::string& b) {
    return zel::to_lower(a) == zel::to_lower(b);
}

} // namespace

// Turns the raw bits of a register into a script value. A floating register of 4 bytes holding
// 0x3f800000 becomes 1.0 when floatsAsFloats is set, and otherwise the unsigned integer
// 0x3f800000. The bits are reinterpreted, not converted numerically, which is why the width must
// pick between single and double.
Any Handler::MakeRegisterValue(const integer_variant& value, bool floating, bool floatsAsFloats) {
    if (floating && value.width() == 4) {
        return register_values::MakeRegisterValue(variant::from_raw_single(value.to_uint32()),
                                                  floatsAsFloats);
    }
    if (floating && value.width() == 8) {
        return register_values::MakeRegisterValue(variant::from_raw_double(value.to_uint64()),
                                                  floatsAsFloats);
    }
    // Integer registers end here, and so do floating ones of other widths, such as 16 bytes,
    // whatever floatsAsFloats says.
    return AnyFromIntegerVariant(value);
}

Any Handler::ReadRegister(const std::string& name) {
    return ReadRegister(name, true);
}

Any Handler::ReadRegister(const std::string& name, bool inFrame) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    CVORN::ScopedConnection connection(*registry_, target);
    integer_variant value;
    // A read fails in two ways: the call returns false, or it returns true but leaves a value that
    // is not valid. Both raise the same error with the register's name.
    if (!registry_->threadView.ReadRegister(target, name, value, inFrame) || !value.valid()) {
        ThrowError(kReadFailed + name);
    }
    return AnyFromIntegerVariant(value);
}

bool Handler::WriteRegister(const std::string& name, const Any& value) {
    return WriteRegister(name, value, true);
}

bool Handler::WriteRegister(const std::string& name, const Any& value, bool inFrame) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    CVORN::ScopedConnection connection(*registry_, target);
    const variant evaluated = EvaluateArgument(value, target, false);
    // The evaluated argument is reduced to an integer first, because the thread view takes
    // register contents as an integer_variant.
    const integer_variant written = variant::to_integer_variant(evaluated, false, 0);
    if (!registry_->threadView.WriteRegister(target, name, written, inFrame)) {
        ThrowError(kWriteFailed + name);
    }
    return true;
}

Any Handler::ReadRegisters(const Any& names) {
    return ReadRegisters(names, false);
}

Any Handler::ReadRegisters(const Any& names, bool floatsAsFloats) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    CVORN::ScopedConnection connection(*registry_, target);
    const std::vector<std::string> list = names.ToStringVector();
    const std::vector<integer_variant> values = registry_->threadView.ReadRegisters(target, list);
    std::vector<ThreadRegisterEntry> definitions;
    // The definitions serve only to tell which registers are floating. Without floatsAsFloats the
    // list stays empty, the inner search below never runs, and each value goes out as an integer.
    if (floatsAsFloats) {
        definitions = registry_->threadView.GetRegDefs(target);
    }
    std::vector<Any> result;
    result.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        bool floating = false;
        for (const ThreadRegisterEntry& definition : definitions) {
            // The bound on i protects the name lookup should more values come back than names were
            // asked for. The first definition with a matching name decides; a name without a
            // definition is treated as an integer register.
            if (i < list.size() && SameName(definition.name, list[i])) {
                floating = definition.IsFloating();
                break;
            }
        }
        result.push_back(MakeRegisterValue(values[i], floating, floatsAsFloats));
    }
    return Any::MakeList(result);
}

Any Handler::RegistersInfo(const std::string& abi) {
    // The current target is consulted only for "auto"; a named ABI is described from the register
    // tables without asking for a target.
    const targets::abi::type kind = abi == kAutomaticAbi
                                        ? registry_->threadView.GetABI(CheckedCurrentTarget(true))
                                        : targets::abi::parse(abi);
    // The register tables describe no fields, so every entry takes the shorter form without its
    // field list.
    std::vector<Any> entries;
    for (const std::uint32_t index : targets::register_indexes(kind)) {
        entries.push_back(RegisterInfoEntry(kind, index));
    }
    return Any::MakeList(entries);
}

// The parameter is unnamed and has no effect. The header row comes first, so the list has one row
// even when the thread has no definitions.
Any Handler::GetRegDefs(std::uint32_t) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::vector<Any> rows{Any(DefinitionHeader())};
    for (const ThreadRegisterEntry& definition : registry_->threadView.GetRegDefs(target)) {
        // One value per header column, in the header's order; a new column has to be added in both
        // places.
        rows.push_back(MakeTuple(
            definition.number, definition.aliasNumber, definition.contextOffset,
            static_cast<std::uint8_t>(definition.size),
            static_cast<std::int32_t>(definition.bitFieldKind), definition.firstBit,
            definition.lastBit, static_cast<std::int32_t>(definition.valueKind), definition.flags,
            definition.name, static_cast<std::int32_t>(definition.contextClass)));
    }
    return Any::MakeList(rows);
}

Any Handler::GetShaderRegBlockSizes() {
    BeginCall();
    const STPID target = CurrentTarget();
    CVORN::ScopedConnection connection(*registry_, target);
    ValidateTarget(target);
    std::uint32_t base = 0;
    std::uint32_t stride = 0;
    // A failed query is no error for the script: it gets the pair (0, 0), whatever the call may
    // have left in the two variables.
    if (!registry_->threadView.GetShaderRegBlockSizes(target, base, stride)) {
        base = 0;
        stride = 0;
    }
    return MakeTuple(base, stride);
}

} // namespace Scripting
