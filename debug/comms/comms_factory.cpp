#include "debug/comms/comms_factory.h"

#include "debug/comms/demo_comms.h"
#include "debug/comms/nail/nail_comms.h"
#include "debug/comms/remote_comms.h"
#include "debug/gdb/gdb_rsp_comms.h"
#include "foundation/log/logger.h"
#include "scripting/values/script_error.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

const char* const no_comms_format = "Could not create comms for type %s";

template <typename Comms>
CommsMaker MakerOf() {
    return [](zel::logger& logger, const CommsNotifier& notify) -> CommsPtr {
        return CommsPtr(new Comms(logger, notify));
    };
}

// The makers every process starts with.
struct MakerTable {
    std::mutex mutex;
    std::map<std::int32_t, CommsMaker> makers = {
        {comms_factory::probe_protocol_key, MakerOf<CNailComms>()},
        {comms_factory::gdbserver_key, MakerOf<GdbServerComms>()},
        {comms_factory::linux_key, MakerOf<LinuxAgentComms>()},
        {comms_factory::demo_key, MakerOf<CDemoProcComms>()},
    };
};

MakerTable& Makers() {
    static MakerTable table;
    return table;
}

const char* const kAttachUnsupported = "AttachGdbServer is not supported by this comms type";

struct AttachMakerSlot {
    std::mutex mutex;
    GdbServerAttachMaker maker = &AttachGdbServerComms;
};

AttachMakerSlot& AttachMaker() {
    static AttachMakerSlot slot;
    return slot;
}

} // namespace

namespace comms_factory {

std::int32_t KeyOfKind(std::int32_t kind) {
    switch (kind) {
    case gdbserver_key:
    case linux_key:
    case demo_key:
        return kind;
    default:
        return probe_protocol_key;
    }
}

CommsMaker SetMaker(std::int32_t key, CommsMaker maker) {
    MakerTable& table = Makers();
    std::lock_guard<std::mutex> hold(table.mutex);
    CommsMaker& entry = table.makers[key];
    std::swap(entry, maker);
    return maker;
}

CommsMaker GetMaker(std::int32_t key) {
    MakerTable& table = Makers();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.makers.find(key);
    return found == table.makers.end() ? CommsMaker() : found->second;
}

ScopedMaker::ScopedMaker(std::int32_t key, CommsMaker maker)
    : key(key), previous(SetMaker(key, std::move(maker))) {}

ScopedMaker::~ScopedMaker() {
    SetMaker(key, std::move(previous));
}

GdbServerAttachMaker SetGdbServerAttachMaker(GdbServerAttachMaker maker) {
    AttachMakerSlot& slot = AttachMaker();
    std::lock_guard<std::mutex> hold(slot.mutex);
    std::swap(slot.maker, maker);
    return maker;
}

CommsPtr MakeGdbServerAttachment(const CommsPtr& targetComms, CGenericThread& thread,
                                 const std::string& options) {
    GdbServerAttachMaker maker;
    {
        AttachMakerSlot& slot = AttachMaker();
        std::lock_guard<std::mutex> hold(slot.mutex);
        maker = slot.maker;
    }
    CommsPtr made = maker ? maker(targetComms, thread, options) : CommsPtr();
    if (!made) {
        throw std::runtime_error(kAttachUnsupported);
    }
    return made;
}

ScopedGdbServerAttachMaker::ScopedGdbServerAttachMaker(GdbServerAttachMaker maker)
    : previous(SetGdbServerAttachMaker(std::move(maker))) {}

ScopedGdbServerAttachMaker::~ScopedGdbServerAttachMaker() {
    SetGdbServerAttachMaker(std::move(previous));
}

} // namespace comms_factory

CGlobalComms::CGlobalComms(zel::logger& logger, CommsNotifier notify)
    : notify(std::move(notify)), logger(logger) {}

CGlobalComms::~CGlobalComms() {
    protocolClient.reset();
    notify.clear();
    comms.clear();
}

CommsPtr CGlobalComms::Create(std::int32_t kind) {
    const std::int32_t key = comms_factory::KeyOfKind(kind);
    CommsPtr& entry = comms[key];
    if (!entry) {
        const CommsMaker maker = comms_factory::GetMaker(key);
        if (maker) {
            entry = maker(logger, notify);
        }
    }
    if (!entry) {
        char text[128];
        std::snprintf(text, sizeof text, no_comms_format, VrellSerialNum::TypeName(key).c_str());
        throw Scripting::TargetNotFound(text);
    }
    return entry;
}

NailInterfaceHolder& CGlobalComms::ProtocolClient() {
    if (!protocolClient) {
        protocolClient.reset(new NailInterfaceHolder());
    }
    return *protocolClient;
}

void CGlobalComms::ForceDisconnectOwner(const VrellSerialNum& probe, const Nail::OptionMap& options,
                                        zel::logger& logger) {
    NailForceDisconnect(ProtocolClient(), probe, options, logger);
}

void CGlobalComms::XQResetUnconnectedTarget(const VrellSerialNum& probe,
                                            const Nail::OptionMap& options, zel::logger& logger) {
    NailResetProbe(ProtocolClient(), probe, options, logger);
}

std::vector<FoundProbe> CGlobalComms::DiscoverProbes(std::uint32_t connectionKind,
                                                     const Nail::OptionMap& options,
                                                     zel::logger& logger) {
    return NailDiscoverProbes(ProtocolClient(), connectionKind, options, logger);
}

void CGlobalComms::Clear() {
    comms.clear();
    protocolClient.reset();
}

CGenericComms* CreateComms(CGlobalComms& globalComms, std::int32_t kind) {
    return globalComms.Create(kind).get();
}
