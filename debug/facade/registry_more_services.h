// More of the facade's own operations (inside CVORN); none takes the registry lock.

// ---- Board-support helpers. ----
// The hardware-support-package files chosen for the probe, as the user's configuration keeps
// them; the defaults when nothing is stored.
Nail::ZizSettingsList GetZIZSettings(const VrellSerialNum& probe) const;
// Replaces the probe's choice in the user's configuration; raises when it cannot be saved.
void SetZIZSettings(const VrellSerialNum& probe, const Nail::ZizSettingsList& settings) const;

// ---- Program files: drops the symbol state the program files share across the process. ----
void ReleaseSymbolState();
