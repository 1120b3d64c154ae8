#include "scripting/xqtiny/xqtiny.h"

#include "foundation/text/strings.h"
#include "protocol/client/client_interface.h"
#include "scripting/module_version.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/xqtiny_impl.h"

namespace Scripting {

namespace {

const char* const not_configured_text = "No XQ has been configured. Please use UseTarget";
const char* const soc_out_of_range_format = "SoC index %d out of range for %d SoCs";
const char* const script_class_name = "XQ-tinyscript";

std::shared_ptr<Nail::Interface> NewInterface() {
    return std::shared_ptr<Nail::Interface>(Nail::CreateInterface());
}

std::int32_t CountOf(std::size_t n) {
    return static_cast<std::int32_t>(n);
}

} // namespace

XQtiny::XQtiny(const std::string& identifier) : XQtiny(identifier, Any(), Any()) {}

XQtiny::XQtiny(const std::string& identifier, const Any& options)
    : XQtiny(identifier, options, Any()) {}

XQtiny::XQtiny(const std::string& identifier, const Any& options, const Any& logger)
    : interface(NewInterface()) {
    if (!identifier.empty()) {
        Connect(identifier, options, logger);
    }
}

XQtiny::XQtiny(const XQtiny& other)
    : interface(other.GetImpl()->interface), flatNumbering(other.flatNumbering),
      flatCore(other.flatCore), soc(other.soc), core(other.core), thread(other.thread),
      weakImpl(other.impl ? boost::weak_ptr<XQtinyImpl>(other.impl) : other.weakImpl) {}

XQtiny::~XQtiny() {
    Disconnect();
}

void XQtiny::Connect(const std::string& identifier, const Any& options, const Any& logger) {
    const Nail::OptionMap converted = OptionsFromAny(options);
    impl = boost::shared_ptr<XQtinyImpl>(new XQtinyImpl(interface, identifier, converted, logger));
}

boost::shared_ptr<XQtinyImpl> XQtiny::GetImpl() const {
    if (impl) {
        return impl;
    }
    if (boost::shared_ptr<XQtinyImpl> shared = weakImpl.lock()) {
        return shared;
    }
    ThrowError(not_configured_text);
}

TargetSelection XQtiny::Selection() const {
    TargetSelection selection;
    selection.flatCore = flatCore;
    selection.soc = soc;
    selection.core = core;
    selection.thread = thread;
    return selection;
}

void XQtiny::UseTarget(const std::string& identifier) {
    UseTarget(identifier, Any());
}

void XQtiny::UseTarget(const std::string& identifier, const Any& options) {
    Disconnect();
    Connect(identifier, options, Any());
    try {
        // Reads the mode, and the board table when the probe has one.
        impl->GetDevice(false);
    } catch (...) {
        // A connection that cannot say its mode is no connection: the object stays unconfigured.
        impl.reset();
        throw;
    }
}

void XQtiny::UseTargetOn(const std::string& identifier, const std::string& location) {
    UseTarget(identifier, Any(location));
}

void XQtiny::Disconnect() {
    core = 0;
    thread = 0;
    impl.reset();
    weakImpl.reset();
}

std::string XQtiny::GetXQMode() {
    return GetImpl()->ReadXQModeName();
}

void XQtiny::SetLogger(const Any& logger) {
    GetImpl()->SetLogger(logger);
}

void XQtiny::RefreshLoggerLevels() {
    GetImpl()->RefreshLoggerLevels();
}

std::string XQtiny::GetName() {
    return script_class_name;
}

std::string XQtiny::GetVersion() {
    return ModuleVersion();
}

std::string XQtiny::LookUpIPAddress(const std::string&) {
    return std::string();
}

int XQtiny::GetSoC() {
    return soc;
}

void XQtiny::SetSoC(int n) {
    flatNumbering = false;
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    flatCore = connection->coreNumbering.ToFlat(n, 0).value_or(0);
    soc = n;
    core = 0;
    thread = 0;
}

int XQtiny::GetCore() {
    return flatNumbering ? flatCore : core;
}

void XQtiny::SetCore(int n) {
    if (flatNumbering) {
        flatCore = n;
        const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
        const auto place = connection->coreNumbering.FromFlat(n).value_or(CoreNumbering::SocCore());
        soc = place.first;
        core = place.second;
    } else {
        core = n;
        const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
        flatCore = connection->coreNumbering.ToFlat(soc, n).value_or(0);
    }
    thread = 0;
}

int XQtiny::GetTarget() {
    return GetCore();
}

void XQtiny::SetTarget(int n) {
    SetCore(n);
}

int XQtiny::GetFlatCore() {
    return flatCore;
}

void XQtiny::SetThread(int n) {
    thread = n;
}

int XQtiny::GetThread() {
    return thread;
}

void XQtiny::SetActiveASID(int asid) {
    if (asid < 0) {
        activeAsid.reset();
    } else {
        activeAsid = asid;
    }
}

int XQtiny::GetActiveASID() {
    return activeAsid.value_or(-1);
}

std::string XQtiny::NormaliseProbeIdentifier(const std::string& identifier) {
    return Scripting::NormaliseProbeIdentifier(identifier);
}

int XQtiny::GetSoCCount() {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    connection->GetDevice(true);
    return CountOf(connection->boardTable.socs.size());
}

int XQtiny::GetCoreCount() {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    connection->GetDevice(true);
    const std::vector<bsp::LegacySoC>& socs = connection->boardTable.socs;
    if (flatNumbering) {
        std::size_t total = 0;
        for (const bsp::LegacySoC& entry : socs) {
            total += entry.cores.size();
        }
        return CountOf(total);
    }
    const auto index = static_cast<std::uint32_t>(soc);
    return index < socs.size() ? CountOf(socs[index].cores.size()) : 0;
}

int XQtiny::GetTargetCount() {
    return GetCoreCount();
}

std::uint32_t XQtiny::GetJTAGId() {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    connection->GetDevice(true);
    const std::vector<bsp::LegacySoC>& socs = connection->boardTable.socs;
    if (soc < 0 || static_cast<std::size_t>(soc) >= socs.size()) {
        ThrowError(zel::format_text(soc_out_of_range_format, soc, CountOf(socs.size())));
    }
    return socs[static_cast<std::size_t>(soc)].soc.jtag_id;
}

bool XQtiny::GetChannelDataEndian() {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    return connection->GetDevice(false)->DefaultAccessOptions().channel_data_order == 1;
}

XQtiny* CreateXQtiny() {
    return new XQtiny(std::string());
}

XQtiny* CreateXQtiny(const std::string& identifier) {
    return new XQtiny(identifier);
}

XQtiny* CreateXQtiny(const std::string& identifier, const Any& options) {
    return new XQtiny(identifier, options);
}

} // namespace Scripting
