#pragma once

// The failures the scripting library reports to scripts. Every class becomes the script exception
// of the same name; a class's name, a heap copy of its exact type and a rethrow of that type let an
// error raised on a library thread be parked and raised again on the script's thread with its own
// class intact.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "scripting/values/exception_classes.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Scripting {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, const std::string& argument_name = std::string());
    Error(const Error& other);
    Error& operator=(const Error& other);
    ~Error() override;

    // The message, followed by " in parameter '<name>'" when the argument name is not empty. The
    // text is rebuilt on every call and stays valid until the next call or the error's end.
    const char* what() const noexcept override;

    // The unqualified class name ("Error", "InvalidArgError", ...).
    virtual std::string ScriptClassName() const;
    // The index of the exact class in the module's class table (exception_classes.h), or the
    // table's size when the table does not name it.
    virtual std::size_t ScriptClassIndex() const noexcept;
    // A heap copy of the exact class.
    virtual boost::shared_ptr<Error> Clone() const;
    // Throws a copy of the exact class.
    [[noreturn]] virtual void Rethrow() const;

    const std::string& message() const noexcept { return message_; }
    const std::string& argument_name() const noexcept { return argument_name_; }
    void set_argument_name(const std::string& name) { argument_name_ = name; }

private:
    std::string message_;
    std::string argument_name_;
    mutable std::string full_text_;
};

// Gives a class of the family its name, copy and rethrow. Self names itself through a static
// member `class_name`.
template <class Self, class Base>
class ErrorClass : public Base {
public:
    using Base::Base;
    std::string ScriptClassName() const override { return Self::class_name; }
    std::size_t ScriptClassIndex() const noexcept override {
        static const std::size_t index = script_exception_index(Self::class_name);
        return index;
    }
    boost::shared_ptr<Error> Clone() const override {
        return boost::make_shared<Self>(static_cast<const Self&>(*this));
    }
    [[noreturn]] void Rethrow() const override { throw static_cast<const Self&>(*this); }
};

#define XQ_SCRIPT_ERROR(Name, Base)                                                                \
    class Name : public ErrorClass<Name, Base> {                                                   \
    public:                                                                                        \
        using ErrorClass<Name, Base>::ErrorClass;                                                  \
        static constexpr const char* class_name = #Name;                                           \
    }

XQ_SCRIPT_ERROR(BreakpointError, Error);
XQ_SCRIPT_ERROR(ExecutionStateError, Error);
XQ_SCRIPT_ERROR(InvalidArgError, Error);
XQ_SCRIPT_ERROR(ArgumentNotSuppliedError, InvalidArgError);
XQ_SCRIPT_ERROR(CallBackError, InvalidArgError);
XQ_SCRIPT_ERROR(ExpressionEvaluationError, InvalidArgError);
XQ_SCRIPT_ERROR(InvalidConversion, InvalidArgError);
XQ_SCRIPT_ERROR(NotAnELF, Error);
XQ_SCRIPT_ERROR(OperationCancelled, Error);
XQ_SCRIPT_ERROR(ProfilerError, Error);
XQ_SCRIPT_ERROR(ProgramFileError, Error);
XQ_SCRIPT_ERROR(TargetError, Error);
XQ_SCRIPT_ERROR(AssertionFailed, TargetError);
XQ_SCRIPT_ERROR(CoreDisabled, TargetError);
XQ_SCRIPT_ERROR(CoreOffline, TargetError);
XQ_SCRIPT_ERROR(LoadProgramFileError, TargetError);
XQ_SCRIPT_ERROR(LoadProgramFileNonFatalError, LoadProgramFileError);
XQ_SCRIPT_ERROR(ResetOccurred, TargetError);
XQ_SCRIPT_ERROR(TargetAlreadyConnected, TargetError);
XQ_SCRIPT_ERROR(TargetDisconnected, TargetError);
XQ_SCRIPT_ERROR(TargetInvalid, TargetError);
XQ_SCRIPT_ERROR(TargetNotFound, TargetError);
XQ_SCRIPT_ERROR(UnrecoverableMemoryFault, TargetError);

#undef XQ_SCRIPT_ERROR

// A value held by a script language was reached through a language support that cannot read it.
class NoScriptSupport : public ErrorClass<NoScriptSupport, Error> {
public:
    static constexpr const char* class_name = "NoScriptSupport";
    explicit NoScriptSupport(const std::string& argument_name = std::string());
};

// Raised when a thread other than the one the script declared calls into the library.
class ThreadInvalidError : public ErrorClass<ThreadInvalidError, Error> {
public:
    static constexpr const char* class_name = "ThreadInvalidError";
    ThreadInvalidError();
};

// A probe connection failed; carries the diagnostic files gathered for it (file name to text) and
// one further text.
class FailedToConnectToProbe : public ErrorClass<FailedToConnectToProbe, TargetError> {
public:
    static constexpr const char* class_name = "FailedToConnectToProbe";
    using Files = std::map<std::string, std::string>;

    explicit FailedToConnectToProbe(const std::string& message,
                                    const std::string& argument_name = std::string(),
                                    Files files = Files(), std::string detail = std::string());

    const Files& files() const noexcept { return files_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    Files files_;
    std::string detail_;
};

// Raises Error(message) with an empty argument name.
[[noreturn]] void ThrowError(const std::string& message);
// Raises InvalidArgError(message, argument_name).
[[noreturn]] void ThrowInvalidArg(const std::string& message, const std::string& argument_name);
// Raises InvalidConversion for a script integer (its decimal digits) outside 0 to `largest`, the
// largest value of an unsigned parameter type, naming the parameter; every language's
// conversions of unsigned parameters report it so.
[[noreturn]] void ThrowUnsignedOutOfRange(const std::string& digits, unsigned long long largest,
                                          const std::string& argument_name);

// While one lives on the calling thread, an operation whose failure is a common answer hands that
// failure here (ReturnError) instead of throwing it, and the language wrapper that opened it
// raises the error in the script itself: such an answer then costs no C++ exception.
class ReturnedError {
public:
    ReturnedError();
    ~ReturnedError();
    ReturnedError(const ReturnedError&) = delete;
    ReturnedError& operator=(const ReturnedError&) = delete;

    // The error returned while this was the calling thread's innermost one, or null.
    const Error* get() const noexcept { return error_.get(); }

private:
    friend void ReturnError(const Error& error);
    boost::shared_ptr<Error> error_;
    ReturnedError* outer_;
};

// Hands a copy of the error of its exact class to the calling thread's innermost ReturnedError;
// throws it when the thread has none. The caller returns at once, with any value.
void ReturnError(const Error& error);

// Where a callback running on a library thread parks an error for the script's thread.
class ExceptionDeferer {
public:
    virtual ~ExceptionDeferer();
    // Keeps a copy of the error of its exact class.
    virtual void DeferException(const Error& error) = 0;
    virtual bool HasDeferredException() const = 0;
};

// A thread-safe parking place for one error: the first error deferred is kept, later ones are
// dropped, and ThrowDeferredException raises the kept one (and empties the place).
class DeferredError : public ExceptionDeferer {
public:
    void DeferException(const Error& error) override;
    bool HasDeferredException() const override;
    // Raises the parked error with its own class; returns normally when none is parked.
    void ThrowDeferredException();
    // Empties the place without raising.
    void Clear();

private:
    mutable std::mutex mutex_;
    boost::shared_ptr<Error> parked_;
};

} // namespace Scripting
