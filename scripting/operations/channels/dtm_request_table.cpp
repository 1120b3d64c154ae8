#include "scripting/operations/channels/dtm_request_table.h"

#include "debug/comms/dcl/dcl_manager.h"
#include "debug/facade/vorn.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

#include <utility>
#include <vector>

namespace Scripting {

namespace {

const char* const id_exists_format = "Failed DTMRequestSetup : ID 0x%08x already exists";
const char* const no_requests_message =
    "Failed DTMAddDataRequest : No requests have been setup on this target";
const char* const id_unknown_format =
    "Failed DTMAddDataRequest : Could not find DTMRequest with ID 0x%08x";
const char* const none_configured_message = "There are no requests configured for this target";

// How the generated command lists are written.
const char* const source_line_end = "\r\n";
const char* const source_indent = "    ";
const char* const output_channel_name = "outputchannel";
const char* const timer_expression = "_vrell_timer()";

// A core or core context has no hardware thread number of its own: its first thread stands in.
std::uint32_t HardwareThreadNumber(const STPID& thread) {
    return thread.kind < 2 ? 0 : static_cast<std::uint32_t>(thread.kind) - 2;
}

} // namespace

DTMRequestTable::DTMRequestTable(CVORN& registry) : registry_(registry) {}

void DTMRequestTable::Setup(const STPID& thread, std::uint32_t id, std::uint32_t period,
                            std::uint32_t repeat, std::uint8_t hostChannel,
                            std::uint8_t headerFlags, bool timerFirst, bool timerLast) {
    DTMRequest request;
    request.id = id;
    request.period = period;
    request.repeat = repeat;
    request.hostChannel = hostChannel;
    request.headerFlags = headerFlags;
    request.timerFirst = timerFirst;
    request.timerLast = timerLast;
    auto& requests = requests_[thread.CoreId()];
    if (!requests.emplace(id, std::move(request)).second) {
        throw Error(zel::format_text(id_exists_format, id));
    }
}

void DTMRequestTable::AddDataRequest(const STPID& thread, std::uint32_t id, std::uint8_t sized,
                                     std::uint8_t kind, std::uint16_t addressSpace,
                                     const std::string& name, std::uint32_t value,
                                     std::uint32_t size) {
    const auto core = requests_.find(thread.CoreId());
    if (core == requests_.end()) {
        throw Error(no_requests_message);
    }
    const auto found = core->second.find(id);
    if (found == core->second.end()) {
        throw Error(zel::format_text(id_unknown_format, id));
    }
    DTMDataItem item;
    item.sized = sized;
    item.kind = kind;
    item.addressSpace = addressSpace;
    item.value = value;
    item.size = size;
    found->second.items.push_back(item);
    found->second.names.push_back(name);
}

void DTMRequestTable::Delete(const STPID& thread, std::uint32_t id) {
    const auto core = requests_.find(thread.CoreId());
    if (core != requests_.end()) {
        core->second.erase(id);
    }
}

void DTMRequestTable::DeleteAll(const STPID& thread) {
    const auto core = requests_.find(thread.CoreId());
    if (core != requests_.end()) {
        core->second.clear();
    }
}

void DTMRequestTable::StartAll(const STPID& thread) {
    const auto core = requests_.find(thread.CoreId());
    if (core == requests_.end()) {
        throw Error(none_configured_message);
    }
    const auto manager = registry_.targetView.GetDCLManager(thread).Acquire();
    manager->FlushAll();
    const DTMCommandListWriter writer(source_line_end, source_indent, output_channel_name,
                                      timer_expression);
    std::vector<std::pair<std::string, const DTMRequest*>> sources;
    for (const auto& entry : core->second) {
        sources.emplace_back(writer.RequestSource(HardwareThreadNumber(thread), entry.second),
                             &entry.second);
    }
    for (const auto& source : sources) {
        const std::uint32_t list =
            manager->SetupCommandList(manager->AssembleCommandList(source.first));
        const std::uint32_t event =
            manager->SetupTimedEvent(source.second->period, source.second->repeat);
        manager->AttachCommandList(list, event);
    }
}

void DTMRequestTable::StopAll(const STPID& thread) {
    registry_.targetView.GetDCLManager(thread).Acquire()->FlushAll();
}

const std::map<std::uint32_t, DTMRequest>* DTMRequestTable::RequestsOf(const STPID& thread) const {
    const auto core = requests_.find(thread.CoreId());
    return core == requests_.end() ? nullptr : &core->second;
}

} // namespace Scripting
