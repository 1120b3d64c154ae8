// More of the facade's own operations: the board-support package choice and the program files'
// shared symbol state.

#include "debug/facade/vorn.h"

#include "library/package_locations.h"

Nail::ZizSettingsList CVORN::GetZIZSettings(const VrellSerialNum& probe) const {
    return LoadZIZSettings(probe);
}

void CVORN::SetZIZSettings(const VrellSerialNum& probe,
                           const Nail::ZizSettingsList& settings) const {
    StoreZIZSettings(probe, settings);
}

void CVORN::ReleaseSymbolState() {
    programFiles().ReleaseSymbolState();
}
