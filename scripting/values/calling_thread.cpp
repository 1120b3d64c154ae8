#include "scripting/values/calling_thread.h"

#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace Scripting {

namespace {

// The declared thread and the exempt names change together under one mutex; `declared` lets the
// check skip the mutex until a thread has been declared.
struct CallingThreadState {
    std::atomic<bool> declared{false};
    std::mutex mutex;
    pthread_t thread{};
    std::set<std::string, std::less<>> exempt;
};

CallingThreadState& state() {
    static CallingThreadState s;
    return s;
}

// The operation name: the text before the first "(".
std::string_view operation_name(std::string_view signature) {
    return signature.substr(0, signature.find('('));
}

void check(std::string_view signature) {
    CallingThreadState& s = state();
    if (!s.declared.load(std::memory_order_acquire)) {
        return;
    }
    const pthread_t self = pthread_self();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (pthread_equal(self, s.thread) ||
            s.exempt.find(operation_name(signature)) != s.exempt.end()) {
            return;
        }
    }
    throw ThreadInvalidError();
}

} // namespace

void CheckCallingThread(const std::string& signature) {
    check(signature);
}

void CheckCallingThread(const char* signature) {
    check(signature ? std::string_view(signature) : std::string_view());
}

void DeclareCallingThread(const std::vector<std::string>& exempt) {
    std::set<std::string, std::less<>> names;
    for (const std::string& text : exempt) {
        names.emplace(operation_name(text));
    }
    CallingThreadState& s = state();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.thread = pthread_self();
        s.exempt.swap(names);
    }
    s.declared.store(true, std::memory_order_release);
}

void SetCallingThread(const Any& exempt) {
    DeclareCallingThread(exempt.ToStringVector());
}

} // namespace Scripting
