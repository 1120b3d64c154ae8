#pragma once

// How a simulator session finds the processor of a target: each processor family has a factory
// that recognises the family code of a target's description and answers with the target's
// identity record, which then makes the processor.

#include <cstdint>
#include <memory>

namespace simulator {

class processor;
class target_view;
class virtual_vrell_utilities;

class xq_info {
public:
    virtual ~xq_info();
    // 1 for the MIPS, Quv and custom register block families.
    virtual std::uint8_t kind_code() = 0;
    // The core's identity word, reported when the target's description has none.
    virtual std::uint32_t core_id() = 0;
    // A new processor for the target, owned by the caller.
    virtual std::unique_ptr<processor> create_processor() = 0;
};

} // namespace simulator

namespace processor_factory {

class factory {
public:
    virtual ~factory();
    // The identity record of the target, or null when its family is not this factory's. Both
    // arguments outlive the record and its processors.
    virtual std::unique_ptr<simulator::xq_info>
    create(simulator::virtual_vrell_utilities& utilities, simulator::target_view& target) = 0;
};

} // namespace processor_factory
