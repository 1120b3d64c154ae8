#pragma once

// The base of accessors that wrap another accessor: the map queries pass to the inner accessor
// unchanged, reads and writes are the wrapper's own.

#include "cores/framework/memory/accessor.h"

namespace memory {

class accessor_adaptor : public accessor {
public:
    // The inner accessor is not owned: its owner keeps it alive while the adaptor is used.
    explicit accessor_adaptor(accessor* inner) : inner_(inner) {}

    bool is_mapped(std::uint8_t type, const zel::address_range& range) override {
        return inner_->is_mapped(type, range);
    }
    std::string describe_map() override { return inner_->describe_map(); }
    std::uint32_t read_alignment(std::uint8_t type) override {
        return inner_->read_alignment(type);
    }
    std::uint32_t write_alignment(std::uint8_t type) override {
        return inner_->write_alignment(type);
    }
    void set_logger(zel::logger* logger) override { inner_->set_logger(logger); }

    accessor& inner() const { return *inner_; }

private:
    accessor* inner_;
};

// The memory type of a request, as the accessors take it.
inline std::uint8_t type_of(const request& r) {
    return static_cast<std::uint8_t>(r.type);
}

} // namespace memory
