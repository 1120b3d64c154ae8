/*
 * Builds the script errors and carries them past places where they cannot simply be thrown.
 * ReturnError stores a clone in the calling thread's innermost ReturnedError, found through a
 * thread-local chain, and DeferredError parks a clone under a mutex until its owner raises it.
 * Both routes rest on Clone and Rethrow being virtual, which keeps the exact class of the error
 * through the trip.
 */
#include "scripting/values/script_error.h"

namespace Scripting {

namespace {
const char* const no_script_support_message =
    "NoScriptSupport : Cannot access foreign object without script support module";
const char* const thread_invalid_message =
    "XQscript or XQtinyscript was called from the wrong system thread.\n\n"
    "    This exception will only be called when thread checking has been enabled.";
thread_local ReturnedError* innermost_returned = nullptr;
} // namespace

Error::Error(const std::string& message, const std::string& argument_name)
    : std::runtime_error(message), message_(message), argument_name_(argument_name) {}

Error::Error(const Error& other) = default;
Error& Error::operator=(const Error& other) = default;
Error::~Error() = default;

const char* Error::what() const noexcept {
    try {
        std::string text = message_;
        if (!argument_name_.empty()) {
            text += " in parameter '";
            text += argument_name_;
            text += "'";
        }
        // The text moves into a member because the returned pointer must outlive this call.
        // Message "bad" with argument "n" gives "bad in parameter 'n'".
        full_text_.swap(text);
        return full_text_.c_str();
    } catch (...) {
        // Out of memory while building the text: the message alone still says what failed.
        return message_.c_str();
    }
}

std::string Error::ScriptClassName() const {
    return "Error";
}

std::size_t Error::ScriptClassIndex() const noexcept {
    return script_exception_root();
}

boost::shared_ptr<Error> Error::Clone() const {
    return boost::make_shared<Error>(*this);
}

void Error::Rethrow() const {
    throw *this;
}

NoScriptSupport::NoScriptSupport(const std::string& argument_name)
    : ErrorClass(no_script_support_message, argument_name) {}

ThreadInvalidError::ThreadInvalidError() : ErrorClass(thread_invalid_message) {}

FailedToConnectToProbe::FailedToConnectToProbe(const std::string& message,
                                               const std::string& argument_name, Files files,
                                               std::string detail)
    : ErrorClass(message, argument_name), files_(std::move(files)), detail_(std::move(detail)) {}

void ThrowError(const std::string& message) {
    throw Error(message);
}

void ThrowInvalidArg(const std::string& message, const std::string& argument_name) {
    throw InvalidArgError(message, argument_name);
}

void ThrowUnsignedOutOfRange(const std::string& digits, unsigned long long largest,
                             const std::string& argument_name) {
    // Counts the bits of the limit by shifting it down to zero: 255 takes eight shifts and is
    // reported as 8-bit, 4294967295 takes 32.
    int bits = 0;
    for (; largest != 0; largest >>= 1) {
        ++bits;
    }
    throw InvalidConversion(digits + " does not fit in an unsigned " + std::to_string(bits) +
                                "-bit integer",
                            argument_name);
}

ExceptionDeferer::~ExceptionDeferer() = default;

// The previous innermost object is remembered and put back by the destructor, so nested ones must
// end in the reverse order of their construction, on the same thread.
ReturnedError::ReturnedError() : outer_(innermost_returned) {
    innermost_returned = this;
}

ReturnedError::~ReturnedError() {
    innermost_returned = outer_;
}

void ReturnError(const Error& error) {
    // Rethrow does not return, so the pointer is not null below. A second returned error replaces
    // the first.
    if (innermost_returned == nullptr) {
        error.Rethrow();
    }
    innermost_returned->error_ = error.Clone();
}

void DeferredError::DeferException(const Error& error) {
    // Cloning before the lock keeps the allocation out of the critical section.
    boost::shared_ptr<Error> copy = error.Clone();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!parked_) {
        parked_ = std::move(copy);
    }
}

bool DeferredError::HasDeferredException() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return parked_ != nullptr;
}

void DeferredError::ThrowDeferredException() {
    boost::shared_ptr<Error> parked;
    {
        // The error is taken out under the lock but raised after it is released, so one parked
        // error is raised once.
        const std::lock_guard<std::mutex> lock(mutex_);
        parked.swap(parked_);
    }
    if (parked) {
        parked->Rethrow();
    }
}

void DeferredError::Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    parked_.reset();
}

} // namespace Scripting
