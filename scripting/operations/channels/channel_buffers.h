#pragma once

// What a target sent on its channels and a script has not read yet. Each target's channel has
// one circular buffer, made empty when first asked for; a fetch from the probe asks for no more
// than the free space, so the buffer never drops bytes.

#include "debug/targets/stpid.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace Scripting {

class ChannelBuffer {
public:
    static constexpr std::size_t capacity = 0x4000;

    ChannelBuffer();

    std::size_t Available() const;
    std::size_t Free() const { return capacity - Available(); }
    // Throws std::length_error when the bytes do not fit; nothing is stored then.
    void Append(const std::uint8_t* bytes, std::size_t count);
    // Throws std::length_error when fewer bytes are held; nothing is taken then.
    void Take(std::uint8_t* out, std::size_t count);
    void Clear();

private:
    std::vector<std::uint8_t> storage_;
    std::size_t read_ = 0;
    std::size_t write_ = 0;
    // Equal positions mean empty or full; this tells which.
    bool empty_ = true;
};

class ChannelBuffers {
public:
    ChannelBuffer& For(const STPID& target, std::uint32_t channel);

private:
    std::map<STPID, std::map<std::uint32_t, ChannelBuffer>> buffers_;
};

} // namespace Scripting
