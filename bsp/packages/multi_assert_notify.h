#pragma once

// One assertion handler standing for a set of them: the target-access facade notifies it as it
// would one handler, and every handler of the set hears of the assertion.

#include "debug/interfaces/assert_notify.h"

#include <set>

class MultiAssertNotify : public AssertNotify {
public:
    MultiAssertNotify() = default;
    MultiAssertNotify(const MultiAssertNotify&) = delete;
    MultiAssertNotify& operator=(const MultiAssertNotify&) = delete;
    // The handlers belong to others and are left alone.
    ~MultiAssertNotify() override = default;

    // Adding a handler twice, or removing one that is not there, changes nothing. A handler must
    // be removed before it is destroyed.
    void Add(AssertNotify* handler) { handlers_.insert(handler); }
    void Remove(AssertNotify* handler) { handlers_.erase(handler); }

    // Every handler is told, in the set's order, even after one has answered otherwise than
    // handled_normally. The answer is handled_normally when all answered so, else the last other
    // answer. A handler's exception ends the round and reaches the caller.
    NOTIFICATION_STATUS Notify(const STPID& thread, const TargetAddress& address,
                               const std::string& message, const std::string& file,
                               std::int32_t line) override;

private:
    std::set<AssertNotify*> handlers_;
};
