/*
 * Drives the script callback adaptors the way an operation with its own thread would. Plain data
 * in the script's arguments is first copied into native values on the calling thread; then a
 * DeferredError and an adaptor bound to it are made, and operate runs a lambda against the adaptor
 * on a worker thread and joins it. The adaptor is given the DeferredError by address, so each
 * function declares it first and keeps it alive until operate is back. Results come out through
 * locals that the lambda captures by reference.
 */
#include "testing/script_values_module/callbacks_probe.h"

#include "scripting/values/callback_adaptors.h"
#include "scripting/values/script_error.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace script_values_probe {

using Scripting::Any;

namespace {

struct Message {
    int level;
    std::string channel;
    std::string text;
};

// Called on the calling thread before an adaptor is made, so the worker only sees native numbers
// and strings. One entry without exactly three fields raises InvalidArgError for the whole list,
// and none of its messages is logged.
std::vector<Message> messages_of(const Any& messages) {
    std::vector<Message> result;
    for (const Any& message : messages.ToVector()) {
        const std::vector<Any> fields = message.ToVector();
        if (fields.size() != 3) {
            throw Scripting::InvalidArgError("a message is (level, channel, text)", "messages");
        }
        result.push_back({static_cast<int>(fields[0].ToInteger()), fields[1].to_string(),
                          fields[2].to_string()});
    }
    return result;
}

void log_all(zel::logger& logger, const std::vector<Message>& messages) {
    for (const Message& message : messages) {
        logger.log(message.level, message.channel, message.text);
    }
}

// Runs the work on a library thread with the adaptor, which is dropped there; then raises the
// error a callback parked, or a failure of the thread itself.
template <class Adaptor>
void operate(Scripting::DeferredError& deferer, boost::shared_ptr<Adaptor> adaptor,
             const std::function<void(Adaptor&)>& work) {
    // Written only by the worker and read only after the join, so it needs no lock. An exception
    // leaving a thread's function would end the process through std::terminate, which is why it is
    // caught and carried over.
    std::exception_ptr failure;
    // The move empties this function's own pointer, so it holds no reference while the worker
    // runs, and the reset below gives up the worker's. The lambda is mutable because reset changes
    // held.
    std::thread worker([&failure, &work, held = std::move(adaptor)]() mutable {
        try {
            work(*held);
            held.reset();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    // A failure of the work goes first, and a parked error is then not raised. In either case
    // operate throws, so the callers' return statements are reached only after a clean run.
    if (failure) {
        std::rethrow_exception(failure);
    }
    deferer.ThrowDeferredException();
}

} // namespace

int LogOnWorker(const Any& logger, const Any& messages) {
    const std::vector<Message> list = messages_of(messages);
    Scripting::DeferredError deferer;
    int level = 0;
    operate<zel::logger>(deferer, Scripting::MakeLogger(&deferer, logger), [&](zel::logger& made) {
        log_all(made, list);
        // Read inside the work because the adaptor is already gone when operate returns.
        level = made.level();
    });
    return level;
}

Any LevelsAroundFlush(const Any& logger, const Any& change) {
    Scripting::DeferredError deferer;
    std::vector<Any> levels;
    operate<zel::logger>(deferer, Scripting::MakeLogger(&deferer, logger), [&](zel::logger& made) {
        // The three readings show whether a level changed by the callable is seen at once or only
        // after the flush.
        levels.emplace_back(made.level());
        // Called directly instead of through the adaptor, so an exception from it is not parked:
        // it ends the work, skips the later readings and is rethrown by operate.
        change.call_object(Any());
        levels.emplace_back(made.level());
        made.flush();
        levels.emplace_back(made.level());
    });
    return Any(levels);
}

int RunProgress(const Any& progress, int steps, int kind) {
    Scripting::DeferredError deferer;
    boost::shared_ptr<zel::progress> made_progress;
    switch (kind) {
    case binary_progress:
        made_progress = Scripting::MakeBinProgress(&deferer, progress);
        break;
    case binary_from_plain_progress:
        made_progress = Scripting::MakeBinProgressFromProgress(&deferer, progress);
        break;
    // Takes plain_progress and also every number outside the enum.
    default:
        made_progress = Scripting::MakeProgress(&deferer, progress);
        break;
    }
    int done = 0;
    operate<zel::progress>(deferer, std::move(made_progress), [&](zel::progress& made) {
        // Null when the adaptor is not a bin_progress; the binary percentage is then left out.
        auto* const bin = dynamic_cast<zel::bin_progress*>(&made);
        made.enable_progress(true);
        // The step count is tested first, so the progress is not asked again after the last step,
        // and zero or negative steps never reach the division. With 4 steps and a refusal at the
        // third question, 25 and 50 are reported and the answer is 2.
        while (done < steps && made.should_continue()) {
            ++done;
            made.set_percentage(100.0 * done / steps);
            if (bin != nullptr) {
                bin->set_bin_percentage(100.0 * done / steps);
            }
            made.info("step " + std::to_string(done));
        }
        made.enable_progress(false);
    });
    return done;
}

void LogToProgress(const Any& progress, const Any& messages) {
    const std::vector<Message> list = messages_of(messages);
    Scripting::DeferredError deferer;
    operate<zel::progress>(deferer, Scripting::MakeProgress(&deferer, progress),
                           [&](zel::progress& made) { log_all(made, list); });
}

void WriteOnWorker(const Any& writer, const Any& texts) {
    // Copied to native strings here so that the worker does not read the script's list.
    const std::vector<std::string> list = texts.ToStringVector();
    Scripting::DeferredError deferer;
    operate<Scripting::Writer>(deferer, Scripting::MakeWriter(&deferer, writer),
                               [&](Scripting::Writer& made) {
                                   for (const std::string& text : list) {
                                       made.write(text);
                                   }
                               });
}

std::string ReadOnWorker(const Any& reader, int size) {
    Scripting::DeferredError deferer;
    std::string all;
    operate<Scripting::Reader>(deferer, Scripting::MakeReader(&deferer, reader),
                               [&](Scripting::Reader& made) {
                                   // A reader that never ends is cut off rather than followed.
                                   for (int reads = 0; reads < 100000; ++reads) {
                                       // Empty text is the end mark and only ends the lambda.
                                       // Parts "abcd", "ef" and then empty text take three reads
                                       // and give "abcdef".
                                       const std::string part = made.read(size);
                                       if (part.empty()) {
                                           return;
                                       }
                                       all += part;
                                   }
                               });
    return all;
}

} // namespace script_values_probe
