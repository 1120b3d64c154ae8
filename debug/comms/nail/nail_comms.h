#pragma once

// The comms of hardware probes and XQ-sim, reached through the probe protocol client. Connecting
// a probe scans it into SoCs, cores and hardware threads; the tables built then are how every
// later operation finds the probe's device and the selector of a target. A probe that timed out
// and was marked lost is reconnected on its next use.

#include "bsp/legacy_board_table.h"
#include "debug/comms/comms.h"
#include "debug/comms/scan_device_ui.h"
#include "protocol/client/client_interface.h"
#include "protocol/client/device.h"
#include "protocol/client/found_probe.h"
#include "protocol/messages/target_selector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

class CNailComms : public CGenericCommsImpl {
public:
    struct ProbeInfo;
    struct SoCInfo;
    struct CoreInfo;

    // A halt stamp that no thread of any comms in the process was given before.
    static std::uint64_t NewHaltStamp();

    // One hardware thread of a core, with the cached reply of its last inquiry.
    struct ThreadRecord {
        std::uint32_t index = 0;
        // A status has been read at least once.
        std::uint8_t statusValid = 0;
        // The cached status is current; cleared when the target is acquired or released, unless
        // it is kept.
        std::uint8_t statusFresh = 0;
        // The cached status outlives the connection: the probe reported the thread stopped or
        // halted, and nothing has since been sent that could set it going, nor has a request
        // failed or another process held the probe.
        std::uint8_t statusKept = 0;
        Nail::TargetStatus status;
        // Category and code of the probe error the last status refresh ended with.
        std::pair<std::uint16_t, std::uint16_t> lastStatusError{0, 0};
        // The probe's count of script calls when the status was last asked of the probe: a
        // cached status answers only within the call that asked (DoubtKeptStatus).
        std::uint64_t askedInCall = 0;
        // Asked again in a later call, the probe showed a state other than the kept one
        // (TakeStatusChangedElsewhere).
        std::uint8_t changedElsewhere = 0;
        // A register write of these comms changed the thread since its status was read: the
        // status is asked again, and an answer other than the kept one is no sign of another
        // client.
        std::uint8_t statusWritten = 0;
        // The stamp of the halt as last read (KeptHaltStamp): a new one, never handed out
        // before in the process, at every status read and every change of the thread these
        // comms send or see, so that a record built again never repeats a stamp a thread holds.
        std::uint64_t haltStamp = NewHaltStamp();
        CoreInfo* core = nullptr;
    };

    struct CoreInfo {
        std::uint32_t socSelector = 0;
        std::uint32_t coreSelector = 0;
        std::uint16_t subSelector = 0;
        // -1: the whole core.
        std::int16_t threadSelector = -1;
        SoCInfo* soc = nullptr;
        std::vector<ThreadRecord> threads;
        // The processor family used for ABI decisions; kFamilyRunningDebuggable marks the family
        // whose running-without-debug state counts as debuggable.
        std::uint32_t family = 0;
        std::uint32_t bigEndian = 0;
        // The processor type code the scan gave the core.
        std::uint32_t processorType = 0;
        // The core's index within its SoC in the probe description and its STPID.
        std::int32_t coreNumber = 0;
        // Deferred run and stop requests, element n for thread n: one flag for every thread the
        // core reports, so no request is ever kept for a different thread than the one asked.
        std::vector<bool> pendingRun;
        std::vector<bool> pendingStop;

        // The selector that addresses the whole core in probe requests.
        Nail::TargetSelector Selector() const {
            return Nail::TargetSelector(socSelector, coreSelector, subSelector, threadSelector);
        }
    };

    struct SoCInfo {
        ProbeInfo* probe = nullptr;
        std::uint32_t socIndex = 0;
        std::vector<boost::shared_ptr<CoreInfo>> cores;
    };

    // One connected probe. The probe description's attachment holds it; the comms only keep a
    // weak reference, so it goes when the registry lets the probe go.
    struct ProbeInfo {
        Nail::Interface* nailInterface = nullptr;
        std::shared_ptr<Nail::IDevice> device;
        VrellSerialNum identity;
        std::uint8_t lost = 0;
        zel::logger* logger = nullptr;
        Nail::OptionMap options;
        std::uint32_t mode = 0;
        xq::board_table tableHeader;
        std::vector<bsp::LegacySoC> tableSoCs;
        std::vector<boost::shared_ptr<SoCInfo>> socs;
        // The script calls begun so far (DoubtKeptStatus).
        std::uint64_t calls = 0;
        // Renewed each time what was read of the probe's targets is doubted: each call begun and
        // each time another process was seen holding the probe (KeptReadsEpoch). Drawn from the
        // halt stamps' counter, so that a rebuilt record never hands out an epoch a thread
        // still holds from the one before.
        std::uint64_t readsEpoch = NewHaltStamp();
    };

    static constexpr std::uint32_t kFamilyRunningDebuggable = 255;

    CNailComms(zel::logger& logger, CommsNotifier notifier);
    ~CNailComms() override;

    boost::shared_ptr<ProbeDescription> TryConnectDevice(const VrellSerialNum& probe,
                                                         ScanDeviceUI& ui,
                                                         const Nail::OptionMap& options) override;
    Nail::OptionMap GetDefaultOptions(const std::string& connectionKind) override;
    Nail::OptionMap GetProbeOptions(const VrellSerialNum& probe) override;
    void MarkProbeLost(const VrellSerialNum& probe) override;
    void ForgetKeptStatus(const VrellSerialNum& probe) override;
    void DoubtKeptStatus(const VrellSerialNum& probe) override;
    bool TakeStatusChangedElsewhere(const STPID& target) override;
    std::uint64_t KeptHaltStamp(const STPID& target) override;
    std::uint64_t KeptReadsEpoch(const STPID& target) override;
    void MarkTargetLost(const STPID& target) override;
    bool HasProbeTimedOut(const VrellSerialNum& probe) override;
    bool IsSimulator(const VrellSerialNum& probe) override;
    // Probe comms name their threads as the registry does.
    STPID TranslateSTPID(const STPID& target) override { return target; }

    // The lookups of the operations. They throw std::runtime_error for an unknown or
    // disconnected probe, a SoC or core out of range and an invalid thread.
    ThreadRecord& GetThreadRecord(const STPID& target);
    CoreInfo& GetCoreInfo(const STPID& target);
    boost::shared_ptr<ProbeInfo> GetProbeInfo(const VrellSerialNum& probe);

    // The probe's device, reconnected first when it timed out and the probe was marked lost.
    std::shared_ptr<Nail::IDevice> GetDevice(ProbeInfo& probe);
    // Throws std::runtime_error "Device timed out" when the probe's device reports a time-out.
    void CheckDeviceTimedOut(ProbeInfo& probe);
    // Called in an exception handler: turns the exception in flight into log lines and target
    // state changes, never letting it out. Outside a handler it does nothing.
    void HandleProbeError();
    // Ends the session, keeping "could not serve" when the target said so.
    void EndSession();

    // Scans a connected device in its established mode into a probe description; the probe is
    // listed in `probes` only when the scan succeeds. A device that cannot name itself (XQ-sim)
    // is known by the identifier it was connected as.
    boost::shared_ptr<ProbeDescription> ScanProbe(const std::shared_ptr<Nail::IDevice>& device,
                                                  ScanDeviceUI& ui, const Nail::OptionMap& options,
                                                  const VrellSerialNum& connectedAs);

    // The protocol client of these comms.
    Nail::Interface& NailInterface() { return *nailInterface; }

#include "debug/comms/nail/nail_comms_operations.h"

private:
    struct ScanState;
    struct DescribedCore;

    // Connects a device for the probe (reconnecting from `previous` when given); failures become
    // Scripting::FailedToConnectToProbe.
    std::shared_ptr<Nail::IDevice> OpenDevice(const VrellSerialNum& probe, ScanDeviceUI& ui,
                                              const Nail::OptionMap& options,
                                              const std::shared_ptr<Nail::IDevice>& previous);
    void EstablishProbeMode(Nail::IDevice& device, const VrellSerialNum& probe, ScanDeviceUI& ui,
                            bool refresh);
    void ConfigureTableMode(Nail::IDevice& device, const VrellSerialNum& probe, ScanDeviceUI& ui);
    void CheckLayoutUnchanged(ProbeInfo& probe, Nail::IDevice& device);
    void ScanAutodetected(ScanState& scan);
    void ScanTable(ScanState& scan);
    void AddTableSoC(ScanState& scan, std::size_t index, bool nextIsCoherenceManager);
    void ScanCore(ScanState& scan, std::size_t socPosition, std::size_t corePosition,
                  const Nail::TargetSelector& selector, const bsp::LegacySoC* tableSoC,
                  const boost::shared_ptr<xq::core_table>& tableCore, bool nextIsCoherenceManager,
                  std::uint32_t* firstCoreWord);
    DescribedCore DescribeCore(ScanState& scan, const Nail::TargetSelector& selector,
                               const bsp::LegacySoC* tableSoC,
                               const boost::shared_ptr<xq::core_table>& tableCore,
                               bool nextIsCoherenceManager, std::uint32_t* firstCoreWord);
    DescribedCore QueryCore(ScanState& scan, const Nail::TargetSelector& selector,
                            std::optional<std::uint32_t> fallbackType,
                            std::uint32_t* firstCoreWord);
    void AddCore(ScanState& scan, const Nail::TargetSelector& selector,
                 const boost::shared_ptr<xq::core_table>& tableCore, DescribedCore described);

    boost::shared_ptr<Nail::Interface> nailInterface;
    std::map<VrellSerialNum, boost::weak_ptr<ProbeInfo>> probes;
};

// Whether the comms (or the probe comms a decorator is built over) can describe the probe: probe
// comms that hold a live record of it.
bool CommsDescribeProbe(CGenericComms* comms, const VrellSerialNum& probe);
// The probe mode of a device: autodetected for probes of type 0, else the device's own report.
std::uint32_t ProbeModeOf(Nail::IDevice& device, std::int32_t probeType);
// The firmware version as the scan reports it: "major.minor", with build and revision when either
// is set.
std::string FirmwareText(const Nail::FirmwareVersion& firmware);
// The name of a probe mode in messages ("uncommitted", "autodetected", "table", ...).
std::string ProbeModeName(std::uint32_t mode);

// The protocol client that the probe-level services share, made on first use.
class NailInterfaceHolder {
public:
    Nail::Interface& Get();

private:
    std::mutex mutex;
    std::unique_ptr<Nail::Interface> nailInterface;
};

// Probe-level services that need no connected target. Each adds the logger to the client's
// loggers while it runs.
std::vector<FoundProbe> NailDiscoverProbes(NailInterfaceHolder& holder, std::uint32_t kind,
                                           const Nail::OptionMap& options, zel::logger& logger);
// Connects the probe, sends a probe reset and lets the probe go again.
void NailResetProbe(NailInterfaceHolder& holder, const VrellSerialNum& probe,
                    const Nail::OptionMap& options, zel::logger& logger);
// Connects the probe with "force-disconnect" set, taking it from its current owner, and lets it
// go at once.
void NailForceDisconnect(NailInterfaceHolder& holder, const VrellSerialNum& probe,
                         const Nail::OptionMap& options, zel::logger& logger);
