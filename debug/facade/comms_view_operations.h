// Entry points of the facade's comms view; included inside the view's class body in vorn.h.

// ---- The comms registry; only ConnectDevice and ClearComms take the registry lock. ----
// Connects the probe through the comms of its kind. Every message the comms logs to ui also
// reaches the facade's scan log, before it reaches ui.
boost::shared_ptr<ProbeDescription> ConnectDevice(const VrellSerialNum& probe, ScanDeviceUI& ui,
                                                  const Nail::OptionMap& options) const;
// Drops every comms object; the next connection makes new ones.
void ClearComms() const;
void ForceDisconnectOwner(const VrellSerialNum& probe, const Nail::OptionMap& options,
                          zel::logger& logger) const;
void XQResetUnconnectedTarget(const VrellSerialNum& probe, const Nail::OptionMap& options,
                              zel::logger& logger) const;
std::vector<FoundProbe> DiscoverProbes(std::uint32_t connectionKind, const Nail::OptionMap& options,
                                       zel::logger& logger) const;

// ---- The probe of a target. An unknown target raises
// Scripting::TargetInvalid (facade_texts::kTargetInvalid). ----
VrellSerialNum GetProbeIdentity(const STPIDCore& core) const;
OfcTraceStatus OfcPollTrace(const STPIDCore& core) const;
std::pair<std::uint32_t, std::uint32_t> OfcConfigureTrace(const STPIDCore& core,
                                                          const std::string& command,
                                                          const std::string& type, std::uint32_t a,
                                                          std::uint32_t b, std::uint32_t c,
                                                          std::uint32_t d, std::uint32_t e) const;
// The probe's options by name.
Nail::OptionMap ProbeCapabilities(const STPIDCore& core) const;

// ---- The probe's trace buffer. An unknown target (a probe that is not connected included)
// answers false. ----
bool ReadTraceConfig(const STPID& id, Nail::TraceConfig& config) const;
bool WriteTraceConfig(const STPID& id, const Nail::TraceConfig& config) const;
bool PollXQTrace(const STPID& id, std::uint32_t& first, std::uint32_t& second) const;
bool DumpXQTraceData(const STPID& id, std::uint32_t a, std::uint32_t b, std::uint32_t c) const;
bool GetXQTracePacket(const STPID& id, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                      std::uint32_t& packet) const;

// ---- Comms options. ----
// The default connection options of the comms of a probe or comms kind text ("XQ-sim",
// "gdbserver", or a probe identifier such as "demo mips"). Takes the registry lock. The comms
// factory's "Could not create comms for type %s" passes out unchanged.
Nail::OptionMap GetCommsOptions(const std::string& kindText) const;
