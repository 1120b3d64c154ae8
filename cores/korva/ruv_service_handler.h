#pragma once

// The debug side of Ruv, the thread call interface of Korva programs: a thread stops on a
// SWITCH instruction (top byte 0xAF) with the request's parameters in the words just below its
// stack pointer A0_0 (Korva stacks grow upwards), and the handler carries the request out and
// lets the thread go on past the instruction. It serves formatted logging (LogF) into host
// channel 1, character and buffer I/O on host channels 0 to 31 (BIOS calls), the asynchronous
// request ring a program announces and fills without stopping, and the analysis of an
// unexpected Ruv trap, which shows the host the interrupted program's context.
//
// Target formats never reach the host's printf: LogF goes through the checked formatter. Every
// size, index and thread number read from the target is checked before it is used. Requests
// the target gets wrong become BIOS result codes or log lines; a failed target access answers
// false. Main thread only.

#include "cores/korva/korva_description.h"

#include <cstdint>
#include <string>

namespace channels {
class channel_manager;
} // namespace channels

namespace korva {

class context_korva;
class execution_korva;
class ruv_memory;
struct description;

namespace ruv_code {
constexpr std::uint32_t logf = 0x10020;
constexpr std::uint32_t host_announce = 0x30002;
constexpr std::uint32_t host_end = 0x30004;
constexpr std::uint32_t op_bios = 0x30208;
// The whole instruction word of an unexpected Ruv trap.
constexpr std::uint32_t unexpected_trap = 0xAFC20208u;
} // namespace ruv_code

namespace bios_result {
constexpr std::uint32_t success = 0;
constexpr std::uint32_t not_taken = 1;
constexpr std::uint32_t bad_argument = 3;
constexpr std::uint32_t too_long = 5;
constexpr std::uint32_t no_room = 6;
constexpr std::uint32_t read_failed = 0x10000;
constexpr std::uint32_t no_data = 0x70000;
} // namespace bios_result

class ruv_service_handler {
public:
    // Longest text read from the target, without its zero byte.
    static constexpr std::uint32_t max_text = 255;
    // Bytes of LogF output handed to channel 1.
    static constexpr std::uint32_t channel_text = 256;
    // Argument words of one LogF call.
    static constexpr std::uint32_t max_arguments = 32;
    // Largest asynchronous ring read, in bytes of entries; a larger announced size is cut to it.
    static constexpr std::uint32_t max_ring_bytes = 0x1000;

    ruv_service_handler(const description& core, ruv_memory& memory, context_korva& context,
                        execution_korva& execution, channels::channel_manager& channels,
                        int log_soc, int log_core);
    ruv_service_handler(const ruv_service_handler&) = delete;
    ruv_service_handler& operator=(const ruv_service_handler&) = delete;

    void thread_ready(std::uint16_t thread, bool left_running);
    // Forgets the announced host block.
    void clear();
    // Services the SWITCH a stopped thread stands on and lets the thread go on.
    bool switch_handling(std::uint16_t thread);
    bool suspend_step(std::uint16_t thread);
    bool prepare_resume(std::uint16_t thread);
    bool service_async(std::uint16_t thread);
    // One known request; handled tells whether it was serviced.
    bool core_switch_handle(std::uint16_t thread, std::uint32_t pc, std::uint32_t instruction,
                            std::uint32_t a0_0, bool& handled);

    // A stop of the thread is still to be looked at for a Ruv request.
    bool switch_pending(std::uint16_t thread) const {
        return thread < max_threads && switch_pending_[thread];
    }
    void clear_switch_pending(std::uint16_t thread) {
        if (thread < max_threads) {
            switch_pending_[thread] = false;
        }
    }

    std::uint32_t announced_block() const noexcept { return announce_; }
    std::uint32_t ring() const noexcept { return ccb_; }
    std::uint32_t ring_bytes() const noexcept { return ccb_size_; }

private:
    bool valid(std::uint16_t thread) const;
    bool read(std::uint16_t thread, std::uint32_t address, std::uint32_t& out);
    bool write(std::uint16_t thread, std::uint32_t address, std::uint32_t value);
    // A zero-terminated text, cut at max_text characters; false when a word cannot be read.
    bool read_korva_string(std::uint16_t thread, std::uint32_t address, std::string& text);
    class stack_arguments;
    bool logf(std::uint16_t thread, std::uint32_t a0_0, bool& handled);
    bool logf_in_channel(const std::string& text, std::uint16_t thread);
    bool host_announce(std::uint16_t thread, std::uint32_t a0_0);
    bool bios(std::uint16_t thread, std::uint32_t a0_0, bool& handled);
    bool bios_in_chr(std::uint16_t thread, std::uint32_t channel, std::uint32_t& result);
    bool bios_out_chr(std::uint16_t thread, std::uint32_t channel, std::uint32_t a0_0,
                      std::uint32_t& result);
    // RdBuf (to_target) and WrBuf.
    bool bios_buffer(std::uint16_t thread, std::uint32_t channel, std::uint32_t a0_0,
                     bool to_target, std::uint32_t& result);
    bool bios_rd_stat(std::uint16_t thread, std::uint32_t channel, std::uint32_t a0_0,
                      std::uint32_t& result);
    bool unexpected_trap(std::uint16_t thread, std::uint32_t pc, std::uint32_t a0_0, bool& handled);
    // Moves the thread past the SWITCH it stands on.
    bool finish_switch(std::uint16_t thread, std::uint32_t pc, std::uint32_t size);

    const description& core_;
    ruv_memory& memory_;
    context_korva& context_;
    execution_korva& execution_;
    channels::channel_manager& channels_;
    int log_soc_;
    int log_core_;
    std::uint16_t thread_count_;
    bool switch_pending_[4] = {};
    bool suspending_[4] = {};
    std::uint32_t announce_ = 0;
    std::uint32_t ccb_ = 0;
    std::uint32_t ccb_size_ = 0;
    std::uint32_t ccb_seen_ = 0;
    std::uint32_t kick_ = 0;
};

} // namespace korva
