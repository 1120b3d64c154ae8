// More of the facade's own operations (inside CVORN); none takes the registry lock.

// ---- Board-support helpers. ----
// The hardware-support-package files chosen for the probe, as the user's configuration keeps
// them; the defaults when nothing is stored.
Nail::ZizSettingsList GetZIZSettings(const VrellSerialNum& probe) const;
// Replaces the probe's choice in the user's configuration; raises when it cannot be saved.
void SetZIZSettings(const VrellSerialNum& probe, const Nail::ZizSettingsList& settings) const;

// The configuration words of the legacy board table that the probe's chosen package file
// describes, read through the facade's board-file cache; empty when it describes none. Load
// errors go to progress.
std::vector<std::uint32_t> ScanDevices(const VrellSerialNum& probe, zel::progress& progress);

// ---- Program files: drops the symbol state the program files share across the process. ----
void ReleaseSymbolState();
