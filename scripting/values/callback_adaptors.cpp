#include "scripting/values/callback_adaptors.h"

#include "scripting/values/callback_kind.h"

#include <boost/make_shared.hpp>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

const CallBackMember log_member{"void", "log", "int level, string message",
                                "(ILjava/lang/String;)V"};
const CallBackMember should_continue_member{"boolean", "should_continue", "", "()Z"};
const CallBackMember set_percentage_member{"void", "set_percentage", "float percentage", "(F)V"};
const CallBackMember add_message_member{"void", "add_message", "string message",
                                        "(Ljava/lang/String;)V"};
const CallBackMember enable_progress_member{"void", "enable_progress", "boolean enable", "(Z)V"};
const CallBackMember set_bin_percentage_member{"void", "set_bin_percentage", "float percentage",
                                               "(F)V"};
const CallBackMember enable_bin_progress_member{"void", "enable_bin_progress", "boolean enable",
                                                "(Z)V"};
const CallBackMember write_member{"void", "write", "string data", "(Ljava/lang/String;)V"};
const CallBackMember read_member{"string", "read", "integer size", "(I)Ljava/lang/String;"};

const CallBackKind logger_callback{"logger", {log_member}};
const CallBackKind progress_callback{
    "Progress",
    {should_continue_member, set_percentage_member, add_message_member, enable_progress_member}};
const CallBackKind bin_progress_callback{"BinaryProgress",
                                         {should_continue_member, set_percentage_member,
                                          add_message_member, enable_progress_member,
                                          set_bin_percentage_member, enable_bin_progress_member}};
const CallBackKind writer_callback{"Writer", {write_member}};
const CallBackKind reader_callback{"Reader", {read_member}};

// Members the logger reads besides its callback member.
const char* const get_effective_level = "getEffectiveLevel";
const char* const get_effective_level_signature = "()I";
const char* const get_child = "getChild";
const char* const get_child_signature = "(Ljava/lang/String;)Ljava/lang/Object;";

const char* const missing_member_format =
    "A %s callback needs to be an object with the following members : \n%s\n";
const char* const no_matching_method_format = "logging object does not have a matching %s method";
const char* const get_child_failed = "Failed to call getChild on logging object: ";
const char* const error_prefix = "Error: ";
const char* const warning_prefix = "Warning: ";

// printf-style formatting with %s arguments only.
template <class... Texts>
std::string format(const char* pattern, const Texts&... texts) {
    const int length = std::snprintf(nullptr, 0, pattern, texts.c_str()...);
    if (length < 0) {
        throw std::runtime_error(pattern);
    }
    std::string result(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&result[0], result.size(), pattern, texts.c_str()...);
    result.resize(static_cast<std::size_t>(length));
    return result;
}

// One line per member: "%8s %s(%s)".
std::string member_table(const CallBackKind& kind) {
    std::string table;
    for (const CallBackMember& member : kind.members) {
        if (!table.empty()) {
            table += '\n';
        }
        const std::string return_type = member.return_type;
        if (return_type.size() < 8) {
            table.append(8 - return_type.size(), ' ');
        }
        table += return_type + ' ' + member.name + '(' + member.parameters + ')';
    }
    return table;
}

// Splits a channel text at "."; the empty text has no components.
std::vector<std::string> channel_components(const std::string& channel) {
    std::vector<std::string> components;
    if (channel.empty()) {
        return components;
    }
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type dot = channel.find('.', start);
        if (dot == std::string::npos) {
            components.push_back(channel.substr(start));
            return components;
        }
        components.push_back(channel.substr(start, dot - start));
        start = dot + 1;
    }
}

// The argument name of an error raised by a callback.
std::string during_call(const Any& object, const std::string& member) {
    return "<during call to " + object.name() + "." + member + ">";
}

} // namespace

CallBackInterface::CallBackInterface(const CallBackKind& kind, ExceptionDeferer* deferer,
                                     const Any& value)
    : deferer_(deferer), value_(value) {
    for (const CallBackMember& member : kind.members) {
        if (!value_.has_method(member.name, member.signature)) {
            throw InvalidArgError(
                format(missing_member_format, std::string(kind.name), member_table(kind)),
                value_.name());
        }
    }
}

CallBackInterface::~CallBackInterface() {
    try {
        const ThreadGuard guard = value_.thread_guard();
        value_ = Any();
    } catch (...) {
        // Without a guard the value is released as it stands.
    }
}

ScriptCallBackFailure::ScriptCallBackFailure(std::exception_ptr original,
                                             const std::string& message,
                                             const std::string& argument_name)
    : CallBackError(message, argument_name), original_(std::move(original)) {}

boost::shared_ptr<Error> ScriptCallBackFailure::Clone() const {
    return boost::make_shared<ScriptCallBackFailure>(*this);
}

void ScriptCallBackFailure::Rethrow() const {
    std::rethrow_exception(original_);
}

Any CallBackInterface::invoke(const std::string& member, const Any& arguments,
                              const std::string& signature) const {
    if (!signature.empty() && !value_.has_method(member, signature)) {
        throw Error(format(no_matching_method_format, member), value_.name());
    }
    try {
        Any result = value_.call_method(member, arguments);
        result.set_name("<return value from call to " + value_.name() + "." + member + ">");
        return result;
    } catch (Error& error) {
        error.set_argument_name(during_call(value_, member));
        throw;
    }
}

void CallBackInterface::park_current_failure(const std::string& member) const {
    try {
        throw;
    } catch (const Error& error) {
        deferer_->DeferException(error);
    } catch (const std::exception& error) {
        deferer_->DeferException(ScriptCallBackFailure(std::current_exception(), error.what(),
                                                       during_call(value_, member)));
    }
}

Any CallBackInterface::call(const std::string& member, const Any& arguments,
                            const Any& default_value) const {
    if (deferer_->HasDeferredException()) {
        return default_value;
    }
    try {
        return invoke(member, arguments, std::string());
    } catch (...) {
        park_current_failure(member);
        return default_value;
    }
}

bool CallBackInterface::call_bool(const std::string& member, const Any& arguments,
                                  bool default_value) const {
    const Any result = call(member, arguments, Any(default_value));
    try {
        return result.to_bool();
    } catch (...) {
        park_current_failure(member);
        return default_value;
    }
}

std::string CallBackInterface::call_text(const std::string& member, const Any& arguments,
                                         const std::string& default_text) const {
    const Any result = call(member, arguments, Any(default_text));
    try {
        return result.to_string();
    } catch (...) {
        park_current_failure(member);
        return default_text;
    }
}

any_logger::any_logger(ExceptionDeferer* deferer, const Any& value)
    : CallBackInterface(logger_callback, deferer, value) {
    refresh_level();
}

any_logger::~any_logger() = default;

int any_logger::level() const {
    return level_.load();
}

void any_logger::refresh_level() {
    try {
        const Any result = invoke(get_effective_level, Any(), get_effective_level_signature);
        level_.store(result.which() == any_int32 ? result.payload_as<std::int32_t>()
                                                 : static_cast<std::int32_t>(result.ToInteger(32)));
    } catch (const std::exception&) {
        // An object that cannot say its level keeps the one it had.
    }
}

void any_logger::flush() {
    refresh_level();
    std::vector<boost::shared_ptr<any_logger>> children;
    {
        const std::lock_guard<std::mutex> lock(children_mutex_);
        for (const auto& entry : children_) {
            children.push_back(entry.second);
        }
    }
    for (const auto& child : children) {
        child->flush();
    }
}

zel::logger& any_logger::channel(const std::string& name) {
    return child(name);
}

any_logger& any_logger::child(const std::string& name) {
    {
        const std::lock_guard<std::mutex> lock(children_mutex_);
        const auto found = children_.find(name);
        if (found != children_.end()) {
            return *found->second;
        }
    }
    try {
        const Any child_value = invoke(get_child, Any(name), get_child_signature);
        auto made = boost::make_shared<any_logger>(deferer(), child_value);
        const std::lock_guard<std::mutex> lock(children_mutex_);
        // Another thread may have opened the same channel meanwhile; the first one stays.
        return *children_.emplace(name, std::move(made)).first->second;
    } catch (const std::exception& error) {
        // Whatever the script language raises stays here: the caller is library code, perhaps
        // on a worker thread, that only wanted somewhere to log.
        log(zel::log_level::warning, std::string(), get_child_failed + std::string(error.what()));
        return *this;
    }
}

void any_logger::do_log(int level, const std::string& tag, const std::string& text) {
    try {
        any_logger* target = this;
        for (const std::string& component : channel_components(tag)) {
            target = &target->child(component);
        }
        target->call(log_member.name, Any(std::vector<Any>{Any(std::int32_t{level}), Any(text)}),
                     Any());
    } catch (const std::exception&) {
        // Logging never fails the work it reports on.
    }
}

template <class Interface>
BasicAnyProgress<Interface>::BasicAnyProgress(const CallBackKind& kind, ExceptionDeferer* deferer,
                                              const Any& value)
    : CallBackInterface(kind, deferer, value) {}

template <class Interface>
BasicAnyProgress<Interface>::~BasicAnyProgress() = default;

template <class Interface>
bool BasicAnyProgress<Interface>::should_continue() const {
    return call_bool(should_continue_member.name, Any(), false);
}

template <class Interface>
void BasicAnyProgress<Interface>::set_percentage(double percent) {
    call(set_percentage_member.name, Any(percent), Any());
}

template <class Interface>
void BasicAnyProgress<Interface>::enable_progress(bool on) {
    call(enable_progress_member.name, Any(on), Any());
}

template <class Interface>
void BasicAnyProgress<Interface>::do_log(int level, const std::string&, const std::string& text) {
    std::string message;
    if (level > zel::log_level::warning) {
        message = error_prefix;
    } else if (level > zel::log_level::info) {
        message = warning_prefix;
    }
    message += text;
    call(add_message_member.name, Any(message), Any());
}

template class BasicAnyProgress<zel::progress>;
template class BasicAnyProgress<zel::bin_progress>;

AnyProgress::AnyProgress(ExceptionDeferer* deferer, const Any& value)
    : BasicAnyProgress<zel::progress>(progress_callback, deferer, value) {}

AnyProgress::~AnyProgress() = default;

AnyBinProgress::AnyBinProgress(ExceptionDeferer* deferer, const Any& value)
    : BasicAnyProgress<zel::bin_progress>(bin_progress_callback, deferer, value) {}

AnyBinProgress::~AnyBinProgress() = default;

void AnyBinProgress::set_bin_percentage(double percent) {
    call(set_bin_percentage_member.name, Any(percent), Any());
}

void AnyBinProgress::enable_bin_progress(bool on) {
    call(enable_bin_progress_member.name, Any(on), Any());
}

AnyBinFromNonBinProgress::AnyBinFromNonBinProgress(ExceptionDeferer* deferer, const Any& value)
    : BasicAnyProgress<zel::bin_progress>(progress_callback, deferer, value) {}

AnyBinFromNonBinProgress::~AnyBinFromNonBinProgress() = default;

void AnyBinFromNonBinProgress::set_bin_percentage(double) {}

void AnyBinFromNonBinProgress::enable_bin_progress(bool) {}

Writer::~Writer() = default;

Reader::~Reader() = default;

AnyWriterCallBack::AnyWriterCallBack(ExceptionDeferer* deferer, const Any& value)
    : CallBackInterface(writer_callback, deferer, value) {}

AnyWriterCallBack::~AnyWriterCallBack() = default;

void AnyWriterCallBack::write(const std::string& text) {
    call(write_member.name, Any(text), Any());
}

AnyReaderCallBack::AnyReaderCallBack(ExceptionDeferer* deferer, const Any& value)
    : CallBackInterface(reader_callback, deferer, value) {}

AnyReaderCallBack::~AnyReaderCallBack() = default;

std::string AnyReaderCallBack::read(std::int32_t size) {
    return call_text(read_member.name, Any(size), std::string());
}

WriterToLoggerAdaptor::WriterToLoggerAdaptor(boost::shared_ptr<Writer> writer)
    : writer_(std::move(writer)) {}

WriterToLoggerAdaptor::~WriterToLoggerAdaptor() = default;

void WriterToLoggerAdaptor::do_log(int, const std::string&, const std::string& text) {
    try {
        writer_->write(text + "\n");
    } catch (const std::exception&) {
        // Logging never fails the work it reports on.
    }
}

boost::shared_ptr<zel::logger> MakeLogger(ExceptionDeferer* deferer, const Any& value) {
    if (value.empty()) {
        return boost::make_shared<zel::null_progress>();
    }
    try {
        return boost::make_shared<any_logger>(deferer, value);
    } catch (const Error&) {
        const std::exception_ptr logger_failure = std::current_exception();
        try {
            return boost::make_shared<WriterToLoggerAdaptor>(MakeWriter(deferer, value));
        } catch (const Error&) {
            std::rethrow_exception(logger_failure);
        }
    }
}

boost::shared_ptr<zel::progress> MakeProgress(ExceptionDeferer* deferer, const Any& value) {
    if (value.kind() != kind_object) {
        return boost::make_shared<zel::null_progress>();
    }
    return boost::make_shared<AnyProgress>(deferer, value);
}

boost::shared_ptr<zel::bin_progress> MakeBinProgress(ExceptionDeferer* deferer, const Any& value) {
    if (value.kind() != kind_object) {
        return boost::make_shared<zel::null_bin_progress>();
    }
    return boost::make_shared<AnyBinProgress>(deferer, value);
}

boost::shared_ptr<zel::bin_progress> MakeBinProgressFromProgress(ExceptionDeferer* deferer,
                                                                 const Any& value) {
    if (value.kind() != kind_object) {
        return boost::make_shared<zel::null_bin_progress>();
    }
    return boost::make_shared<AnyBinFromNonBinProgress>(deferer, value);
}

boost::shared_ptr<Writer> MakeWriter(ExceptionDeferer* deferer, const Any& value) {
    return boost::make_shared<AnyWriterCallBack>(deferer, value);
}

boost::shared_ptr<Reader> MakeReader(ExceptionDeferer* deferer, const Any& value) {
    return boost::make_shared<AnyReaderCallBack>(deferer, value);
}

} // namespace Scripting

namespace zel {

null_bin_progress::~null_bin_progress() = default;

void null_bin_progress::set_bin_percentage(double) {}

void null_bin_progress::enable_bin_progress(bool) {}

} // namespace zel
