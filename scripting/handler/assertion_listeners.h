#pragma once

// How a script hears of a failed assertion of a target program: as a script exception raised at
// its next XQ call, or as a call of its own object's on_assert. The handler owns at most one such
// listener, registered in the facade's set of assertion listeners while it is the active one.

#include "debug/interfaces/assert_notify.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"

#include <memory>
#include <string>

class CVORN;

namespace Scripting {

class ExceptionDeferer;

// Parks an AssertionFailed for the script's next call; the handler keeps only the first one.
class ExceptionAssertHandler : public AssertNotify {
public:
    explicit ExceptionAssertHandler(ExceptionDeferer& deferer) : deferer_(&deferer) {}

    NOTIFICATION_STATUS Notify(const STPID& thread, const TargetAddress& address,
                               const std::string& message, const std::string& file,
                               std::int32_t line) override;

    // "Assertion failed : target=... address=... message=... file=... line=...".
    static std::string Describe(const STPID& thread, const TargetAddress& address,
                                const std::string& message, const std::string& file,
                                std::int32_t line);

private:
    ExceptionDeferer* deferer_;
};

// Calls the script object's on_assert(target, address, message, file, line); an answer of true
// means the script dealt with the assertion itself.
class AnyAssertHandler : public AssertNotify {
public:
    // Raises InvalidArgError, naming the object, when it has no on_assert.
    AnyAssertHandler(ExceptionDeferer& deferer, const Any& object);

    // 0 when on_assert answered true, else 1; a failure of the call is parked for the script.
    NOTIFICATION_STATUS Notify(const STPID& thread, const TargetAddress& address,
                               const std::string& message, const std::string& file,
                               std::int32_t line) override;

private:
    CallBackInterface callback_;
};

// The handler's one listener. A listener leaves the facade's set before it is destroyed, and a
// listener that was switched off stays owned but out of the set.
class AssertListenerSlot {
public:
    AssertListenerSlot() = default;
    AssertListenerSlot(const AssertListenerSlot&) = delete;
    AssertListenerSlot& operator=(const AssertListenerSlot&) = delete;
    ~AssertListenerSlot();

    // Takes the current listener out of the registry's set; a new one (not null) then replaces
    // it and joins the set.
    void Replace(CVORN& registry, std::unique_ptr<AssertNotify> next);
    // Whether a listener is in the registry's set.
    bool Active() const { return registered_ != nullptr; }

private:
    void Unregister();

    std::unique_ptr<AssertNotify> listener_;
    CVORN* registered_ = nullptr;
};

} // namespace Scripting
