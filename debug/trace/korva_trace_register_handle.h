#pragma once

// The trace mechanism's registers of one hardware thread, reached through the register port of
// a Korva core: register n (the register's identifier minus 248) sits at port offset n * 16 + 8.

#include <cstdint>

// The register port of a Korva core: a word read or written at an offset for a hardware thread;
// false when the port fails or times out.
class KorvaRegisterPort {
public:
    KorvaRegisterPort() = default;
    KorvaRegisterPort(const KorvaRegisterPort&) = delete;
    KorvaRegisterPort& operator=(const KorvaRegisterPort&) = delete;
    virtual ~KorvaRegisterPort();

    virtual bool ReadPort(std::uint32_t thread, std::uint32_t offset, std::uint32_t& out) = 0;
    virtual bool WritePort(std::uint32_t thread, std::uint32_t offset, std::uint32_t value) = 0;
};

class KorvaTraceRegisterHandle {
public:
    KorvaTraceRegisterHandle(KorvaRegisterPort& port, std::uint32_t thread)
        : port_(&port), thread_(thread) {}

    static constexpr std::uint32_t OffsetOf(std::uint32_t n) { return n * 16 + 8; }

    bool Write(std::uint32_t n, std::uint32_t value) const {
        return port_->WritePort(thread_, OffsetOf(n), value);
    }
    bool Read(std::uint32_t n, std::uint32_t& out) const {
        return port_->ReadPort(thread_, OffsetOf(n), out);
    }

    KorvaRegisterPort& Port() const { return *port_; }
    std::uint32_t Thread() const { return thread_; }

private:
    KorvaRegisterPort* port_;
    std::uint32_t thread_;
};
