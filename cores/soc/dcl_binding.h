#pragma once

// How command lists reach what they run on. On a hardware core a list works through the core's
// own operations (memory, registers, run control) and its host channels; on a simulated
// processor through the processor, its memory and its channel store. Each maker builds the
// context in which a thread's lists are decoded and run, owning a new target and channel maker.
//
// Hardware cores move memory in whole 32-bit words. Ranges that do not start and end on word
// boundaries are served through the words that contain them: reads pick the bytes out of the
// containing words, writes read those words, merge the new bytes and write them back. The
// bytes of a partial word are given as one value of the target's byte order, held in host order
// in the buffer, as whole words are.
//
// A channel write that does not fit and a read of more bytes than wait fail (command-list code
// 1) and move nothing. A channel number the host channels refuse fails with code 3.
//
// Hardware triggers do not exist: they read false and writes are dropped. Simulated triggers
// are kept by the context and read false until written.

#include "cores/framework/dcl/context.h"

#include <cstdint>
#include <memory>

class core;

namespace channels {
class channel_manager;
} // namespace channels

namespace simulator {
class channel_store;
class processor;
} // namespace simulator

// Refusal (code 3) of a thread number the core does not have.
extern const char* const dcl_bad_thread_text;

// The context of one thread of a hardware core, numbered soc and core_number. Lists stop and run
// the context's current thread by its number; a thread the core does not have is refused with
// code 3. Memory transfers the core reports as failed fail with code 1.
std::shared_ptr<dcl::context> make_dcl_context(core& target_core, std::uint32_t soc,
                                               std::uint32_t core_number, std::int32_t thread,
                                               channels::channel_manager& channels,
                                               dcl::attach_map& attachments);

// The context of one thread of a simulated processor.
std::shared_ptr<dcl::context> make_dcl_context(simulator::processor& processor, std::int32_t thread,
                                               simulator::channel_store& channels,
                                               dcl::attach_map& attachments);
