/*
 * Connects to hardware probes through the Nail interface and turns each into a ProbeDescription
 * with its SoCs, cores and processors. ScanProbe checks firmware, reads the probe's table and then
 * walks it with ScanTable, or asks the probe itself in ScanAutodetected when there is none. Both
 * paths meet in ScanCore, where DescribeCore or QueryCore finds a core's type and threads and
 * AddCore records them. ScanState carries the counts and the current SoC between these steps.
 * Later lookups by target go through the probes map, whose weak entries stay usable while
 * something, normally the description, holds the ProbeInfo.
 */
#include "debug/comms/nail/nail_comms.h"

#include "debug/comms/nail/nail_comms_texts.h"
#include "debug/comms/nail/probe_table_text.h"
#include "debug/comms/probe_description.h"
#include "debug/threads/parent_threads.h"
#include "foundation/text/strings.h"
#include "library/core_scan_entry.h"
#include "library/korva_config.h"
#include "library/processor_type_codes.h"
#include "protocol/client/tamsel_records.h"
#include "protocol/errors/error.h"
#include "protocol/messages/text_form.h"
#include "scripting/values/script_error.h"
#include "targets/jov_config.h"
#include "targets/mips_config.h"

#include <algorithm>
#include <tuple>

#include <boost/make_shared.hpp>
#include <sstream>
#include <stdexcept>

namespace {

using zel::format_text;

// Core kinds of the probe table.
constexpr std::uint32_t kKindJov = 3;
constexpr std::uint32_t kKindMips = 32;
constexpr std::uint32_t kKindMips64r6 = 37;
constexpr std::uint32_t kKindCoherenceManager = 48;
constexpr std::uint32_t kKindIgnore = 99;
constexpr std::uint32_t kKindRegisterBlock = 255;

// Processor types the scan assigns itself.
constexpr std::uint32_t kTypeMipsMultithreaded = 0x2000;
constexpr std::uint32_t kTypeMips = 0x2001;
constexpr std::uint32_t kTypeCoherenceManager = 0x2002;
constexpr std::uint32_t kTypeJov = 0x1800;
constexpr std::uint32_t kTypeKorvaFallback = 0x1200;
constexpr std::uint32_t kTypeRegisterBlock = 0x4000;

// Compared with what ProcessorFamilyOf answers for a processor type, not with the core kinds of
// the probe table.
constexpr std::uint32_t kFamilyKorva = 3;
constexpr std::uint32_t kFamilyJov = 4;
constexpr std::uint32_t kFamilyMips = 5;

// The target status "halted_by_probe", which the scan resumes when its detail is 0.
constexpr std::uint32_t kStatusHaltedByProbe = 2;

// The thread-type word of a thread slot the probe found empty.
constexpr std::uint32_t kNoThreadType = 0x99;
// All ones marks a table word that was not filled in; it is tested for identity words and for
// thread types alike.
constexpr std::uint32_t kNotGiven = 0xFFFFFFFFu;

// A Korva core whose identity the probe read into its table (its thread-0 enable word and its
// core configuration word) is described from the table alone: its type follows from the core
// kind and its thread count, which ends at the first thread slot that names no thread. Each
// thread's description carries that thread's type in bits 12-15 of its core id.
template <class Described>
bool DescribeKorvaTableCore(const xq::core_table& tableCore, Described& described) {
    // The cast fails for a table entry of another shape. False from this function means "ask the
    // probe instead", not an error, and described is left as it was on every such path.
    const auto* korva = dynamic_cast<const xq::korva_core_table*>(&tableCore);
    if (korva == nullptr || korva->txenable0 == kNotGiven || korva->korvac_id == kNotGiven) {
        return false;
    }
    const auto& types = korva->thread_type;
    const auto end = std::find_if(types.begin(), types.end(), [](std::uint32_t type) {
        return type == kNotGiven || type == kNoThreadType;
    });
    // With thread types {1, 2, 0x99, 1} the count is 2: the search stops at the first empty slot,
    // and later slots are not looked at.
    const auto threads = static_cast<std::uint32_t>(end - types.begin());
    const std::uint32_t type = ProcessorTypeOfCoreKind(korva->core_zel_id, threads);
    if (ProcessorFamilyOf(type) != kFamilyKorva || threads == 0) {
        return false;
    }
    described.type = type;
    described.bigEndian = false;
    for (std::uint32_t t = 0; t < threads; ++t) {
        auto thread = boost::make_shared<targets::korva::config>(
            (types[t] << 12) | korva->txenable0, korva->korvac_id, korva->core_id_reg,
            korva->core_config2, threads);
        described.threads.push_back(thread);
    }
    return true;
}

// Gives the probe up: the scan reports it and fails the connection with the text.
class SkipThisXQ : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A core that the table says to skip, or that cannot be described without a table.
class IgnoreThisCore : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::int32_t revision = 0;

    bool operator<(const Version& other) const {
        return std::make_tuple(major, minor, build, revision) <
               std::make_tuple(other.major, other.minor, other.build, other.revision);
    }
};

std::string VersionText(const Version& v) {
    if (v.build == 0 && v.revision == 0) {
        return format_text("%d.%d", v.major, v.minor);
    }
    return format_text("%d.%d.%d.%d", v.major, v.minor, v.build, v.revision);
}

Version VersionOf(const Nail::FirmwareVersion& firmware) {
    return {static_cast<std::int32_t>(firmware.major), static_cast<std::int32_t>(firmware.minor),
            static_cast<std::int32_t>(firmware.build),
            static_cast<std::int32_t>(firmware.revision)};
}

Version LowestAcceptedFirmware(std::int32_t probeType) {
    switch (probeType) {
    case VrellSerialNum::Vrell:
        return {1, 6, 0, 0};
    case VrellSerialNum::RaDod:
    case VrellSerialNum::ZaZez:
    case VrellSerialNum::ZaRedad:
        return {5, 7, 0, 0};
    case VrellSerialNum::Quillbox:
        return {2, 0, 0, 0};
    default:
        return {};
    }
}

// A range test, so it depends on the order of the probe type values: a type placed between Vrell
// and ZaRedad joins this group. For the group, AddTableSoC numbers cores straight through the
// whole probe.
bool AddressesCoresOnSoCZero(std::int32_t probeType) {
    return probeType >= VrellSerialNum::Vrell && probeType <= VrellSerialNum::ZaRedad;
}

// Reads one word of a core's memory for the target-description code while the core is being
// described.
class comms_mem_accessor : public targets::memory_accessor {
public:
    comms_mem_accessor(std::shared_ptr<Nail::IDevice> device, const Nail::TargetSelector& selector)
        : device_(std::move(device)), selector_(selector) {}

    std::uint32_t read_word(const TargetAddress& address, std::uint32_t) override {
        // One element of 4 bytes is requested and done counts elements, hence the comparison with
        // 1 here and the multiplication by 4 in the message. The exception leaves through the
        // target-description code to QueryCore, so a short read spoils that core's description and
        // not the whole scan.
        std::uint32_t word = 0;
        std::uint32_t done = 0;
        device_->ReadMemory(selector_, 0, address, 4, 1, &word, done, std::nullopt, nullptr,
                            std::nullopt);
        if (done != 1) {
            throw std::runtime_error(format_text(
                nail_texts::kShortRead, 4, static_cast<int>(done * 4), address.ToString().c_str()));
        }
        return word;
    }

private:
    std::shared_ptr<Nail::IDevice> device_;
    Nail::TargetSelector selector_;
};

// Splits a text so that each line becomes its own log entry. An empty text logs nothing, and a
// newline at the end adds no blank entry.
void LogLines(zel::logger& logger, int level, const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        logger.log(level, std::string(), line);
    }
}

// Only the low 32 bits of the state word are the code that the scan compares and names.
std::uint32_t StatusCode(const Nail::TamselStatus& status) {
    return static_cast<std::uint32_t>(status.state & 0xFFFFFFFFu);
}

} // namespace

// What is known of a core before it is recorded. The length of threads is the thread count, and an
// element may be null: that thread exists but has no configuration yet. An empty list makes
// AddCore turn the core down.
struct CNailComms::DescribedCore {
    std::uint32_t type = 0;
    bool bigEndian = false;
    std::vector<boost::shared_ptr<targets::cpu_info>> threads;
};

// Working data of one ScanProbe call, handed by reference through all scan steps. The raw soc and
// socInfo pointers refer to objects owned by description and info and are set anew for every SoC
// before its cores are scanned.
struct CNailComms::ScanState {
    ScanState(ScanDeviceUI& ui_, std::shared_ptr<Nail::IDevice> device_)
        : ui(ui_), device(std::move(device_)) {}

    ScanDeviceUI& ui;
    std::shared_ptr<Nail::IDevice> device;
    VrellSerialNum identity;
    std::int32_t probeType = 0;
    boost::shared_ptr<ProbeDescription> description;
    boost::shared_ptr<ProbeInfo> info;
    // Every core that is finished adds one to either created or ignored, so their sum is the
    // number of cores passed so far. AddTableSoC uses the sum as the next core's address; a new
    // way out of the core scan must keep that count right.
    std::uint32_t created = 0;
    // Counts Jov cores alone, across all SoCs, and supplies the thread number of the next one: the
    // first gets 0, the second 1.
    std::uint32_t jovCreated = 0;
    std::uint32_t ignored = 0;
    // The SoC being filled, in the description and in the tables.
    SoCDescription* soc = nullptr;
    SoCInfo* socInfo = nullptr;
};

CNailComms::CNailComms(zel::logger& logger, CommsNotifier notifier)
    : CGenericCommsImpl(logger, std::move(notifier)), nailInterface(Nail::CreateInterface()) {
    nailInterface->AddLogger(GetLogger());
}

// The logger is taken off while the interface still exists, undoing what the constructor did, and
// the interface goes last.
CNailComms::~CNailComms() {
    probes.clear();
    nailInterface->RemoveLogger(GetLogger());
    nailInterface.reset();
}

// Distinguishes a probe that was never registered from one whose record has gone because nobody
// holds its description any more. Either way it throws, so callers can use the result without a
// null test.
boost::shared_ptr<CNailComms::ProbeInfo> CNailComms::GetProbeInfo(const VrellSerialNum& probe) {
    const auto found = probes.find(probe);
    if (found == probes.end()) {
        throw std::runtime_error(format_text(nail_texts::kUnknownProbe, probe.ToString().c_str()));
    }
    boost::shared_ptr<ProbeInfo> info = found->second.lock();
    if (!info) {
        throw std::runtime_error(
            format_text(nail_texts::kProbeDisconnected, probe.ToString().c_str()));
    }
    return info;
}

// The reference outlives the local shared pointer, so it is good only while another owner, such as
// the description's attachment, keeps the ProbeInfo. Indexes are positions in the lists of what
// the scan added; negative and too large ones throw with the offending number.
CNailComms::CoreInfo& CNailComms::GetCoreInfo(const STPID& target) {
    const boost::shared_ptr<ProbeInfo> info = GetProbeInfo(target.corePart.probe);
    const std::int32_t soc = target.corePart.soc;
    if (soc < 0 || static_cast<std::size_t>(soc) >= info->socs.size()) {
        throw std::runtime_error(format_text(nail_texts::kInvalidTargetId, soc));
    }
    SoCInfo& socInfo = *info->socs[static_cast<std::size_t>(soc)];
    const std::int32_t core = target.corePart.core;
    if (core < 0 || static_cast<std::size_t>(core) >= socInfo.cores.size()) {
        throw std::runtime_error(format_text(nail_texts::kInvalidTargetId, core));
    }
    return *socInfo.cores[static_cast<std::size_t>(core)];
}

CNailComms::ThreadRecord& CNailComms::GetThreadRecord(const STPID& target) {
    CoreInfo& core = GetCoreInfo(target);
    // Kinds 1 and 2 both lead to thread 0, kind 3 to thread 1 and so on. Kind 0 names no thread
    // and is refused below, whatever index the subtraction gave.
    const std::size_t thread = target.kind == 1 ? 0 : static_cast<std::size_t>(target.kind) - 2;
    if (target.kind == 0 || thread >= core.threads.size()) {
        throw std::runtime_error(format_text(nail_texts::kInvalidStpid, target.ToString().c_str()));
    }
    return core.threads[thread];
}

// Unlike GetProbeInfo this does not throw: a probe that is unknown or already released has nothing
// to mark. The record stays in the map, flagged, and the statuses kept for it are dropped so that
// old ones are not served for a lost probe.
void CNailComms::MarkProbeLost(const VrellSerialNum& probe) {
    const auto found = probes.find(probe);
    if (found == probes.end()) {
        return;
    }
    if (const boost::shared_ptr<ProbeInfo> info = found->second.lock()) {
        info->lost = 1;
        ForgetKeptStatuses(info.get());
    }
}

void CNailComms::MarkTargetLost(const STPID& target) {
    MarkProbeLost(target.corePart.probe);
}

bool CNailComms::HasProbeTimedOut(const VrellSerialNum& probe) {
    const auto found = probes.find(probe);
    if (found == probes.end()) {
        return false;
    }
    const boost::shared_ptr<ProbeInfo> info = found->second.lock();
    // A released record or a missing device counts as not timed out, so false does not prove that
    // the probe is still there.
    return info && info->device && info->device->HasTimedOut();
}

bool CNailComms::IsSimulator(const VrellSerialNum& probe) {
    // Goes by the identity stored at scan time, and throws for a probe that is not connected.
    const std::int32_t type = GetProbeInfo(probe)->identity.type;
    return type == VrellSerialNum::Simulator || type == VrellSerialNum::RemoteSimulator ||
           type == VrellSerialNum::RemoteImperas;
}

Nail::OptionMap CNailComms::GetDefaultOptions(const std::string& connectionKind) {
    return nailInterface->GetDefaultOptions(connectionKind);
}

Nail::OptionMap CNailComms::GetProbeOptions(const VrellSerialNum& probe) {
    const boost::shared_ptr<ProbeInfo> info = GetProbeInfo(probe);
    return info->device->GetOptions();
}

// Runs one scan from identity to registration. Trouble with settings is reported and passed over,
// trouble with the table changes the way cores are found, and SkipThisXQ from any step ends the
// scan as a failed connection. Exceptions of other types that no inner handler takes leave
// unchanged.
boost::shared_ptr<ProbeDescription>
CNailComms::ScanProbe(const std::shared_ptr<Nail::IDevice>& device, ScanDeviceUI& ui,
                      const Nail::OptionMap& options, const VrellSerialNum& connectedAs) {
    ScanState scan(ui, device);
    scan.identity = device->GetIdentifier();
    // A device that cannot name itself goes by the identifier it was connected with, which also
    // decides the probe type used in all later choices.
    if (scan.identity.type == VrellSerialNum::Invalid) {
        scan.identity = connectedAs;
    }
    scan.probeType = scan.identity.type;
    ui.info(nail_texts::kScanning);
    try {
        scan.description = boost::make_shared<ProbeDescription>(
            scan.identity, device->GetTransportName(), options);
        ProbeDescription& description = *scan.description;
        description.connectionInfo = nailInterface->GetConnectionInfo(scan.identity);
        const Nail::FirmwareVersion firmware = device->GetFirmwareVersion();
        const Version current = VersionOf(firmware);
        description.firmware = FirmwareText(firmware);
        description.probeTypeCode = static_cast<std::int32_t>(device->GetProbeTypeCode());

        // Firmware check.
        const Version lowest = LowestAcceptedFirmware(scan.probeType);
        // With a minimum of 5.7, firmware 5.7 passes and 5.6 does not. Old firmware stops the scan
        // only if the options require the minimum; otherwise two warnings are given and the scan
        // goes on.
        if (!(current < lowest)) {
            ui.info(format_text(nail_texts::kFirmwareVersion, VersionText(current).c_str()));
        } else if (Nail::ReadOption(options, Nail::Options::RequireMinimumFirmware)) {
            const std::string need =
                format_text(nail_texts::kNeedVersion, VersionText(lowest).c_str());
            const std::string have =
                format_text(nail_texts::kCurrentVersion, VersionText(current).c_str());
            LogLines(ui, zel::log_level::info,
                     format_text(nail_texts::kFirmwareOutOfDate, scan.identity.ToString().c_str(),
                                 (need + "\n" + have).c_str()));
            throw SkipThisXQ(format_text(nail_texts::kRequiresUpdate, need.c_str(), have.c_str()));
        } else {
            ui.warning(format_text(nail_texts::kMinimumNotSatisfied, VersionText(lowest).c_str()));
            ui.warning(format_text(nail_texts::kFirmwareIgnored, VersionText(current).c_str()));
        }

        // Probe configuration.
        try {
            // Copied into the description's map, where a name that occurs twice keeps its last
            // value.
            for (const auto& setting : device->GetSettingList()) {
                description.configItems[setting.first] = setting.second;
            }
        } catch (const Nail::Error::any& e) {
            ui.error(format_text(nail_texts::kFailedReadingOptions, e.what()));
        }
        ui.info(nail_texts::kProbeConfig);
        for (const auto& item : description.configItems) {
            ui.info(format_text(nail_texts::kProbeConfigLine, item.first.c_str(),
                                item.second.to_uint32()));
        }

        // Probe table.
        bsp::LegacyBoardTable table;
        ui.info(nail_texts::kReadingTable);
        // An empty table is the signal for autodetection further down, so both handlers reset it
        // and no half-read table is used. A Quillbox cannot take that path after a parse failure,
        // because DescribeCore refuses its cores without a table entry; the scan stops at once
        // with the parse error as the reason.
        try {
            table = bsp::ReadLegacyBoardTable(device->ProbeTDD());
            LogLines(ui, zel::log_level::info, ProbeTableText(table));
        } catch (const Nail::Error::any& e) {
            ui.warning(format_text(nail_texts::kFailedReadTable, e.what()));
            table = bsp::LegacyBoardTable();
        } catch (const bsp::LoadError& e) {
            const std::string text = format_text(nail_texts::kFailedParseTable, e.what());
            ui.warning(text);
            if (scan.probeType == VrellSerialNum::Quillbox) {
                throw SkipThisXQ(text);
            }
            ui.info(nail_texts::kLegacyFallback);
            table = bsp::LegacyBoardTable();
        }

        // The probe's record, kept alive by the description's attachment.
        scan.info = boost::make_shared<ProbeInfo>();
        ProbeInfo& info = *scan.info;
        info.nailInterface = nailInterface.get();
        info.device = device;
        info.identity = scan.identity;
        info.logger = &GetLogger();
        info.options = options;
        info.mode = ProbeModeOf(*device, scan.probeType);
        info.tableHeader = table.board;
        // The scan steps read this copy and keep references into it, so it must be in place before
        // ScanTable starts and stay unchanged until it ends.
        info.tableSoCs = table.socs;
        description.attachment = scan.info;

        if (info.tableSoCs.empty()) {
            ScanAutodetected(scan);
        } else {
            ScanTable(scan);
        }

        // SoCs may have been added while all their cores were ignored; such a probe offers nothing
        // to debug and counts as a failed connection.
        std::size_t cores = 0;
        for (const SoCDescription& soc : description.socs) {
            cores += soc.cores.size();
        }
        if (cores == 0) {
            throw SkipThisXQ(nail_texts::kAllCoresIgnored);
        }
    } catch (const SkipThisXQ& e) {
        // The user sees the reason in the scan's log, and the caller gets the same text as the
        // scripting exception.
        ui.info(format_text(nail_texts::kFailedToCreateDevice, scan.identity.ToString().c_str(),
                            e.what()));
        throw Scripting::FailedToConnectToProbe(e.what());
    }
    // Registered only after the scan has succeeded, so a failed one leaves no new entry. Scanning
    // the same probe again replaces its entry.
    probes[scan.identity] = scan.info;
    return scan.description;
}

// Finds cores by asking target {0, 0} for the configuration and then treating all the cores it
// reports as one SoC with index 0. There are no table entries on this path, so each core is
// described by QueryCore, or ignored on a Quillbox.
void CNailComms::ScanAutodetected(ScanState& scan) {
    ProbeDescription& description = *scan.description;
    description.scanFlag = false;
    const Nail::TargetSelector first(0, 0, 0, -1);
    std::uint32_t count = 0;
    std::uint32_t threads = 0;
    Nail::ProbeConfig config;
    bool configRead = false;
    try {
        config = scan.device->ReadConfig(first);
        configRead = true;
        count = config.num_targets;
        threads = config.num_threads;
        // A Vrell that reports no targets is still tried as one core, but only if it reports
        // threads: with 0 threads the next test gives up on it as well.
        if (scan.probeType == VrellSerialNum::Vrell && count == 0) {
            count = 1;
        }
    } catch (const Nail::Error::any&) {
        // Selector {0, 0} is asked, so a bad parameter means no cores as much as any other error.
        count = 0;
    }

    if (count == 0 || (count == 1 && threads == 0)) {
        scan.ui.info(nail_texts::kNoCoresInquiring);
        try {
            const Nail::TamselStatus status = scan.device->InquiryTarget(first, 0);
            // A successful inquiry ends up in the handler below too: its status name travels as
            // the error's detail, so one place builds the message. An error of the inquiry itself
            // shows its detail, or its text if it is error 2/12.
            throw Nail::Error::code<2, 9>(Nail::TargetStatusName(StatusCode(status)));
        } catch (const Nail::Error::any& e) {
            std::string text = nail_texts::kUnableToCommunicate;
            if (!e.detail.empty()) {
                text += " : " + e.detail;
            } else if (e.category == 2 && e.code == 12) {
                text += std::string(" : ") + e.what();
            }
            throw SkipThisXQ(text);
        }
    }

    // The acknowledgement is written back once, when the probe does not have it yet. A failure is
    // only noted, since the cores can be scanned without it.
    if (configRead && !config.reflash_acknowledge) {
        config.reflash_acknowledge = true;
        try {
            scan.device->WriteConfig(config);
        } catch (const Nail::Error::any& e) {
            scan.ui.info(format_text(nail_texts::kFlashAckFailed, e.what()));
        }
    }
    scan.ui.info(
        format_text(nail_texts::kTargetHasCores, static_cast<int>(count), count == 1 ? "" : "s"));

    SoCDescription& soc = description.AddSoC(0);
    scan.info->socs.push_back(boost::make_shared<SoCInfo>());
    SoCInfo& socInfo = *scan.info->socs.back();
    socInfo.probe = scan.info.get();
    socInfo.socIndex = 0;
    scan.soc = &soc;
    scan.socInfo = &socInfo;
    // Starts from the SoC's own argument. While it is 0, QueryCore puts in the jtag_id of the core
    // it reads, so the first non-zero one stays: ids 0, 0x11, 0x22 leave 0x11.
    std::uint32_t firstCoreWord = static_cast<std::uint32_t>(soc.socArgument);
    for (std::uint32_t i = 0; i < count; ++i) {
        ScanCore(scan, 0, i, Nail::TargetSelector(0, i, 0, -1), nullptr, nullptr, false,
                 &firstCoreWord);
    }
    soc.socArgument = static_cast<std::int32_t>(firstCoreWord);
}

void CNailComms::ScanTable(ScanState& scan) {
    scan.description->scanFlag = true;
    const std::vector<bsp::LegacySoC>& socs = scan.info->tableSoCs;
    for (std::size_t i = 0; i < socs.size(); ++i) {
        // A MIPS core's configuration depends on whether a coherence manager follows, and the
        // table lists that as the first core of the next SoC, hence the look ahead. The last SoC
        // has no successor, and an empty or null first entry counts as no.
        const bool nextIsCoherenceManager =
            i + 1 < socs.size() && !socs[i + 1].cores.empty() && socs[i + 1].cores.front() &&
            socs[i + 1].cores.front()->core_zel_id == kKindCoherenceManager;
        AddTableSoC(scan, i, nextIsCoherenceManager);
    }
}

// Turns one table SoC into a description and a record, then scans its cores in table order. The
// order matters for probes that number cores straight through, because each address follows from
// the cores before it.
void CNailComms::AddTableSoC(ScanState& scan, std::size_t index, bool nextIsCoherenceManager) {
    const bsp::LegacySoC& entry = scan.info->tableSoCs[index];
    const bool onSoCZero = AddressesCoresOnSoCZero(scan.probeType);
    const Nail::TargetSelector socSelector =
        onSoCZero ? Nail::TargetSelector(0, scan.created + scan.ignored, 0, -1)
                  : Nail::TargetSelector(static_cast<std::uint32_t>(index), 0, 0, -1);
    // A SoC without cores gives up the whole probe, not just this entry; the inquiry is made to
    // put the target's state in the message.
    if (entry.cores.empty()) {
        const Nail::TamselStatus status = scan.device->InquiryTarget(socSelector, 0);
        throw SkipThisXQ(format_text(nail_texts::kSoCHasNoCores, static_cast<int>(index),
                                     Nail::TargetStatusName(StatusCode(status)).c_str()));
    }
    scan.info->socs.push_back(boost::make_shared<SoCInfo>());
    SoCInfo& socInfo = *scan.info->socs.back();
    socInfo.probe = scan.info.get();
    socInfo.socIndex = static_cast<std::uint32_t>(index);
    SoCDescription& soc = scan.description->AddSoC(static_cast<std::int32_t>(entry.soc.jtag_id));
    scan.soc = &soc;
    scan.socInfo = &socInfo;
    for (std::size_t j = 0; j < entry.cores.size(); ++j) {
        // Worked out anew for each core, since ScanCore changes the counts. If the first SoC had
        // two cores and one was ignored, the second SoC starts at core 1 + 1 = 2 on SoC 0; other
        // probe types use SoC 1, core 0.
        const Nail::TargetSelector selector =
            onSoCZero ? Nail::TargetSelector(0, scan.created + scan.ignored, 0, -1)
                      : Nail::TargetSelector(static_cast<std::uint32_t>(index),
                                             static_cast<std::uint32_t>(j), 0, -1);
        ScanCore(scan, index, j, selector, &entry, entry.cores[j], nextIsCoherenceManager, nullptr);
    }
}

// Keeps one core's failure from ending the scan: the core is reported, counted as ignored, and the
// next one follows. SkipThisXQ is a std::runtime_error as well, so thrown from inside here it
// would cost only the core and not stop the probe.
void CNailComms::ScanCore(ScanState& scan, std::size_t, std::size_t corePosition,
                          const Nail::TargetSelector& selector, const bsp::LegacySoC* tableSoC,
                          const boost::shared_ptr<xq::core_table>& tableCore,
                          bool nextIsCoherenceManager, std::uint32_t* firstCoreWord) {
    const int socIndex = scan.soc->index;
    const int position = static_cast<int>(corePosition);
    try {
        DescribedCore described = DescribeCore(scan, selector, tableSoC, tableCore,
                                               nextIsCoherenceManager, firstCoreWord);
        AddCore(scan, selector, tableCore, std::move(described));
    } catch (const IgnoreThisCore& e) {
        // IgnoreThisCore has to be caught before its base class; it is an expected outcome and
        // logged as information, whereas the general handler logs an error.
        scan.ui.info(format_text(nail_texts::kIgnoringCore, socIndex, position, e.what()));
        ++scan.ignored;
    } catch (const std::runtime_error& e) {
        scan.ui.error(format_text(nail_texts::kFailedCoreInfo, socIndex, position, e.what()));
        ++scan.ignored;
    }
}

// Chooses by the table's core kind between building the description from table words and asking
// the probe. It creates no records, so throwing from here leaves the SoC as it was.
CNailComms::DescribedCore
CNailComms::DescribeCore(ScanState& scan, const Nail::TargetSelector& selector,
                         const bsp::LegacySoC* tableSoC,
                         const boost::shared_ptr<xq::core_table>& tableCore,
                         bool nextIsCoherenceManager, std::uint32_t* firstCoreWord) {
    if (!tableCore) {
        // A Quillbox core is described from its table entry or not at all. If reading the table
        // failed earlier, every core ends here and ScanProbe then fails with no cores left.
        if (scan.probeType == VrellSerialNum::Quillbox) {
            throw IgnoreThisCore(nail_texts::kLackOfCoreTable);
        }
        return QueryCore(scan, selector, std::nullopt, firstCoreWord);
    }
    DescribedCore described;
    const std::uint32_t kind = tableCore->core_zel_id;
    switch (kind) {
    case kKindMips:
    case kKindMips64r6: {
        targets::core_config_record record;
        // Table entries can be shorter or longer than the record: extra words are dropped, and
        // missing ones keep the record's initial values.
        const std::vector<std::uint32_t> words = tableCore->words();
        std::copy_n(words.begin(), std::min(words.size(), record.words.size()),
                    record.words.begin());
        targets::soc_record socWords;
        if (tableSoC != nullptr) {
            const auto fields = tableSoC->soc.words();
            std::copy(fields.begin(), fields.end(), socWords.words.begin());
        }
        const boost::shared_ptr<targets::mips::config> config =
            targets::mips::make_config(record, socWords, nextIsCoherenceManager);
        described.type = config->has_mt() ? kTypeMipsMultithreaded : kTypeMips;
        described.bigEndian = config->is_big_endian();
        // A core that reports 0 VPEs still gets one thread; otherwise AddCore would ignore it.
        const std::uint32_t threads = std::max<std::uint32_t>(config->num_vpe(), 1);
        for (std::uint32_t t = 0; t < threads; ++t) {
            // Each further thread gets its own copy, so a change to one thread's configuration
            // does not reach the others.
            described.threads.push_back(t == 0 ? config : config->clone());
        }
        return described;
    }
    case kKindCoherenceManager:
        described.type = kTypeCoherenceManager;
        // One thread without a configuration: the null entry is needed because AddCore ignores a
        // core whose thread list is empty.
        described.threads.emplace_back();
        return described;
    case kKindJov: {
        const boost::shared_ptr<targets::jov::config> config =
            targets::jov::make_config(tableCore->words());
        // The table does not supply this number; it is the count of Jov cores added before this
        // one.
        config->set_thread_number(static_cast<std::int32_t>(scan.jovCreated));
        described.type = kTypeJov;
        described.threads.push_back(config);
        return described;
    }
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
        // These are the Korva kinds. A complete entry is described without touching the core.
        if (DescribeKorvaTableCore(*tableCore, described)) {
            return described;
        }
        // The probe did not read the core's identity into its table: the scan asks the probe,
        // falling back on the generic Korva type.
        return QueryCore(scan, selector, kTypeKorvaFallback, firstCoreWord);
    case kKindIgnore:
        throw IgnoreThisCore(nail_texts::kIgnoreCoreType);
    case kKindRegisterBlock:
        described.type = kTypeRegisterBlock;
        described.threads.emplace_back();
        return described;
    default:
        // The plain runtime_error makes ScanCore report this as an error, unlike the ignored
        // kinds. Other probe types may know the core better than the table does, so they are
        // asked, without a fallback type.
        if (scan.probeType == VrellSerialNum::Quillbox) {
            throw std::runtime_error(format_text(nail_texts::kUnrecognisedCoreType, kind));
        }
        return QueryCore(scan, selector, std::nullopt, firstCoreWord);
    }
}

// Describes a core from what the probe answers. With a fallback type, a std::runtime_error on the
// way still yields a usable description; without one it goes on to ScanCore, which ignores the
// core.
CNailComms::DescribedCore CNailComms::QueryCore(ScanState& scan,
                                                const Nail::TargetSelector& selector,
                                                std::optional<std::uint32_t> fallbackType,
                                                std::uint32_t* firstCoreWord) {
    DescribedCore described;
    try {
        const Nail::ProbeConfig config = scan.device->ReadConfig(selector);
        const Nail::ConsoleConfig console = scan.device->ReadConsoleConfig(selector);
        const Nail::TamselStatus status = scan.device->InquiryTarget(selector, 0);
        if (StatusCode(status) == kStatusHaltedByProbe && status.state_data == 0) {
            scan.device->Resume({selector}, 0);
        }
        CoreScanEntry entry;
        entry.kind = console.proc_family;
        entry.variant = console.proc_type;
        // Major goes in the high byte and minor in the low one: version 2.1 becomes 0x0201.
        entry.version =
            static_cast<std::uint16_t>((console.major_version << 8) | console.minor_version);
        entry.id_word = console.jtag_id;
        entry.config_word = config.core_version;
        described.type = ProcessorTypeOfCoreEntry(entry, config.num_threads);
        // A null pointer means that the caller has the SoC's word already, as on the table path.
        if (firstCoreWord != nullptr && *firstCoreWord == 0) {
            *firstCoreWord = console.jtag_id;
        }
        // A core that reports 0 threads leaves the list empty here, fallback or not, because
        // nothing was thrown; AddCore then ignores it.
        for (std::uint32_t t = 0; t < config.num_threads; ++t) {
            if (described.type == kTypeJov) {
                // Part of a Jov configuration is read from target memory, so this step can fail
                // even after the configuration reads have succeeded.
                comms_mem_accessor reader(scan.device, selector);
                const boost::shared_ptr<targets::jov::config> jov =
                    targets::jov::make_config(config.core_version, reader);
                jov->set_thread_number(static_cast<std::int32_t>(scan.jovCreated));
                described.threads.push_back(jov);
            } else {
                // Korva descriptions are refined from the live target by the thread model.
                described.threads.emplace_back();
            }
        }
        described.bigEndian = console.core_config.target != 0;
    } catch (const std::runtime_error&) {
        if (!fallbackType) {
            throw;
        }
        described.type = *fallbackType;
        // Threads described before the failure are kept; one null entry is added only if there
        // were none, so that the core is not dropped.
        if (described.threads.empty()) {
            described.threads.emplace_back();
        }
        described.bigEndian = false;
    }
    return described;
}

// Records a described core twice, in step: in the description for users and in the ProbeInfo
// tables for later lookups by target. Both lists get an entry here or neither does on the two
// early returns, which keeps their positions equal.
void CNailComms::AddCore(ScanState& scan, const Nail::TargetSelector& selector,
                         const boost::shared_ptr<xq::core_table>& tableCore,
                         DescribedCore described) {
    // The status is not used. The call stands before any record is made, so if it throws, ScanCore
    // counts the core as ignored and nothing has been added.
    scan.device->InquiryTarget(selector, 0);
    const int socNumber = static_cast<int>(selector.soc);
    const int coreNumber = static_cast<int>(selector.core);
    if (described.type == NoProcessorType) {
        scan.ui.info(format_text(nail_texts::kUnknownType, socNumber, coreNumber));
        ++scan.ignored;
        return;
    }
    if (described.threads.empty()) {
        scan.ui.info(format_text(nail_texts::kNoThreads, socNumber, coreNumber));
        ++scan.ignored;
        return;
    }
    scan.ui.info(format_text(nail_texts::kCoreAdded, socNumber, coreNumber, described.type,
                             LookUpProcessorTypeName(described.type).name,
                             described.bigEndian ? "big" : "little"));
    ConnectedCore& core = scan.soc->AddCore(tableCore);
    scan.socInfo->cores.push_back(boost::make_shared<CoreInfo>());
    CoreInfo& info = *scan.socInfo->cores.back();
    // The selectors are the address the probe understands and can differ from the position in the
    // list: if core 0 was ignored, core 1 is stored first but keeps core selector 1.
    info.socSelector = selector.soc;
    info.coreSelector = selector.core;
    info.subSelector = selector.thread;
    info.threadSelector = selector.tc;
    info.soc = scan.socInfo;
    info.family = ProcessorFamilyForAbi(described.type);
    info.bigEndian = described.bigEndian ? 1 : 0;
    info.processorType = described.type;
    info.coreNumber = core.index;
    const bool vpeNames = ProcessorFamilyOf(described.type) == kFamilyMips;
    for (std::size_t t = 0; t < described.threads.size(); ++t) {
        ThreadRecord record;
        record.index = static_cast<std::uint32_t>(t);
        // The record points back into the CoreInfo, which is allocated on its own; later growth of
        // the cores list does not move it.
        record.core = &info;
        info.threads.push_back(record);

        ProcessorEntry entry = core.NewProcessor();
        entry.cpuInfo = described.threads[t];
        // The number of processors already on the core, read before this one is added. It also
        // goes into the name, so the first processor of a MIPS core has index 0 and the name made
        // from it.
        entry.index = static_cast<std::uint32_t>(core.processors.size());
        entry.processorType = described.type;
        entry.name = format_text(vpeNames ? nail_texts::kVpeName : nail_texts::kThreadName,
                                 static_cast<int>(entry.index));
        entry.threadWord = described.bigEndian ? 1 : 0;
        core.AddProcessor(entry);
    }
    // Counted last, so a core that failed further up is counted once, by ScanCore, and not here
    // too.
    ++scan.created;
    if (ProcessorFamilyOf(described.type) == kFamilyJov) {
        ++scan.jovCreated;
    }
}

// Accepts any comms, including null: the raw comms underneath must be a CNailComms, otherwise the
// answer is false.
bool CommsDescribeProbe(CGenericComms* comms, const VrellSerialNum& probe) {
    auto* nail = comms != nullptr ? dynamic_cast<CNailComms*>(comms->GetRawComms()) : nullptr;
    if (nail == nullptr) {
        return false;
    }
    try {
        // GetProbeInfo does not return null; a probe that is unknown or released makes it throw,
        // and the handler turns that into false.
        return nail->GetProbeInfo(probe) != nullptr;
    } catch (const std::exception&) {
        // A probe the comms no longer hold is not described.
        return false;
    }
}

// A Vrell has the fixed mode 1 and its device is not asked; all other types report their own.
std::uint32_t ProbeModeOf(Nail::IDevice& device, std::int32_t probeType) {
    if (probeType == VrellSerialNum::Vrell) {
        return 1;
    }
    return device.GetXQMode();
}

std::string FirmwareText(const Nail::FirmwareVersion& firmware) {
    return VersionText(VersionOf(firmware));
}

std::string ProbeModeName(std::uint32_t mode) {
    return Nail::XQModeName(mode);
}
