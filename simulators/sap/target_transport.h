#pragma once

// The carrier of a SAP link: it owns the packet area and moves a request in it to the
// simulator and the reply back into the same area. One request at a time; the link's lock
// serialises the callers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zel {
class logger;
} // namespace zel

namespace simulator {
namespace sap {

class target_transport {
public:
    using recreate_function = std::function<std::unique_ptr<target_transport>()>;

    virtual ~target_transport();

    virtual std::uint8_t* request_buffer() = 0;
    // The same area as request_buffer.
    virtual std::uint8_t* reply_buffer() = 0;
    // Delivers the request in the area and blocks until the reply has replaced it; carrier
    // failures are raised.
    virtual void transact() = 0;
    // One line with the transport's packet counts.
    virtual std::string statistics() = 0;
    // Builds a new transport of the same kind from the same parameters.
    virtual recreate_function recreator() = 0;
    // The logger the transport was given.
    virtual zel::logger& utilities() = 0;
};

} // namespace sap
} // namespace simulator
