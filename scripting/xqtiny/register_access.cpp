// The register methods of XQtiny: registers of the selected target by name or number, register
// blocks by name, and read-modify-write inside the probe.

#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/register_helpers.h"
#include "scripting/xqtiny/result_lists.h"
#include "scripting/xqtiny/run_control.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/abi.h"
#include "targets/register_naming.h"

#include <algorithm>
#include <map>

namespace Scripting {

namespace {

// A register block is named by a text that starts with this mark.
constexpr char block_mark = '!';
constexpr const char* default_operation = "=";

// The registers whose contents change the core's description.
constexpr std::uint32_t status_register = 84;
constexpr std::uint32_t config5_register = 248;

bool IsBlockName(const Any& registers) {
    if (registers.kind() != kind_string) {
        return false;
    }
    const std::string text = registers.to_string();
    return !text.empty() && text.front() == block_mark;
}

std::string BlockName(const Any& registers) {
    return registers.to_string().substr(1);
}

// Registers as they travel: floating for the ABI's floating-point registers unless raw.
variant ToScriptValue(const integer_variant& value, std::uint32_t id, std::uint32_t abi, bool raw) {
    return raw ? variant::from_integer_variant(value, false, targets::register_size(abi, id))
               : RegisterValueToVariant(value, id, abi);
}

integer_variant FromScriptValue(const variant& value, std::uint32_t id, std::uint32_t abi,
                                bool raw) {
    return raw ? variant::to_integer_variant(value, false, targets::register_size(abi, id))
               : VariantToRegisterValue(value, id, abi);
}

// All ones over the widest of the registers.
std::uint64_t FullMask(const std::vector<std::uint32_t>& ids, std::uint32_t abi) {
    std::uint32_t width = 0;
    for (std::uint32_t id : ids) {
        width = std::max(width, targets::register_size(abi, id));
    }
    return width == 0 || width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
}

bool ChangesCoreDescription(const std::vector<std::uint32_t>& ids) {
    return std::any_of(ids.begin(), ids.end(), [](std::uint32_t id) {
        return id == status_register || id == config5_register;
    });
}

// The probe changes every listed register and answers the values before and after, as the
// operation's flags ask for them. No mask changes every bit of the registers.
Nail::ReadModWriteResult RegisterReadModWrite(XQtiny& tiny, const Any& registers, const Any& value,
                                              const Any& mask, const std::string& operation) {
    const boost::shared_ptr<XQtinyImpl> connection = tiny.GetImpl();
    const TargetSelection selection = tiny.Selection();
    const auto abi = static_cast<std::uint32_t>(connection->GetAbi(selection));
    const std::vector<std::uint32_t> ids = RegisterIdsFromAny(abi, registers);
    std::uint64_t operand = Any::ToUInt64(value);
    const ReadModWriteOperation parsed = ParseReadModWriteOperation(
        operation.empty() ? std::string(default_operation) : operation, operand);
    const std::uint64_t bits = mask.empty() ? FullMask(ids, abi) : Any::ToUInt64(mask);
    Nail::ReadModWriteOptions options;
    options.restore = parsed.restore ? 1 : 0;
    options.new_values = parsed.newValues ? 1 : 0;
    options.old_values = parsed.oldValues ? 1 : 0;
    options.operation = parsed.operation;
    options.atomic = parsed.atomic ? 1 : 0;
    const std::shared_ptr<Nail::IDevice> device = connection->GetDevice(true);
    return device->ReadModWriteRegistersByIndex(connection->MakeTargetId(selection), ids, operand,
                                                bits, options, abi);
}

Any FirstOrEmpty(const std::vector<integer_variant>& values) {
    return values.empty() ? Any() : AnyFromIntegerVariant(values.front());
}

} // namespace

Any XQtiny::ReadRegisters(const Any& registers) {
    return ReadRegisters(registers, false);
}

Any XQtiny::ReadRegisters(const Any& registers, bool raw) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const TargetSelection selection = Selection();
    const auto abi = static_cast<std::uint32_t>(connection->GetAbi(selection));
    if (IsBlockName(registers)) {
        const std::shared_ptr<Nail::IDevice> device = connection->GetDevice(true);
        const Nail::SettingMap values = device->ReadRegisterByName(
            connection->MakeTargetId(selection), abi, BlockName(registers));
        std::map<std::string, Any> named;
        for (const auto& entry : values) {
            const std::uint32_t id = targets::register_index(abi, entry.first);
            named[targets::register_name(abi, id)] =
                Any::FromUInt128(entry.second.to_large_unsigned());
        }
        return Any(named);
    }
    const std::vector<std::uint32_t> ids = RegisterIdsFromAny(abi, registers);
    const std::vector<integer_variant> values = connection->ReadRegisters(selection, ids);
    std::vector<Any> result;
    for (std::size_t i = 0; i < std::min(ids.size(), values.size()); ++i) {
        result.push_back(AnyFromVariant(ToScriptValue(values[i], ids[i], abi, raw)));
    }
    return Any(result);
}

Any XQtiny::ReadRegister(const Any& reg) {
    const Any values = ReadRegisters(Any::FromSingle(reg), false);
    // A probe that answers no value gives the empty value.
    return values.size() == 0 ? Any() : values.get_element(0);
}

void XQtiny::WriteRegisters(const Any& registers, const Any& values) {
    WriteRegisters(registers, values, false);
}

void XQtiny::WriteRegisters(const Any& registers, const Any& values, bool raw) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const TargetSelection selection = Selection();
    const auto abi = static_cast<std::uint32_t>(connection->GetAbi(selection));
    if (IsBlockName(registers)) {
        Nail::SettingMap named;
        for (const auto& item : values.items()) {
            const std::uint32_t id = RegisterIdFromAny(abi, item.first);
            named[targets::register_name(abi, id)] =
                integer_variant(item.second.to_large_unsigned());
        }
        const std::shared_ptr<Nail::IDevice> device = connection->GetDevice(true);
        device->WriteRegisterByName(connection->MakeTargetId(selection), abi, BlockName(registers),
                                    named);
        return;
    }
    const std::vector<std::uint32_t> ids = RegisterIdsFromAny(abi, registers);
    const std::vector<Any> given =
        values.kind() == kind_list ? values.ToVector() : std::vector<Any>{values};
    std::vector<integer_variant> converted;
    for (std::size_t i = 0; i < std::min(ids.size(), given.size()); ++i) {
        converted.push_back(FromScriptValue(VariantFromAny(given[i]), ids[i], abi, raw));
    }
    // Fewer values than registers is refused there, before anything is written.
    connection->WriteRegisters(selection, ids, converted);
    if (ChangesCoreDescription(ids) && IsMipsCore(*connection, selection)) {
        connection->GetCpuInfo(selection, true);
    }
}

void XQtiny::WriteRegister(const Any& reg, const Any& value) {
    WriteRegisters(Any::FromSingle(reg), Any::FromSingle(value), false);
}

Any XQtiny::ReadModWriteRegister(const Any& reg, const Any& value) {
    return ReadModWriteRegister(reg, value, Any(), default_operation);
}

Any XQtiny::ReadModWriteRegister(const Any& reg, const Any& value, const Any& mask) {
    return ReadModWriteRegister(reg, value, mask, default_operation);
}

Any XQtiny::ReadModWriteRegister(const Any& reg, const Any& value, const Any& mask,
                                 const std::string& operation) {
    const Nail::ReadModWriteResult result =
        RegisterReadModWrite(*this, reg, value, mask, operation);
    return MakeTuple(FirstOrEmpty(result.first), FirstOrEmpty(result.second));
}

Any XQtiny::ReadModWriteRegisters(const Any& registers, const Any& value) {
    return ReadModWriteRegisters(registers, value, Any(), default_operation);
}

Any XQtiny::ReadModWriteRegisters(const Any& registers, const Any& value, const Any& mask) {
    return ReadModWriteRegisters(registers, value, mask, default_operation);
}

Any XQtiny::ReadModWriteRegisters(const Any& registers, const Any& value, const Any& mask,
                                  const std::string& operation) {
    const Nail::ReadModWriteResult result =
        RegisterReadModWrite(*this, registers, value, mask, operation);
    return MakeTuple(MapValuesToAny(result.first, AnyFromIntegerVariant),
                     MapValuesToAny(result.second, AnyFromIntegerVariant));
}

} // namespace Scripting
