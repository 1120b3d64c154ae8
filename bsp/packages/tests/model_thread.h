/*
 * Stores written bytes in sparse pages and keeps the accessible ranges apart from them. The
 * checked read and write calls log the request, then hand a byte mover to one shared walker, which
 * splits the request wherever accessibility changes, moves bytes in accessible stretches only and
 * adds one result per stretch. Direct placing and reading of bytes ignores the ranges and leaves
 * no trace in the log, so a test can prepare or inspect memory that a request could not reach.
 */
#pragma once

// A thread over a small memory model for the transfer tests: mapped ranges of bytes (a byte
// never written reads as 0xA5), reads and writes that succeed on the mapped part of a request
// and fail on the rest stretch by stretch, a connection that can be refused, and a log of the
// requests served.

#include "debug/interfaces/memory_thread.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bsp_test {

class model_thread : public MemoryThread {
public:
    static constexpr std::uint8_t unwritten = 0xA5;

    struct request {
        bool write;
        TargetAddress address;
        std::uint64_t length;
    };

    // [first, end) becomes accessible.
    void map(std::uint64_t first, std::uint64_t end) { mapped_.emplace_back(first, end); }

    std::uint8_t byte_at(std::uint64_t address) const {
        // Looked up with find, so that reading an untouched address does not create a page for it.
        auto it = pages_.find(address / page_size);
        return it == pages_.end() ? unwritten : it->second[address % page_size];
    }
    std::string bytes(std::uint64_t address, std::uint64_t length) const {
        std::string out;
        for (std::uint64_t i = 0; i < length; ++i) {
            out.push_back(static_cast<char>(byte_at(address + i)));
        }
        return out;
    }
    void place(std::uint64_t address, const std::string& data) {
        for (std::size_t i = 0; i < data.size(); ++i) {
            set_byte(address + i, static_cast<std::uint8_t>(data[i]));
        }
    }

    MemoryAccessResults WriteMemoryChecked(const TargetAddress& address, std::uint64_t length,
                                           const std::uint8_t* data, const MemoryAccessDescriptor&,
                                           MemNotify* notifier) override {
        // Logged before the access, so a request that is wholly denied is recorded too.
        requests.push_back({true, address, length});
        return access(address, length, notifier,
                      [&](std::uint64_t at, std::uint64_t i) { set_byte(at, data[i]); });
    }
    MemoryAccessResults ReadMemoryChecked(const TargetAddress& address, std::uint64_t length,
                                          std::uint8_t* buffer, const MemoryAccessDescriptor&,
                                          MemNotify* notifier) override {
        requests.push_back({false, address, length});
        return access(address, length, notifier,
                      [&](std::uint64_t at, std::uint64_t i) { buffer[i] = byte_at(at); });
    }

    bool IsConnected() const override { return connected; }
    bool Connect() override {
        ++connects;
        // A refused attempt still counts in connects and leaves the thread disconnected, even if
        // it was connected before.
        connected = connectable;
        return connectable;
    }
    void Disconnect() override {
        ++disconnects;
        connected = false;
    }

    bool connected = false;
    bool connectable = true;
    int connects = 0;
    int disconnects = 0;
    std::vector<request> requests;

private:
    static constexpr std::uint64_t page_size = 4096;

    void set_byte(std::uint64_t address, std::uint8_t value) {
        std::vector<std::uint8_t>& page = pages_[address / page_size];
        // A page just created by the lookup is empty. It is filled whole before the one byte is
        // stored, so its neighbours go on reading as unwritten.
        if (page.empty()) {
            page.assign(page_size, unwritten);
        }
        page[address % page_size] = value;
    }

    bool is_mapped(std::uint64_t address) const {
        for (const auto& range : mapped_) {
            if (address >= range.first && address < range.second) {
                return true;
            }
        }
        return false;
    }

    template <typename Move>
    MemoryAccessResults access(const TargetAddress& address, std::uint64_t length,
                               MemNotify* notifier, Move move) {
        MemoryAccessResults results;
        // Addresses of the 32-bit kind wrap within 32 bits: four bytes from 0xFFFFFFFE touch
        // 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1.
        const std::uint64_t wrap = address.kind == TargetAddress::kind_32 ? 0xFFFFFFFFull : ~0ull;
        std::uint64_t i = 0;
        while (i < length) {
            const std::uint64_t first = (address.value + i) & wrap;
            const bool ok = is_mapped(first);
            std::uint64_t n = 0;
            // The first byte matches ok by definition, so n ends at 1 or more and the outer loop
            // advances. With [0x1000, 0x1004) mapped, four bytes from 0x1002 give two successful
            // bytes, then two denied ones reported at 0x1004.
            while (i + n < length && is_mapped((address.value + i + n) & wrap) == ok) {
                if (ok) {
                    // The second argument is the offset in the caller's buffer; bytes of a denied
                    // stretch keep their old content there.
                    move((address.value + i + n) & wrap, i + n);
                }
                ++n;
            }
            const TargetAddress at(first, address.kind);
            results.AddResult(at, n, ok ? Successful : DeniedByZiz,
                              ok ? std::string() : "no memory at " + at.ToString());
            i += n;
        }
        // Told once, after the walk, with the full length, denied bytes included.
        NotifyBytes(notifier, length);
        return results;
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> mapped_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> pages_;
};

} // namespace bsp_test
