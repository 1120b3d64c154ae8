#include "debug/threads/mips/stop/mips_boot_mode.h"

namespace mips_stop {

std::vector<MipsBootModeEntry> GetBootModes() {
    return {
        {"UHI command line boot (Status.BEV = 1)", kUhiBootIsaMode, true},
        {"None", 0, false},
    };
}

bool ApplyBootMode(std::uint32_t isaMode, CMipsStopHost& host) {
    if (isaMode != kUhiBootIsaMode) {
        return false;
    }
    // a0 = -1 tells a UHI program that no command line was passed; a failed write only loses that.
    host.WriteRegisterValue(kRegisterA0, ~std::uint64_t{0});
    std::uint64_t status = 0;
    if (!host.ReadRegisterValue(kRegisterStatus, status)) {
        return false;
    }
    return host.WriteRegisterValue(kRegisterStatus, status | kStatusBev);
}

} // namespace mips_stop
