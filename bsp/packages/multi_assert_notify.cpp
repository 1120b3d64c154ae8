#include "bsp/packages/multi_assert_notify.h"

NOTIFICATION_STATUS MultiAssertNotify::Notify(const STPID& thread, const TargetAddress& address,
                                              const std::string& message, const std::string& file,
                                              std::int32_t line) {
    NOTIFICATION_STATUS result = handled_normally;
    // A handler may remove itself or another one while it is told: the round walks a copy of the
    // set and skips a handler that is gone by its turn.
    const std::set<AssertNotify*> handlers = handlers_;
    for (AssertNotify* handler : handlers) {
        if (handlers_.count(handler) == 0) {
            continue;
        }
        NOTIFICATION_STATUS status = handler->Notify(thread, address, message, file, line);
        if (status != handled_normally) {
            result = status;
        }
    }
    return result;
}
