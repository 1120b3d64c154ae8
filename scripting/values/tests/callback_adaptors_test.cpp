/*
 * Runs the callback factories (MakeProgress, MakeBinProgress, MakeWriter, MakeReader, MakeLogger)
 * against a small in-memory script language and checks what reaches the script and what happens
 * when it fails. A ScriptObject holds a table of functions, script_object wraps it in an Any tied
 * to the shared `model`, and a factory turns that value into a zel interface. Calls on the
 * interface come back through ModelSupport::call_method, which records them and then runs the
 * function. Errors thrown by members go to the ExceptionDeferer given to the factory, and a parked
 * error silences the adaptors that share it. Deferers and logger models are declared before the
 * adaptors using them, so they are destroyed after them.
 */
#include "scripting/values/callback_adaptors.h"

#include "scripting/values/lang_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Scripting;

// The model's guard is held by this many holders; a released object records what it saw.
std::atomic<int> guards_held{0};

// An object of a small script language: its members are functions, and every member query and
// call is recorded (calls from any thread).
struct ScriptObject {
    using Member = std::function<Any(const Any& arguments)>;

    // The flag is borrowed, not owned: the destructor writes through it, so it must outlive the
    // object. Null means that nobody wants to know how the object was released.
    explicit ScriptObject(std::map<std::string, Member> table, bool* released_under_guard = nullptr)
        : members(std::move(table)), released_flag(released_under_guard) {}
    // The flag is written here and nowhere else in the object. A flag that starts as false
    // therefore stays false both when the object was never destroyed and when it was destroyed
    // with no guard held.
    ~ScriptObject() {
        if (released_flag != nullptr) {
            *released_flag = guards_held.load() > 0;
        }
    }

    // Returns a copy taken under the lock, so a test can compare the list while other threads
    // might still be adding to it.
    std::vector<std::string> recorded_calls() {
        const std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<std::string> recorded_queries() {
        const std::lock_guard<std::mutex> lock(mutex);
        return queries;
    }

    // call_method looks members up without taking the mutex, so entries may be replaced only while
    // no adaptor is calling the object. The tests do so before they create the adaptor.
    std::map<std::string, Member> members;
    bool* released_flag;
    // Guards `calls` and `queries`, which adaptors may extend from worker threads.
    std::mutex mutex;
    std::vector<std::string> calls;   // "name(argument text)"
    std::vector<std::string> queries; // "name signature"
};

// The language side of the model, through which the library reaches a ScriptObject. Only member
// queries, member calls and the thread guard do real work; calling the value itself or touching
// its attributes throws an Error, so a use the tests don't expect gives no quiet result.
class ModelSupport : public CheckedLangSupport<kind_id(kind_object), no_kind, no_kind, no_kind,
                                               no_kind, no_kind, no_kind, no_kind> {
public:
    // The payload must be a ScriptObject. That holds because script_object is the one place here
    // that builds values with this support object.
    static ScriptObject& object(const Any& value) { return value.payload_as<ScriptObject>(); }

    // The query is recorded before the answer is known, so a test can see at which absent member a
    // factory gave up. Only the name decides the answer; the signature is recorded but not
    // compared with anything.
    bool has_method(const Any& value, const std::string& name,
                    const std::string& signature) const override {
        ScriptObject& o = object(value);
        const std::lock_guard<std::mutex> lock(o.mutex);
        o.queries.push_back(name + " " + signature);
        return o.members.count(name) != 0;
    }
    Any call(const Any& value, const Any&) const override {
        throw Error("not callable", value.name());
    }
    Any call_method(const Any& value, const std::string& method,
                    const Any& arguments) const override {
        ScriptObject& o = object(value);
        {
            // The lock covers just the recording and is released before the member runs. The mutex
            // is not recursive, so a member that reached the same object again would otherwise
            // deadlock, and slow members would block other threads. Recording first also means
            // that a call whose member throws still shows up in the list.
            const std::lock_guard<std::mutex> lock(o.mutex);
            // The argument text depends on the number of arguments: none gives
            // "should_continue()", one gives "set_percentage(42.5)", and two print as a group, as
            // in "log((40, one))".
            o.calls.push_back(method + "(" + to_text(arguments) + ")");
        }
        const auto found = o.members.find(method);
        if (found == o.members.end()) {
            throw Error("object has no attribute '" + method + "'");
        }
        return found->second(arguments);
    }
    Any get_attribute(const Any& value, const std::string&) const override {
        throw Error("no attributes", value.name());
    }
    void set_attribute(const Any& value, const std::string&, const Any&) const override {
        throw Error("no attributes", value.name());
    }
    // The guard's pointer carries nothing; what matters is the deleter, which lowers the count
    // when the guard is let go. While a guard lives, guards_held is above zero, and that is what
    // ~ScriptObject looks at.
    ThreadGuard thread_guard() const override {
        ++guards_held;
        return ThreadGuard(static_cast<void*>(nullptr), [](void*) { --guards_held; });
    }
};

// Values are built with the address of this object, so it has static lifetime and outlasts the
// values the tests create.
const ModelSupport model;

// Type word for the model's values: kind_object moved to the kind bits and tagged with a language.
// The conversion to std::uint32_t comes before the shift so that the shift is done on 32 unsigned
// bits.
constexpr std::uint32_t object_word =
    type_in_language(std::uint32_t{kind_object} << type_bits::kind_shift, language_ruby);

// The value shares ownership of the object, so a test that keeps its own pointer can read the
// records afterwards. `name` reappears in errors: a value named "progress" gives "<during call to
// progress.should_continue>".
Any script_object(std::shared_ptr<ScriptObject> object, const std::string& name) {
    return Any(&model, object_word, std::move(object), name);
}

// Stands for members without a result: it ignores its arguments and answers the empty value.
const ScriptObject::Member nothing = [](const Any&) { return Any(); };

// The value is copied into the lambda, so the member gives the same answer on each call, whatever
// the arguments.
ScriptObject::Member answer(const Any& value) {
    return [value](const Any&) { return value; };
}

// Fails with one of the library's own errors, in contrast to raise_own. The explicit return type
// is needed because a lambda that only throws would be deduced to return void and would not
// convert to Member.
ScriptObject::Member raise(const std::string& message) {
    return [message](const Any&) -> Any { throw CallBackError(message); };
}

// The script language's own exception type, which is none of the library's errors.
struct LanguageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fails with an exception the library has no class for, which shows how foreign exceptions are
// wrapped, parked and raised again.
ScriptObject::Member raise_own(const std::string& message) {
    return [message](const Any&) -> Any { throw LanguageError(message); };
}

// Gives an object exactly the named members, each doing nothing. Leaving a name out is how the
// tests build an incomplete callback.
std::map<std::string, ScriptObject::Member> members_named(const std::vector<std::string>& names) {
    std::map<std::string, ScriptObject::Member> table;
    for (const std::string& name : names) {
        table[name] = nothing;
    }
    return table;
}

const std::vector<std::string> progress_members{"should_continue", "set_percentage", "add_message",
                                                "enable_progress"};
// Holds the four progress members and two more, so an object built from it satisfies both the
// plain and the binary progress factory.
const std::vector<std::string> bin_progress_members{"should_continue",    "set_percentage",
                                                    "add_message",        "enable_progress",
                                                    "set_bin_percentage", "enable_bin_progress"};

// The spacing belongs to the expected text, since messages are compared whole: one space before
// the first member, four before the later ones. There is no newline at the end because
// missing_members_message adds it, and the binary case appends two more lines first.
const char* const progress_table = " boolean should_continue()\n"
                                   "    void set_percentage(float percentage)\n"
                                   "    void add_message(string message)\n"
                                   "    void enable_progress(boolean enable)";

// `kind` must be spelled as the factory spells it, for example "Progress" with a capital but
// "logger" without one.
std::string missing_members_message(const std::string& kind, const std::string& table) {
    return "A " + kind + " callback needs to be an object with the following members : \n" + table +
           "\n";
}

using Factory = std::function<void(ExceptionDeferer*, const Any&)>;

// One incomplete object and the failure it must cause. `make` returns nothing because the
// factories return different pointer types and no adaptor is expected to come out; `present` lists
// the members the object does have.
struct MemberCheckCase {
    const char* what;
    Factory make;
    std::vector<std::string> present;
    std::string message;
    // The member queries made, in order, each with its JNI signature.
    std::vector<std::string> queries;
};

// The error lists every member of the interface, yet the check itself stops at the first absent
// one. A binary progress with only the four progress members finds those, fails on the fifth
// query, set_bin_percentage, and never asks for enable_bin_progress. The logger factory is the
// exception: after "log" is absent it still asks for "write", because a writer can serve as a
// logger.
TEST(CallBackConstruction, MissingMemberNamesTheKindAndEveryMember) {
    const std::vector<MemberCheckCase> cases{
        {"progress without enable_progress",
         [](ExceptionDeferer* d, const Any& v) { MakeProgress(d, v); },
         {"should_continue", "set_percentage", "add_message"},
         missing_members_message("Progress", progress_table),
         {"should_continue ()Z", "set_percentage (F)V", "add_message (Ljava/lang/String;)V",
          "enable_progress (Z)V"}},
        {"progress with nothing stops at the first member",
         [](ExceptionDeferer* d, const Any& v) { MakeProgress(d, v); },
         {},
         missing_members_message("Progress", progress_table),
         {"should_continue ()Z"}},
        {"binary progress with only the progress members",
         [](ExceptionDeferer* d, const Any& v) { MakeBinProgress(d, v); },
         progress_members,
         missing_members_message("BinaryProgress",
                                 std::string(progress_table) +
                                     "\n    void set_bin_percentage(float percentage)"
                                     "\n    void enable_bin_progress(boolean enable)"),
         {"should_continue ()Z", "set_percentage (F)V", "add_message (Ljava/lang/String;)V",
          "enable_progress (Z)V", "set_bin_percentage (F)V"}},
        {"binary progress from a progress lacking add_message",
         [](ExceptionDeferer* d, const Any& v) { MakeBinProgressFromProgress(d, v); },
         {"should_continue", "set_percentage", "enable_progress", "set_bin_percentage",
          "enable_bin_progress"},
         missing_members_message("Progress", progress_table),
         {"should_continue ()Z", "set_percentage (F)V", "add_message (Ljava/lang/String;)V"}},
        {"writer",
         [](ExceptionDeferer* d, const Any& v) { MakeWriter(d, v); },
         {"read"},
         missing_members_message("Writer", "    void write(string data)"),
         {"write (Ljava/lang/String;)V"}},
        {"reader",
         [](ExceptionDeferer* d, const Any& v) { MakeReader(d, v); },
         {"write"},
         missing_members_message("Reader", "  string read(integer size)"),
         {"read (I)Ljava/lang/String;"}},
        {"logger with neither log nor write reports the logger members",
         [](ExceptionDeferer* d, const Any& v) { MakeLogger(d, v); },
         {"read"},
         missing_members_message("logger", "    void log(int level, string message)"),
         {"log (ILjava/lang/String;)V", "write (Ljava/lang/String;)V"}},
    };
    for (const MemberCheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        DeferredError deferer;
        auto object = std::make_shared<ScriptObject>(members_named(c.present));
        try {
            // The value's name, "callback", is what the error must report as its argument name
            // below.
            c.make(&deferer, script_object(object, "callback"));
            ADD_FAILURE() << "no failure";
        } catch (const InvalidArgError& error) {
            EXPECT_EQ(error.ScriptClassName(), "InvalidArgError");
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.argument_name(), "callback");
        }
        EXPECT_EQ(object->recorded_queries(), c.queries);
        // Checking an object must have no effect on the script: members are looked up, but none is
        // called.
        EXPECT_TRUE(object->recorded_calls().empty());
    }
}

// Unlike the progress factories, these two reject the empty value as well, so there is no silent
// writer or reader.
TEST(CallBackConstruction, WriterAndReaderNeedAnObjectWhateverTheValue) {
    DeferredError deferer;
    for (const Any& value : {Any(), Any(7), Any("text")}) {
        EXPECT_THROW(MakeWriter(&deferer, value), InvalidArgError);
        EXPECT_THROW(MakeReader(&deferer, value), InvalidArgError);
    }
}

TEST(NullProgress, ValuesThatAreNotObjectsGiveReportersThatIgnoreEverything) {
    DeferredError deferer;
    // Covers the empty value, a number, a text and a list. The progress factories take each of
    // them to mean that nobody is listening, instead of raising an error.
    for (const Any& value : {Any(), Any(3), Any("progress"), Any(std::vector<Any>{Any(1)})}) {
        SCOPED_TRACE(to_text(value));
        const boost::shared_ptr<zel::progress> progress = MakeProgress(&deferer, value);
        const boost::shared_ptr<zel::bin_progress> bin = MakeBinProgress(&deferer, value);
        const boost::shared_ptr<zel::bin_progress> from =
            MakeBinProgressFromProgress(&deferer, value);
        // The casts give the list a single element type, so the part shared by all three reporters
        // is tested by one loop body.
        for (zel::progress* p : {progress.get(), static_cast<zel::progress*>(bin.get()),
                                 static_cast<zel::progress*>(from.get())}) {
            p->error("dropped");
            p->set_percentage(50);
            p->enable_progress(true);
            // A silent reporter must answer true, since false would tell the work to stop. Its
            // level stays 20 and each channel is the reporter itself.
            EXPECT_TRUE(p->should_continue());
            EXPECT_EQ(p->level(), 20);
            EXPECT_EQ(&p->channel("a.b"), p);
        }
        bin->set_bin_percentage(10);
        bin->enable_bin_progress(false);
    }
    // Dropped reports are not failures, so nothing may be parked for the caller to raise later.
    EXPECT_FALSE(deferer.HasDeferredException());
}

// A progress object whose members all answer; should_continue answers `keep_going`.
std::shared_ptr<ScriptObject> progress_object(const std::vector<std::string>& names,
                                              Any keep_going) {
    auto members = members_named(names);
    // members_named would leave should_continue answering the empty value, so the entry is
    // replaced by one with a definite answer. The assignment also adds the member if `names` lacks
    // it.
    members["should_continue"] = answer(std::move(keep_going));
    return std::make_shared<ScriptObject>(members);
}

// Three adaptors are made in turn over one object, so their calls end up in a single list whose
// order is checked too.
TEST(AnyProgress, ForwardsEachReportToItsMember) {
    DeferredError deferer;
    const auto object = progress_object(bin_progress_members, Any(true));
    const Any value = script_object(object, "progress");
    {
        const auto progress = MakeProgress(&deferer, value);
        EXPECT_TRUE(progress->should_continue());
        progress->set_percentage(42.5);
        progress->enable_progress(false);
        // Level and channel are answered by the adaptor itself; neither adds an entry to the
        // recorded calls.
        EXPECT_EQ(progress->level(), 20);
        EXPECT_EQ(&progress->channel("x"), progress.get());
    }
    {
        const auto bin = MakeBinProgress(&deferer, value);
        bin->set_bin_percentage(12.25);
        bin->enable_bin_progress(true);
    }
    {
        // A plain progress standing in for a binary one drops the binary reports.
        const auto from = MakeBinProgressFromProgress(&deferer, value);
        from->set_bin_percentage(99);
        from->enable_bin_progress(true);
        from->set_percentage(1);
    }
    // The third adaptor contributes only "set_percentage(1)": its 99 and its
    // enable_bin_progress(true) leave no trace.
    const std::vector<std::string> expected{
        "should_continue()",         "set_percentage(42.5)",      "enable_progress(false)",
        "set_bin_percentage(12.25)", "enable_bin_progress(true)", "set_percentage(1)"};
    EXPECT_EQ(object->recorded_calls(), expected);
    EXPECT_FALSE(deferer.HasDeferredException());
}

// The level is turned into a text prefix, with the borders just above 20 and 30: level 20 passes
// unmarked, 21 to 30 become "Warning: ", 31 and up "Error: ". Level 10 lies below the adaptor's
// level of 20 and makes no call. The channel name does not appear in the text.
TEST(AnyProgress, MessagesAreMarkedByLevel) {
    const struct {
        int level;
        std::string call; // empty: no call
    } cases[] = {
        {10, ""},
        {20, "add_message(text)"},
        {21, "add_message(Warning: text)"},
        {25, "add_message(Warning: text)"},
        {30, "add_message(Warning: text)"},
        {31, "add_message(Error: text)"},
        {35, "add_message(Error: text)"},
        {40, "add_message(Error: text)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        DeferredError deferer;
        const auto object = progress_object(progress_members, Any(true));
        const auto progress = MakeProgress(&deferer, script_object(object, "progress"));
        progress->log(c.level, "channel", "text");
        const std::vector<std::string> expected =
            c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call};
        EXPECT_EQ(object->recorded_calls(), expected);
    }
}

// The query can fail in two ways, told apart by the argument name: the member throws ("<during
// call to ...>"), or it answers something that is no bool ("<return value from call to ...>").
// Either way the error is parked and the caller is told to stop, so no exception passes through
// the library code that asked.
TEST(AnyProgress, AFailedKeepGoingQueryStopsTheWorkAndEveryLaterCallback) {
    const struct {
        const char* what;
        ScriptObject::Member should_continue;
        const char* error_class;
        const char* argument_name;
    } cases[] = {
        {"the member raises", raise("cancelled by the script"), "CallBackError",
         "<during call to progress.should_continue>"},
        {"the answer is no bool", answer(Any("perhaps")), "InvalidConversion",
         "<return value from call to progress.should_continue>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeferredError deferer;
        auto members = members_named(bin_progress_members);
        members["should_continue"] = c.should_continue;
        const auto object = std::make_shared<ScriptObject>(members);
        const auto progress = MakeBinProgress(&deferer, script_object(object, "progress"));
        // A report made before the failure still arrives, which shows that the silence below comes
        // from the parked error.
        progress->set_percentage(10);

        EXPECT_FALSE(progress->should_continue());
        // The checks below rest on a parked error, so the test ends here if there is none.
        ASSERT_TRUE(deferer.HasDeferredException());
        // Nothing reaches the script any more, and the work keeps being told to stop.
        EXPECT_FALSE(progress->should_continue());
        progress->set_percentage(20);
        progress->enable_progress(false);
        progress->set_bin_percentage(30);
        progress->enable_bin_progress(false);
        progress->error("after the failure");
        // should_continue was asked twice but is recorded once: the second answer comes from the
        // parked error, without a call to the script.
        EXPECT_EQ(object->recorded_calls(),
                  (std::vector<std::string>{"set_percentage(10)", "should_continue()"}));

        try {
            deferer.ThrowDeferredException();
            ADD_FAILURE() << "nothing parked";
        } catch (const Error& error) {
            EXPECT_EQ(error.ScriptClassName(), c.error_class);
            EXPECT_EQ(error.argument_name(), c.argument_name);
        }
    }
}

// Keeps every error handed to it.
struct KeptErrors : ExceptionDeferer {
    // The error is passed by reference and may be gone once this returns, so a clone is kept. The
    // clone must also carry the foreign exception, since the test calls Rethrow on it later.
    void DeferException(const Error& error) override { kept.push_back(error.Clone()); }
    // Turns true with the first kept error, which is the sign adaptors look for before they call
    // the script.
    bool HasDeferredException() const override { return !kept.empty(); }
    std::vector<boost::shared_ptr<Error>> kept;
};

// A foreign exception is parked as a CallBackError with its message and the failing member, for
// example "<during call to callback.read>". Rethrow must still throw the original LanguageError,
// so the script's own handlers can catch it by type.
TEST(CallBackFailure, AnExceptionOfTheScriptLanguageIsParkedAndRaisedAsItself) {
    const ScriptObject::Member fail = raise_own("own error");
    const struct {
        const char* what;
        std::function<void(ExceptionDeferer*, const Any&)> run;
        const char* member;
    } cases[] = {
        {"should_continue",
         [](ExceptionDeferer* d, const Any& v) {
             // With its query failing, the progress reports "stop"; in the same way a failing read
             // below gives an empty text.
             EXPECT_FALSE(MakeProgress(d, v)->should_continue());
         },
         "should_continue"},
        {"log", [](ExceptionDeferer* d, const Any& v) { MakeLogger(d, v)->error("x"); }, "log"},
        {"read",
         [](ExceptionDeferer* d, const Any& v) { EXPECT_EQ(MakeReader(d, v)->read(1), ""); },
         "read"},
        {"write", [](ExceptionDeferer* d, const Any& v) { MakeWriter(d, v)->write("x"); }, "write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeptErrors deferer;
        // The object has the members each of the four factories asks for, so construction succeeds
        // and the failure happens in the call. "log" must be there, or MakeLogger would fall back
        // to "write". The entry under test is replaced last, after the harmless ones.
        auto members = members_named(progress_members);
        members["write"] = nothing;
        members["read"] = nothing;
        members["log"] = nothing;
        members[c.member] = fail;
        c.run(&deferer, script_object(std::make_shared<ScriptObject>(members), "callback"));
        ASSERT_EQ(deferer.kept.size(), 1u);
        const Error& parked = *deferer.kept[0];
        EXPECT_EQ(parked.ScriptClassName(), "CallBackError");
        EXPECT_EQ(parked.message(), "own error");
        EXPECT_EQ(parked.argument_name(),
                  std::string("<during call to callback.") + c.member + ">");
        EXPECT_THROW(parked.Rethrow(), LanguageError);
    }
}

// The state that silences an adaptor lives in the deferer, not in the adaptor. Here the error is
// parked before the adaptor even exists, and still no call reaches the script.
TEST(AnyProgress, AnErrorParkedByAnotherAdaptorOfTheOperationSilencesThisOne) {
    DeferredError deferer;
    deferer.DeferException(TargetError("the operation already failed"));
    const auto object = progress_object(progress_members, Any(true));
    const auto progress = MakeProgress(&deferer, script_object(object, "progress"));
    EXPECT_FALSE(progress->should_continue());
    progress->info("dropped");
    EXPECT_TRUE(object->recorded_calls().empty());
}

// A script logger in the manner of Python's logging.Logger: getChild answers the same child for a
// name every time, getEffectiveLevel answers `level`, and log records into `messages`.
struct LoggerModel {
    // The members capture `this`, and the ScriptObject holding them is shared with the values
    // given out, so the model must outlive every adaptor made from it. Its mutex and atomic make
    // the model impossible to copy or move, which keeps the captured pointer valid.
    explicit LoggerModel(std::string logger_name, int initial_level = 0)
        : name(std::move(logger_name)), level(initial_level) {
        object = std::make_shared<ScriptObject>(std::map<std::string, ScriptObject::Member>{
            {"log",
             [this](const Any& arguments) {
                 const std::lock_guard<std::mutex> lock(mutex);
                 // Stored as level and text, for example "30 second". `log` receives two
                 // arguments, hence the access by element.
                 messages.push_back(std::to_string(arguments.get_element(0).ToInteger()) + " " +
                                    arguments.get_element(1).to_string());
                 return Any();
             }},
            {"getEffectiveLevel", [this](const Any&) { return Any(std::int32_t{level}); }},
            {"getChild",
             [this](const Any& arguments) {
                 // A single argument arrives as the value itself, not as a group of one, so it is
                 // read without get_element.
                 const std::string suffix = arguments.to_string();
                 const std::lock_guard<std::mutex> lock(mutex);
                 // The lookup inserts a null pointer for a new name, and null marks the first
                 // request. Later requests find the child and return the same one.
                 auto& child = children[suffix];
                 if (!child) {
                     // The child takes over the parent's level as it is now; later changes to the
                     // parent don't reach it.
                     child = std::make_unique<LoggerModel>(name + "." + suffix, level.load());
                 }
                 return child->value();
             }},
        });
    }

    Any value() const { return script_object(object, name); }
    // Throws std::out_of_range if getChild was never called for this name. It reads `children`
    // without the lock, so worker threads must be finished first.
    LoggerModel& child(const std::string& suffix) { return *children.at(suffix); }

    std::string name;
    // Atomic because a test may change the level while getEffectiveLevel can be called from
    // another thread.
    std::atomic<int> level;
    std::shared_ptr<ScriptObject> object;
    // Guards `messages` and `children` of this logger; each child has a mutex of its own.
    std::mutex mutex;
    std::vector<std::string> messages;
    // Held by pointer because LoggerModel is still an incomplete type at this point.
    std::map<std::string, std::unique_ptr<LoggerModel>> children;
};

// The level is read once, during construction. If that fails for whatever reason, the logger keeps
// level 0 and nothing is parked, because a script logger without a usable level can still log.
TEST(AnyLogger, ReadsItsLevelFromTheScriptAndFiltersByIt) {
    const struct {
        const char* what;
        ScriptObject::Member get_effective_level;
        int level;
    } cases[] = {
        {"a 32-bit integer", answer(Any(std::int32_t{30})), 30},
        {"another integer", answer(Any(std::int64_t{40})), 40},
        {"a float", answer(Any(10.0)), 10},
        {"a failing member keeps level 0", raise("no level"), 0},
        {"an exception of the language keeps level 0", raise_own("no level"), 0},
        {"an answer that is no number keeps level 0", answer(Any("high")), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeferredError deferer;
        LoggerModel model_logger("root");
        // Has to happen before MakeLogger, which asks for the level while it builds the adaptor.
        model_logger.object->members["getEffectiveLevel"] = c.get_effective_level;
        const auto logger = MakeLogger(&deferer, model_logger.value());
        EXPECT_EQ(logger->level(), c.level);
        // Index 0 is the query for "log"; the level member is looked up right after it.
        EXPECT_EQ(model_logger.object->recorded_queries().at(1), "getEffectiveLevel ()I");
        // Messages at the level itself pass and those one below are dropped: with level 30, 29 is
        // filtered out and 30 is stored as "30 at". At level 0 the dropped message has level -1.
        logger->log(c.level - 1, "", "below");
        logger->log(c.level, "", "at");
        EXPECT_EQ(model_logger.messages, std::vector<std::string>{std::to_string(c.level) + " at"});
        EXPECT_FALSE(deferer.HasDeferredException());
    }
}

// The level is cached, so changes in the script go unnoticed until flush, which also refreshes the
// channels opened so far. The child starts at 30 like its parent, then reads its own 40 while the
// parent reads 10.
TEST(AnyLogger, FlushReadsTheLevelAgainHereAndInEveryChild) {
    DeferredError deferer;
    LoggerModel root("root", 30);
    const auto logger = MakeLogger(&deferer, root.value());
    zel::logger& child = logger->channel("a");
    EXPECT_EQ(child.level(), 30);
    root.level = 10;
    root.child("a").level = 40;
    EXPECT_EQ(logger->level(), 30);
    logger->flush();
    EXPECT_EQ(logger->level(), 10);
    EXPECT_EQ(child.level(), 40);
}

// The channel name is split at each dot, and each part selects a child of the logger before it.
// Empty parts count: "a." leads to the child "" of "a", while the wholly empty name stays at the
// root.
TEST(AnyLogger, ChannelComponentsSelectChildLoggers) {
    const struct {
        std::string channel;
        // The logger the message reaches, as the path of getChild names from the root.
        std::vector<std::string> path;
    } cases[] = {
        {"", {}},          {"a", {"a"}},      {"a.b", {"a", "b"}},
        {"a.", {"a", ""}}, {".b", {"", "b"}}, {"a.b.c", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        DeferredError deferer;
        LoggerModel root("root", 20);
        const auto logger = MakeLogger(&deferer, root.value());
        logger->log(20, c.channel, "first");
        // The second message reuses the channel opened by the first, so the getChild count checked
        // below must remain one per logger.
        logger->log(30, c.channel, "second");

        // Follows the expected path from the root. Each logger passed on the way must have been
        // asked for exactly the next name and must hold no message; only the last one has both.
        LoggerModel* reached = &root;
        for (const std::string& name : c.path) {
            // One getChild per component, made only for the first message.
            std::vector<std::string> get_child_calls;
            for (const std::string& call : reached->object->recorded_calls()) {
                // True when the call starts with "getChild"; it leaves out getEffectiveLevel and
                // log.
                if (call.rfind("getChild", 0) == 0) {
                    get_child_calls.push_back(call);
                }
            }
            EXPECT_EQ(get_child_calls, std::vector<std::string>{"getChild(" + name + ")"});
            EXPECT_TRUE(reached->messages.empty());
            reached = &reached->child(name);
        }
        EXPECT_EQ(reached->messages, (std::vector<std::string>{"20 first", "30 second"}));
    }
}

// A child that can't be had is no reason to lose the message: it goes to the parent, and nothing
// is parked. The warning has level 30 and passes the parent's own filter, so a parent at 30 shows
// it while one at 40 shows only the message.
TEST(AnyLogger, AFailedChildLookupWarnsOnTheParentAndLogsThere) {
    const struct {
        int parent_level;
        std::vector<std::string> messages;
    } cases[] = {
        {30,
         {"30 Failed to call getChild on logging object: no children here in parameter "
          "'<during call to root.getChild>'",
          "40 message"}},
        {40, {"40 message"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent_level);
        DeferredError deferer;
        LoggerModel root("root", c.parent_level);
        root.object->members["getChild"] = raise("no children here");
        const auto logger = MakeLogger(&deferer, root.value());
        logger->log(40, "a", "message");
        EXPECT_EQ(root.messages, c.messages);
        EXPECT_FALSE(deferer.HasDeferredException());
    }
}

TEST(AnyLogger, AChildLookupFailingWithAnyStandardExceptionWarnsOnTheParent) {
    // The script language may raise exceptions of any standard class; none may reach the
    // library code (or the worker) that opened the channel.
    const struct {
        const char* what;
        ScriptObject::Member fail;
    } cases[] = {
        {"logic_error", [](const Any&) -> Any { throw std::out_of_range("no child slot"); }},
        {"bad_alloc", [](const Any&) -> Any { throw std::bad_alloc(); }},
        {"runtime_error", [](const Any&) -> Any { throw LanguageError("no child slot"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeferredError deferer;
        LoggerModel root("root", 30);
        root.object->members["getChild"] = c.fail;
        const auto logger = MakeLogger(&deferer, root.value());
        zel::logger* reached = nullptr;
        // The channel is opened on a worker because an exception leaving a thread function ends
        // the process. The catch turns such an escape into a null `reached`, which the comparison
        // below reports as an ordinary test failure.
        std::thread worker([&] {
            try {
                reached = &logger->channel("x");
            } catch (...) {
                reached = nullptr;
            }
        });
        worker.join();
        EXPECT_EQ(reached, logger.get());
        // The expected text is taken from the exception itself, since what() of std::bad_alloc
        // differs between standard libraries.
        std::string what;
        try {
            c.fail(Any());
        } catch (const std::exception& error) {
            what = error.what();
        }
        EXPECT_EQ(root.messages, std::vector<std::string>{
                                     "30 Failed to call getChild on logging object: " + what});
        EXPECT_FALSE(deferer.HasDeferredException());
    }
}

// Here getChild succeeds but its answer has neither "log" nor "write", so it can't become a
// logger. That counts as a failed lookup: the parent is returned and the factory's message ends up
// in the warning.
TEST(AnyLogger, AChildWithoutLogWarnsOnTheParent) {
    DeferredError deferer;
    LoggerModel root("root", 20);
    const auto no_log = std::make_shared<ScriptObject>(members_named({}));
    root.object->members["getChild"] = answer(script_object(no_log, "other"));
    const auto logger = MakeLogger(&deferer, root.value());
    EXPECT_EQ(&logger->channel("x"), logger.get());
    ASSERT_EQ(root.messages.size(), 1u);
    // Only the start of the warning is compared; rfind with position 0 gives 0 exactly when the
    // text begins with this prefix.
    EXPECT_EQ(root.messages[0].rfind("30 Failed to call getChild on logging object: A logger "
                                     "callback needs to be an object",
                                     0),
              0u);
}

// In contrast to a failed child lookup, a failing log member is parked and raised later. "two"
// never reaches the script, because "one" has already parked its error.
TEST(AnyLogger, AFailingLogIsParkedAndLaterMessagesAreDropped) {
    DeferredError deferer;
    LoggerModel root("root", 10);
    root.object->members["log"] = raise("handler broke");
    const auto logger = MakeLogger(&deferer, root.value());
    logger->error("one");
    logger->error("two");
    EXPECT_EQ(root.object->recorded_calls(),
              (std::vector<std::string>{"getEffectiveLevel()", "log((40, one))"}));
    try {
        deferer.ThrowDeferredException();
        ADD_FAILURE() << "nothing parked";
    } catch (const CallBackError& error) {
        EXPECT_EQ(error.message(), "handler broke");
        EXPECT_EQ(error.argument_name(), "<during call to root.log>");
    }
}

// Four threads open the same two-part channel at once. No message may be lost, so 4 times 50, or
// 200, must arrive at root.work.step, and a repeated lookup must return the same channel object.
TEST(AnyLogger, WorkerThreadsShareChannels) {
    DeferredError deferer;
    LoggerModel root("root", 20);
    const auto logger = MakeLogger(&deferer, root.value());
    constexpr int threads = 4;
    constexpr int messages = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&logger]() {
            for (int i = 0; i < messages; ++i) {
                logger->log(20, "work.step", "m");
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // The models are read without their locks, which is allowed because the workers have been
    // joined.
    EXPECT_EQ(root.child("work").child("step").messages.size(),
              static_cast<std::size_t>(threads * messages));
    EXPECT_EQ(&logger->channel("work"), &logger->channel("work"));
}

// An object with only "write" can serve as a logger at level 20: each message gets a newline, so
// "hello" arrives as "hello\n". The channel name is dropped, and "oops" sent to "a.b" is written
// like the rest.
TEST(MakeLogger, FallsBackToAWriterAndToNothingForTheEmptyValue) {
    DeferredError deferer;
    std::vector<std::string> written;
    const auto writer = std::make_shared<ScriptObject>(
        std::map<std::string, ScriptObject::Member>{{"write", [&written](const Any& text) {
                                                         written.push_back(text.to_string());
                                                         return Any();
                                                     }}});
    const auto logger = MakeLogger(&deferer, script_object(writer, "out"));
    logger->info("hello");
    logger->channel("a.b").error("oops");
    logger->log(10, "", "below the level");
    EXPECT_EQ(logger->level(), 20);
    EXPECT_EQ(written, (std::vector<std::string>{"hello\n", "oops\n"}));

    // The empty value gives a logger that discards messages, whereas MakeWriter throws for the
    // same value.
    const auto dropped = MakeLogger(&deferer, Any());
    dropped->error("nowhere");
    EXPECT_EQ(dropped->level(), 20);
    EXPECT_FALSE(deferer.HasDeferredException());
}

TEST(WriterAndReader, CarryTextAndParkFailures) {
    DeferredError deferer;
    // The first three reads succeed, the last of them with the empty value; the fourth finds no
    // answer left and throws.
    std::vector<Any> answers{Any("abc"), Any(42), Any()};
    std::size_t next = 0;
    const auto source = std::make_shared<ScriptObject>(
        std::map<std::string, ScriptObject::Member>{{"read", [&](const Any&) -> Any {
                                                         if (next == answers.size()) {
                                                             throw CallBackError("input closed");
                                                         }
                                                         return answers[next++];
                                                     }}});
    const auto reader = MakeReader(&deferer, script_object(source, "in"));
    EXPECT_EQ(reader->read(16), "abc");
    // A result that is not text gives its printed text.
    EXPECT_EQ(reader->read(16), "42");
    // The empty answer and a failed read both give "", so only the deferer tells them apart:
    // nothing is parked here, but something is after the next read.
    EXPECT_EQ(reader->read(16), "");
    EXPECT_FALSE(deferer.HasDeferredException());
    EXPECT_EQ(reader->read(8), "");
    EXPECT_TRUE(deferer.HasDeferredException());
    // This read doesn't reach the script; the recorded calls hold a single "read(8)".
    EXPECT_EQ(reader->read(8), "");
    EXPECT_EQ(source->recorded_calls(),
              (std::vector<std::string>{"read(16)", "read(16)", "read(16)", "read(8)"}));

    const auto sink = std::make_shared<ScriptObject>(members_named({"write"}));
    const auto writer = MakeWriter(&deferer, script_object(sink, "out"));
    writer->write("skipped once an error is parked");
    EXPECT_TRUE(sink->recorded_calls().empty());
    // Clearing the deferer is enough to bring the writer back, since the adaptor looks at the
    // deferer anew for each call.
    deferer.Clear();
    writer->write("line");
    EXPECT_EQ(sink->recorded_calls(), std::vector<std::string>{"write(line)"});
}

// Destroying a script object may need the language's lock, so the adaptor has to take the thread
// guard before it lets go of the value. The object's destructor notes whether a guard was held at
// that moment.
TEST(CallBackLifetime, TheLastAdaptorReleasesTheScriptObjectUnderItsThreadGuard) {
    using Make = std::function<boost::shared_ptr<void>(ExceptionDeferer*, const Any&)>;
    // boost::shared_ptr<void> stores the different adaptor types alike and still destroys each as
    // its real type.
    const std::vector<Make> factories{
        [](ExceptionDeferer* d, const Any& v) { return MakeProgress(d, v); },
        [](ExceptionDeferer* d, const Any& v) { return MakeBinProgress(d, v); },
        [](ExceptionDeferer* d, const Any& v) { return MakeWriter(d, v); },
        [](ExceptionDeferer* d, const Any& v) { return MakeReader(d, v); },
        [](ExceptionDeferer* d, const Any& v) { return MakeLogger(d, v); },
    };
    for (std::size_t i = 0; i < factories.size(); ++i) {
        SCOPED_TRACE(i);
        DeferredError deferer;
        bool released_under_guard = false;
        boost::shared_ptr<void> adaptor;
        {
            // One object with the members of every interface suits all five factories. The inner
            // block ends the life of this table, and the value passed to the factory is a
            // temporary, so afterwards only the adaptor keeps the object alive.
            auto members = members_named(bin_progress_members);
            for (const char* name : {"write", "read", "log"}) {
                members[name] = nothing;
            }
            adaptor = factories[i](&deferer, script_object(std::make_shared<ScriptObject>(
                                                               members, &released_under_guard),
                                                           "object"));
        }
        // The adaptor is the object's last holder; it goes on a library thread.
        std::thread([&adaptor]() { adaptor.reset(); }).join();
        EXPECT_TRUE(released_under_guard);
        // The guard must also be given back, or the count would stay raised and the next round
        // would pass without a guard of its own.
        EXPECT_EQ(guards_held.load(), 0);
    }
}

} // namespace
