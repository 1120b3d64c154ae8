#pragma once

// Pipe ends with shared ownership of their descriptors. A read end can bound its reads by a
// time-out; the write end writes through one host call. Pipes carry a child's standard streams
// and the wake-ups of events.

#include "foundation/base/shared_resource.h"
#include "foundation/os/ipc_exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ipc {

// A descriptor shared by every pipe object that holds it; closed when the last share goes.
using descriptor_handle = zel::shared_resource<int>;

// The message of a pipe_exception for a failed read or write on a pipe.
constexpr const char* pipe_io_failed = "pipe error";

class pipe {
public:
    // The capacity asked for by default. The host decides the real capacity of a pipe.
    static constexpr std::size_t default_size = 1024;

    enum class end { read, write };

    // How a copy gets its descriptors: all shared, or with one end replaced by a private
    // duplicate (so that it can be closed or handed on without affecting the other copies).
    enum class duplicate_mode { share = 0, own_end = 1, other_end = 2 };

    // This object's own end and the opposite end; -1 when not held.
    virtual int handle() const = 0;
    virtual int other_handle() const = 0;
    // Drops this object's share of its own end, or of the opposite end.
    virtual void close() = 0;
    virtual void close_other() = 0;
    virtual ~pipe();

protected:
    // Makes a new host pipe; both ends are close-on-exec.
    explicit pipe(std::size_t size_hint);
    pipe(const pipe& other) = default;
    // Shares the other object's ends, then applies the mode; own is this object's direction.
    pipe(const pipe& other, duplicate_mode mode, end own);
    // Takes over one descriptor as the given end; the other end is not held.
    pipe(int descriptor, end which);
    pipe& operator=(const pipe& other) = default;

    void swap_ends(pipe& other) noexcept;

    descriptor_handle& end_handle(end which) noexcept {
        return which == end::read ? read_end_ : write_end_;
    }
    const descriptor_handle& end_handle(end which) const noexcept {
        return which == end::read ? read_end_ : write_end_;
    }

private:
    descriptor_handle read_end_;
    descriptor_handle write_end_;
};

class read_pipe : public pipe {
public:
    // Reads wait without limit.
    static constexpr std::int64_t no_timeout = -1;

    explicit read_pipe(std::size_t size_hint = default_size);
    read_pipe(const read_pipe& other);
    read_pipe(const read_pipe& other, duplicate_mode mode);
    // Shares both ends of any pipe object; reads wait without limit.
    explicit read_pipe(const pipe& other);
    read_pipe(int descriptor, end which);
    read_pipe& operator=(const read_pipe& other);
    ~read_pipe() override;

    int handle() const override;
    int other_handle() const override;
    void close() override;
    void close_other() override;

    void swap(read_pipe& other) noexcept;

    // Microseconds; a negative value waits without limit.
    void set_timeout(std::int64_t microseconds) noexcept { timeout_ = microseconds; }
    std::int64_t timeout() const noexcept { return timeout_; }

    // Bytes that a read can take at once.
    unsigned available() const;

    // Reads exactly size * count bytes, waiting at most the time-out for all of them. Returns
    // false on time-out or end of data; what did arrive is kept for the next read.
    bool read(void* buffer, std::size_t size, std::size_t count);

    // Reads what the first ready moment offers, up to size bytes; 0 on time-out or end of data.
    std::size_t read_some(void* buffer, std::size_t size);

    std::string read_text(std::size_t size);

private:
    // Waits until the read end is readable; false when the limit passes first.
    bool wait_readable(std::int64_t microseconds) const;
    // One host read, retried when a signal interrupts it.
    std::size_t read_once(void* buffer, std::size_t size) const;
    std::size_t take_pending(void* buffer, std::size_t size);

    std::int64_t timeout_ = no_timeout;
    // Bytes taken from the host pipe by a read that did not complete.
    std::string pending_;
};

class write_pipe : public pipe {
public:
    explicit write_pipe(std::size_t size_hint = default_size);
    write_pipe(const write_pipe& other);
    write_pipe(const write_pipe& other, duplicate_mode mode);
    explicit write_pipe(const pipe& other);
    write_pipe(int descriptor, end which);
    write_pipe& operator=(const write_pipe& other);
    ~write_pipe() override;

    int handle() const override;
    int other_handle() const override;
    void close() override;
    void close_other() override;

    void swap(write_pipe& other) noexcept;

    // Writes size * count bytes with one host write and returns the host's count. A reader
    // that has gone is reported as an error, not by a signal.
    std::size_t write(const void* buffer, std::size_t size, std::size_t count);
};

} // namespace ipc
