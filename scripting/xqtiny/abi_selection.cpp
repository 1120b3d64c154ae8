#include "scripting/xqtiny/abi_selection.h"

#include "foundation/text/strings.h"
#include "scripting/xqtiny/result_conversions.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/abi.h"
#include "targets/mips_config.h"
#include "targets/register_naming.h"

#include <algorithm>
#include <stdexcept>

namespace Scripting {

namespace {

constexpr const char* unsupported_abi_format =
    "Target family %d does not support ABI %s.  ABI must be string : %s or an integer : %s";

bool Offers(const std::vector<targets::abi::type>& offered, targets::abi::type abi) {
    return std::find(offered.begin(), offered.end(), abi) != offered.end();
}

// The ABI a script names, or empty when the value names none.
std::optional<targets::abi::type> AbiOfValue(const Any& abi) {
    try {
        if (abi.kind() == kind_string) {
            return targets::abi::parse(abi.to_string());
        }
        return static_cast<targets::abi::type>(static_cast<std::int32_t>(abi.ToInteger(32)));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<targets::abi::type> OfferedAbis(std::int32_t family) {
    return targets::abis_for_architecture(static_cast<std::uint32_t>(family));
}

std::int32_t XQtinyImpl::GetAbi(const TargetSelection& selection) {
    const auto cached = abiCache.find(selection);
    if (cached != abiCache.end()) {
        return cached->second;
    }
    const std::int32_t family = GetFamily(selection);
    const std::vector<targets::abi::type> offered = OfferedAbis(family);
    targets::abi::type chosen = offered.front();
    if ((family == static_cast<std::int32_t>(targets::architecture::mips32) ||
         family == static_cast<std::int32_t>(targets::architecture::mips64)) &&
        offered.size() >= 2 && GetMipsConfig(selection, false).is_nanomips()) {
        if (Offers(offered, targets::abi::p32)) {
            chosen = targets::abi::p32;
        } else if (Offers(offered, targets::abi::p64)) {
            chosen = targets::abi::p64;
        }
    }
    const auto abi = static_cast<std::int32_t>(chosen);
    abiCache[selection] = abi;
    return abi;
}

std::int32_t XQtinyImpl::AbiFromText(const std::string& text, const TargetSelection& selection) {
    if (text == "auto") {
        return GetAbi(selection);
    }
    return static_cast<std::int32_t>(targets::abi::parse(text));
}

std::string XQtiny::GetABI() {
    return targets::abi::name(static_cast<targets::abi::type>(GetImpl()->GetAbi(Selection())));
}

Any XQtiny::GetABIs() {
    return AbiNames(OfferedAbis(GetImpl()->GetFamily(Selection())));
}

void XQtiny::SetABI(const Any& abi) {
    const boost::shared_ptr<XQtinyImpl> tiny = GetImpl();
    const TargetSelection selection = Selection();
    const std::int32_t family = tiny->GetFamily(selection);
    const std::vector<targets::abi::type> offered = OfferedAbis(family);
    const std::optional<targets::abi::type> code = AbiOfValue(abi);
    if (code && Offers(offered, *code)) {
        tiny->abiCache[selection] = static_cast<std::int32_t>(*code);
        return;
    }
    std::string names;
    std::string codes;
    for (targets::abi::type offer : offered) {
        names += (names.empty() ? "" : ", ") + targets::abi::name(offer);
        codes += (codes.empty() ? "" : ", ") + std::to_string(offer);
    }
    ThrowInvalidArg(zel::format_text(unsupported_abi_format, family, to_text(abi).c_str(),
                                     names.c_str(), codes.c_str()),
                    "abi");
}

Any XQtiny::RegistersInfo() {
    return RegistersInfo(Any("auto"));
}

Any XQtiny::RegistersInfo(const Any& abi) {
    const auto code =
        static_cast<targets::abi::type>(GetImpl()->AbiFromText(Any::ToString(abi), Selection()));
    std::vector<Any> entries;
    for (std::uint32_t index : targets::register_indexes(code)) {
        entries.push_back(RegisterInfoEntry(code, index));
    }
    return Any(entries);
}

} // namespace Scripting
