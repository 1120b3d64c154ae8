#pragma once

// The answer of a comms to a connection attempt: a tree of the probe, its SoCs, their cores and
// each core's hardware threads. Every comms builds it with the operations below; the registry
// turns it into live records. It is a value: nothing in it refers to a live object.

#include "debug/comms/description_head.h"
#include "debug/targets/target.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

// Orders setting names without regard to letter case.
struct CaseBlindLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// A probe's configuration items by name, names compared without regard to case.
using ConfigItemMap = std::map<std::string, integer_variant, CaseBlindLess>;

struct SoCDescription : DescriptionHead {
    // The number of SoCs listed before this one.
    std::int32_t index = 0;
    std::int32_t socArgument = 0;
    // A deque, so that a reference AddCore returned stays valid while more cores are added.
    std::deque<ConnectedCore> cores;

    // Appends a core carrying this SoC's head, index and argument, with no processor entries.
    ConnectedCore& AddCore(const boost::shared_ptr<void>& coreInfo = boost::shared_ptr<void>());
};

struct ProbeDescription : DescriptionHead {
    ProbeDescription() = default;
    ProbeDescription(const VrellSerialNum& probe, const std::string& transport,
                     const Nail::OptionMap& options,
                     const boost::shared_ptr<void>& attachment = boost::shared_ptr<void>());

    // Appends a SoC carrying the probe's head; references returned earlier stay valid.
    SoCDescription& AddSoC(std::int32_t socArgument = 0);

    std::deque<SoCDescription> socs;
    // Kept alive by the probe's record while the probe is connected.
    boost::shared_ptr<void> attachment;
    ConfigItemMap configItems;
};
