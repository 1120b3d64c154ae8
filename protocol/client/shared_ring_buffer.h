#pragma once

// A logger that keeps the most recent text of every process of this user that uses the probe
// client in one ring of named shared memory, and saves it to a file when it is closed.

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "foundation/ipc/named_mutex.h"
#include "foundation/log/logger.h"

namespace Nail {

class SharedRingBuffer : public zel::logger {
public:
    class CreationError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Opens the ring of that name (its lock "<name>_mutex", its memory "<name>_sharedmem" of
    // capacity + 12 bytes, both private to this user), creating it when absent; a ring this
    // process creates starts with the text the seed gives. A capacity of 0 is refused.
    SharedRingBuffer(std::recursive_mutex& process_mutex, const std::string& name,
                     std::uint32_t capacity, const std::function<std::string()>& seed,
                     const std::string& path);
    ~SharedRingBuffer() override;

    int level() const override { return 20; }

    void Append(const std::string& text);
    std::uint32_t UsedSize();
    std::size_t Read(char* buffer, std::size_t n);
    std::string ReadAll();
    // Writes the whole ring over the file; a file that cannot be opened is skipped.
    virtual void SaveToFile();

    std::uint32_t capacity() const { return capacity_; }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    struct header {
        std::uint32_t size;
        std::uint32_t capacity;
        std::uint32_t start;
    };
    void write(const char* bytes, std::size_t n);
    void advance(std::uint32_t n);
    std::size_t read(char* buffer, std::size_t n);
    header* head() const { return static_cast<header*>(memory_.get()); }
    char* data() const { return static_cast<char*>(memory_.get()) + sizeof(header); }

    std::recursive_mutex& process_mutex_;
    std::unique_ptr<zel::named_mutex> lock_;
    boost::shared_ptr<void> memory_;
    std::uint32_t capacity_ = 0;
    std::string path_;
};

} // namespace Nail
