#pragma once

// Script objects that the library calls back while it works: loggers, progress reporters,
// readers and writers. Each adaptor checks at construction that the object has the members it
// will call and then calls them by name through the object's language support. A failing
// callback never unwinds through the library's work: its error is parked with the operation's
// exception deferer, later callbacks of that operation are skipped, and the operation raises the
// parked error on the script's thread.

#include "foundation/log/logger.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zel {

// A binary-load progress that ignores everything and never asks the work to stop.
class null_bin_progress : public basic_null_progress<bin_progress> {
public:
    ~null_bin_progress() override;
    void set_bin_percentage(double percent) override;
    void enable_bin_progress(bool on) override;
};

} // namespace zel

namespace Scripting {

// The members one kind of callback object must have, in the order they are checked.
struct CallBackKind;

// A callback that failed with an exception of its own language (not one of the library's errors):
// parked as a CallBackError, raised on the script's thread as the original exception, so the
// script sees its own error.
class ScriptCallBackFailure : public CallBackError {
public:
    ScriptCallBackFailure(std::exception_ptr original, const std::string& message,
                          const std::string& argument_name);
    boost::shared_ptr<Error> Clone() const override;
    [[noreturn]] void Rethrow() const override;
    const std::exception_ptr& original() const noexcept { return original_; }

private:
    std::exception_ptr original_;
};

// A script object held for callbacks, with the deferer of the operation that calls it.
class CallBackInterface {
public:
    // Raises InvalidArgError, listing every member of the kind, when the value lacks one of
    // them (a value that is not an object has none).
    CallBackInterface(const CallBackKind& kind, ExceptionDeferer* deferer, const Any& value);
    CallBackInterface(const CallBackInterface&) = delete;
    CallBackInterface& operator=(const CallBackInterface&) = delete;
    // Releases the script object under its language's thread guard, on whichever thread drops
    // the adaptor.
    virtual ~CallBackInterface();

    // Calls the member and names the result after the call. With a signature, first checks that
    // the object has such a member. A script error has its argument name replaced by the call.
    Any invoke(const std::string& member, const Any& arguments, const std::string& signature) const;
    // Calls the member unless an error is already parked; a failure is parked and the default
    // returned.
    Any call(const std::string& member, const Any& arguments, const Any& default_value) const;
    bool call_bool(const std::string& member, const Any& arguments, bool default_value) const;
    std::string call_text(const std::string& member, const Any& arguments,
                          const std::string& default_text) const;

    ExceptionDeferer* deferer() const noexcept { return deferer_; }
    const Any& value() const noexcept { return value_; }

private:
    // Parks the failure being handled: a library error as it is, another std::exception as a
    // ScriptCallBackFailure named after the call; anything else goes on.
    void park_current_failure(const std::string& member) const;

    ExceptionDeferer* deferer_;
    Any value_;
};

// A script logger such as Python's logging.Logger: messages go to its log(level, message),
// channels to the loggers its getChild gives, and its getEffectiveLevel is read as the threshold
// at construction and on every flush.
class any_logger : public zel::logger, public CallBackInterface {
public:
    any_logger(ExceptionDeferer* deferer, const Any& value);
    ~any_logger() override;

    int level() const override;
    // The child logger of that name, looked up once and kept; on failure a warning goes to this
    // logger and this logger is answered.
    zel::logger& channel(const std::string& name) override;
    // Reads the threshold again, here and in every child.
    void flush() override;

protected:
    // The channel's dot-separated components select a child each, from the left.
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    any_logger& child(const std::string& name);
    void refresh_level();

    std::atomic<std::int32_t> level_{0};
    // Worker threads may open channels at once; the lock guards the map only, never a call.
    std::mutex children_mutex_;
    std::map<std::string, boost::shared_ptr<any_logger>> children_;
};

// A script progress object: should_continue, set_percentage, add_message and enable_progress,
// and for a binary-load progress set_bin_percentage and enable_bin_progress.
template <class Interface>
class BasicAnyProgress : public Interface, public CallBackInterface {
public:
    BasicAnyProgress(const CallBackKind& kind, ExceptionDeferer* deferer, const Any& value);
    ~BasicAnyProgress() override;

    // Any failure, and any error already parked, stops the work.
    bool should_continue() const override;
    void set_percentage(double percent) override;
    void enable_progress(bool on) override;

protected:
    // Warnings and errors reach add_message marked as such.
    void do_log(int level, const std::string& tag, const std::string& text) override;
};

extern template class BasicAnyProgress<zel::progress>;
extern template class BasicAnyProgress<zel::bin_progress>;

class AnyProgress : public BasicAnyProgress<zel::progress> {
public:
    AnyProgress(ExceptionDeferer* deferer, const Any& value);
    ~AnyProgress() override;
};

class AnyBinProgress : public BasicAnyProgress<zel::bin_progress> {
public:
    AnyBinProgress(ExceptionDeferer* deferer, const Any& value);
    ~AnyBinProgress() override;
    void set_bin_percentage(double percent) override;
    void enable_bin_progress(bool on) override;
};

// A plain script progress object standing where a binary-load progress is wanted: the binary
// reports are dropped.
class AnyBinFromNonBinProgress : public BasicAnyProgress<zel::bin_progress> {
public:
    AnyBinFromNonBinProgress(ExceptionDeferer* deferer, const Any& value);
    ~AnyBinFromNonBinProgress() override;
    void set_bin_percentage(double percent) override;
    void enable_bin_progress(bool on) override;
};

// Where an operation sends output text.
class Writer {
public:
    virtual void write(const std::string& text) = 0;
    virtual ~Writer();
};

// Where an operation reads input text from.
class Reader {
public:
    // At most size bytes; empty at the end of the input.
    virtual std::string read(std::int32_t size) = 0;
    virtual ~Reader();
};

// A script object with write(text).
class AnyWriterCallBack : public Writer, public CallBackInterface {
public:
    AnyWriterCallBack(ExceptionDeferer* deferer, const Any& value);
    ~AnyWriterCallBack() override;
    void write(const std::string& text) override;
};

// A script object with read(size) giving text.
class AnyReaderCallBack : public Reader, public CallBackInterface {
public:
    AnyReaderCallBack(ExceptionDeferer* deferer, const Any& value);
    ~AnyReaderCallBack() override;
    // The result's text (a non-string result's printed text); empty after a failure.
    std::string read(std::int32_t size) override;
};

// A logger that writes each message as one line through a writer.
class WriterToLoggerAdaptor : public zel::logger {
public:
    explicit WriterToLoggerAdaptor(boost::shared_ptr<Writer> writer);
    ~WriterToLoggerAdaptor() override;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    boost::shared_ptr<Writer> writer_;
};

// The empty value gives a logger that drops everything; an object with log gives an any_logger,
// else one with write a logger over that writer; otherwise the logger member failure is raised.
boost::shared_ptr<zel::logger> MakeLogger(ExceptionDeferer* deferer, const Any& value);
// An object gives an AnyProgress; any other value a progress that ignores everything.
boost::shared_ptr<zel::progress> MakeProgress(ExceptionDeferer* deferer, const Any& value);
// An object gives an AnyBinProgress (all six members required); any other value a null one.
boost::shared_ptr<zel::bin_progress> MakeBinProgress(ExceptionDeferer* deferer, const Any& value);
// An object gives an AnyBinFromNonBinProgress (the four progress members required); any other
// value a null one.
boost::shared_ptr<zel::bin_progress> MakeBinProgressFromProgress(ExceptionDeferer* deferer,
                                                                 const Any& value);
boost::shared_ptr<Writer> MakeWriter(ExceptionDeferer* deferer, const Any& value);
boost::shared_ptr<Reader> MakeReader(ExceptionDeferer* deferer, const Any& value);

} // namespace Scripting
