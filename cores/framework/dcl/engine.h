#pragma once

// The command-list engine: decodes a word stream into commands bound to one context, and runs
// a decoded list against that context's target until it returns, runs out of commands or uses
// up its time limit.

#include "cores/framework/dcl/context.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dcl {

// The host's view of a run: one line of text before each command.
class disassembler_listener {
public:
    virtual ~disassembler_listener() = default;
    virtual void on_execute_instruction(const std::string& line) = 0;
};

class command {
public:
    command() = default;
    command(const command&) = delete;
    command& operator=(const command&) = delete;

    // The command's line of the listing.
    virtual std::string to_string() const = 0;
    virtual void execute(context& ctx) const = 0;
    virtual ~command() = default;
};

class decoded_command_list {
public:
    decoded_command_list(std::shared_ptr<context> ctx,
                         std::vector<std::shared_ptr<command>> commands)
        : context_(std::move(ctx)), commands_(std::move(commands)) {}

    const std::shared_ptr<context>& get_context() const { return context_; }
    const std::vector<std::shared_ptr<command>>& commands() const { return commands_; }
    // The commands' lines joined with "\n".
    std::string to_string() const;

private:
    std::shared_ptr<context> context_;
    std::vector<std::shared_ptr<command>> commands_;
};

// Decodes the words [begin, end) into a list bound to ctx. Every index and count is checked
// against the stream; any failure is a dcl::exception and no list is made.
std::shared_ptr<decoded_command_list> decode(std::shared_ptr<context> ctx,
                                             const std::uint32_t* begin, const std::uint32_t* end);
std::shared_ptr<decoded_command_list> decode(std::shared_ptr<context> ctx,
                                             const std::vector<std::uint32_t>& words);

// Runs the list from its first command and returns its result: the value of the `ret` that
// ended it, or unsigned 32-bit 0 when it ran out of commands. The listener (may be null) gets
// each command's line before it runs. The run fails with code 17 once it has lasted
// time_limit_us microseconds (context::no_time_limit: never). Failures leave every effect
// already made in place.
integer_variant run(const decoded_command_list& list, std::uint32_t list_id, std::uint32_t event_id,
                    disassembler_listener* listener, std::uint64_t time_limit_us);

// The lists a host keeps, by id.
using command_list_store = std::map<std::uint32_t, std::shared_ptr<decoded_command_list>>;

// The stored list; an unknown id fails with code 14.
const std::shared_ptr<decoded_command_list>& find_command_list(const command_list_store& store,
                                                               std::uint32_t id);

} // namespace dcl
