/*
 * Runs a program on pipes while a background thread moves its output into unread_. The waits take
 * lines out of that buffer, keep them in seen_ and look for a marker. One mutex guards the buffers
 * and the ended_ flag, and the condition variable wakes a wait when bytes arrive or the output
 * ends. Taking is final: a line passed over by one wait is not found by a later one.
 */
#include "foundation/tests/support/peer_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

namespace test_support {

namespace {

// How much of the output seen is kept for a failure to show: enough for any start-up.
constexpr std::size_t seen_limit = 64 * 1024;

// An entry without '=' is its own name, since substr then takes the whole text.
std::string entry_name(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

} // namespace

peer_program::peer_program(const ipc::process::argument_list& arguments,
                           const std::string& directory, const ipc::environment& env) {
    process_ = std::make_unique<ipc::process>(
        ipc::process::start(arguments, directory, env, &input_, &output_, nullptr, true));
    // Only the child keeps the pipes' other ends, so the output ends when the child does.
    input_.close_other();
    output_.close_other();
    // The thread starts last, when the pipes and the process it depends on are in place.
    reader_ = std::thread([this] { read_output(); });
}

peer_program::~peer_program() {
    try {
        // The kill must come before the join: the reader returns only at the end of the output,
        // which a running program may never reach.
        process_->kill();
    } catch (...) {
        // Already gone: the reader sees the end of the output all the same.
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

void peer_program::read_output() {
    char buffer[4096];
    for (;;) {
        std::size_t got = 0;
        try {
            got = output_.read_some(buffer, sizeof buffer);
        } catch (...) {
            // A failed read is treated like the end of the output, so that waits are woken and no
            // exception leaves the thread.
            got = 0;
        }
        if (got == 0) {
            break;
        }
        // The lock is taken after the read, so a silent program does not keep the waits from the
        // buffer.
        const std::lock_guard<std::mutex> lock(mutex_);
        unread_.append(buffer, got);
        arrived_.notify_all();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
}

// The caller must hold mutex_, as this changes unread_, taken_ and seen_.
bool peer_program::take_line(std::string& line) {
    const std::size_t end = unread_.find('\n', taken_);
    if (end != std::string::npos) {
        line.assign(unread_, taken_, end - taken_);
        taken_ = end + 1;
    } else if (ended_ && taken_ < unread_.size()) {
        line.assign(unread_, taken_, std::string::npos);
        taken_ = unread_.size();
    } else {
        return false;
    }
    // Dropping the lines taken only now and then keeps a long output from being moved at every
    // line.
    if (taken_ > unread_.size() / 2) {
        unread_.erase(0, taken_);
        taken_ = 0;
    }
    seen_ += line;
    seen_ += '\n';
    // Trimming starts above 128 KiB and leaves the last 64 KiB, so it is not repeated at every
    // line.
    if (seen_.size() > 2 * seen_limit) {
        seen_.erase(0, seen_.size() - seen_limit);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

std::optional<std::string> peer_program::try_wait_for(const std::string& marker,
                                                      std::int64_t patience) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(patience);
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<std::string> rest;
    const auto search = [&] {
        std::string line;
        while (!rest && take_line(line)) {
            const std::size_t at = line.find(marker);
            if (at != std::string::npos) {
                // With the marker "ready ", the line "ready 8080" gives "8080". Lines after it
                // stay in unread_ for the next wait.
                rest = line.substr(at + marker.size());
            }
        }
        return rest.has_value();
    };
    // The search comes before the look at ended_, under the same lock, so lines that arrived
    // before the end are still examined.
    while (!search() && !ended_) {
        if (patience < 0) {
            arrived_.wait(lock);
        } else if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // What came with the last moment still counts.
            search();
            break;
        }
    }
    return rest;
}

std::string peer_program::wait_for(const std::string& marker, std::int64_t patience) {
    const std::optional<std::string> rest = try_wait_for(marker, patience);
    if (!rest) {
        // seen() locks mutex_ itself, which works here because try_wait_for has released it on
        // return.
        ADD_FAILURE() << "no \"" << marker << "\" in the output of the program:\n" << seen();
        return std::string();
    }
    return *rest;
}

void peer_program::send(const std::string& text) {
    input_.write(text.data(), 1, text.size());
}

std::string peer_program::seen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

std::vector<std::string> environment_with(const std::vector<std::string>& given,
                                          const std::vector<std::string>& dropped) {
    // Own entries are left out if their name is dropped or given anew. With own HOME=/a and
    // PATH=/bin, given HOME=/b and dropped PATH, the result is HOME=/b alone.
    std::vector<std::string> names = dropped;
    for (const std::string& g : given) {
        names.push_back(entry_name(g));
    }
    const ipc::environment own;
    std::vector<std::string> entries;
    for (const std::string& entry : own.entries()) {
        const std::string name = entry_name(entry);
        bool replaced = false;
        for (const std::string& n : names) {
            replaced = replaced || n == name;
        }
        if (!replaced) {
            entries.push_back(entry);
        }
    }
    entries.insert(entries.end(), given.begin(), given.end());
    return entries;
}

} // namespace test_support
