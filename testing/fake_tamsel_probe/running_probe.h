#pragma once

// A fake probe served on a thread of its own, as a probe on the network would be, while a test
// drives a real device against it. `Probe` is built from its settings and the address to bind
// (the loopback address, a port of the system's choice), and gives port(), Descriptors() (those
// to wait on for reading), Service(descriptor) (handles one that is readable, returning the
// lines that tell what happened) and Control(line).

#include "foundation/net/ip_address.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xq_testing {

template <class Probe>
class RunningProbe {
public:
    template <class Settings>
    explicit RunningProbe(const Settings& settings)
        : probe_(settings, {zel::ip_address::loopback(), zel::sockets::port_number(0)}) {
        if (::pipe(wake_) != 0) {
            throw std::runtime_error("pipe failed");
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~RunningProbe() {
        const char stop = 's';
        EXPECT_EQ(::write(wake_[1], &stop, 1), 1);
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    RunningProbe(const RunningProbe&) = delete;
    RunningProbe& operator=(const RunningProbe&) = delete;

    unsigned port() const { return probe_.port().get(); }

    void Control(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<std::string> answer = probe_.Control(line);
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer.back(), "ok " + line);
    }

    // The lines told since the last call.
    std::vector<std::string> TakeLines() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> taken;
        taken.swap(lines_);
        return taken;
    }

private:
    void Serve() {
        for (;;) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (int descriptor : probe_.Descriptors()) {
                    watched.push_back({descriptor, POLLIN, 0});
                }
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                continue;
            }
            if (watched[0].revents != 0) {
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents != 0) {
                    const std::vector<std::string> told = probe_.Service(watched[i].fd);
                    lines_.insert(lines_.end(), told.begin(), told.end());
                }
            }
        }
    }

    Probe probe_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

} // namespace xq_testing
