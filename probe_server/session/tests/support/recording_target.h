#pragma once

// A target that records every operation it is asked for: its name, the selector, the scalar
// arguments in order and the request bytes it was handed. Every reply area it gets is filled
// to its whole capacity and every request view is read to its end, so that a view reaching
// past its buffer shows up under the address sanitizer. Operations that return a number return
// `result` (cut to their type); on_call, when set, runs after recording and may throw to make
// the operation fail.

#include "probe_server/target.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct target_call {
    std::string name;
    target_id id;
    std::vector<std::uint64_t> values;
    std::vector<std::uint8_t> data;
    // Capacities of the reply areas handed in, in order.
    std::vector<std::size_t> areas;
};

class recording_target : public target {
public:
    std::vector<target_call> calls;
    std::function<void(const target_call&)> on_call;
    std::uint8_t fill = 0xA5;
    std::uint64_t result = 0;
    team_map teams;

    // The names of the recorded calls, in order.
    std::vector<std::string> names() const;

#include "probe_server/target_overrides.inc"
    void reserved_a(const target_id& id, std::uint32_t a, std::uint32_t b,
                    std::uint32_t c) override;
    void reserved_b(const target_id& id, std::uint32_t a, request_bytes data) override;
    void reserved_c() override;

private:
    // Starts a record; the helpers below add to the last one.
    target_call& record(const char* name, const target_id& id = target_id());
    void take(request_bytes bytes);
    void take(const std::string& text);
    void give(reply_area area);
    void done();
};
