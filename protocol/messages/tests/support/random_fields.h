#pragma once

// Random request fields for the tests that compare requests with Python's packing. A fixed
// seed gives the same fields on every run.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "protocol/messages/target_selector.h"
#include "protocol/messages/tests/support/message_bytes.h"

namespace messages_test {

class Random {
public:
    explicit Random(uint64_t seed) : engine_(seed) {}

    uint64_t u64() { return engine_(); }
    uint32_t u32() { return static_cast<uint32_t>(engine_()); }
    uint8_t u8() { return static_cast<uint8_t>(engine_()); }
    // From none to `most` random bytes.
    Bytes bytes(std::size_t most);
    // From none to `most` random 4-byte words.
    Bytes words(std::size_t most);
    // A name of printable characters, sometimes longer than a name field.
    std::string name();
    // A SoC and a core below 65536, a thread below 128 and a thread context of 0 to 2.
    Nail::TargetSelector target();

private:
    std::mt19937_64 engine_;
};

// `count` random bytes.
template <class Engine>
Bytes random_bytes(Engine& random, std::size_t count) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

} // namespace messages_test
