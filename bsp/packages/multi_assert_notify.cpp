#include "bsp/packages/multi_assert_notify.h"

NOTIFICATION_STATUS MultiAssertNotify::Notify(std::uint32_t target, std::uint64_t address,
                                              const std::string& message, const std::string& file,
                                              std::uint32_t line) {
    NOTIFICATION_STATUS result = handled_normally;
    for (AssertNotify* handler : handlers_) {
        NOTIFICATION_STATUS status = handler->Notify(target, address, message, file, line);
        if (status != handled_normally) {
            result = status;
        }
    }
    return result;
}
