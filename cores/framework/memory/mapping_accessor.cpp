#include "cores/framework/memory/mapping_accessor.h"

namespace memory {

request mapping_accessor::mapped(const request& r) const {
    request copy = r;
    mapping_(copy);
    return copy;
}

void mapping_accessor::read(request& r) {
    request copy = mapped(r);
    inner_->read(copy);
}

void mapping_accessor::write(const request& r) {
    const request copy = mapped(r);
    inner_->write(copy);
    if (policy_ != nullptr) {
        policy_->note_write(copy);
    }
}

void mapping_accessor::read_list(std::vector<request>& list) {
    std::vector<request> copies;
    copies.reserve(list.size());
    for (const auto& r : list) {
        copies.push_back(mapped(r));
    }
    inner_->read_list(copies);
}

void mapping_accessor::write_list(const std::vector<request>& list) {
    std::vector<request> copies;
    copies.reserve(list.size());
    for (const auto& r : list) {
        copies.push_back(mapped(r));
    }
    inner_->write_list(copies);
    if (policy_ != nullptr) {
        for (const auto& copy : copies) {
            policy_->note_write(copy);
        }
    }
}

void on_write_listener::write(const request& r) {
    inner_->write(r);
    callback_(r);
}

void on_write_listener::write_list(const std::vector<request>& list) {
    inner_->write_list(list);
    for (const auto& r : list) {
        callback_(r);
    }
}

std::shared_ptr<mapping_accessor>
make_mapping_accessor(basic_accessor* inner, mapping_accessor::mapping map, cache::policy* policy) {
    return std::make_shared<mapping_accessor>(inner, std::move(map), policy);
}

std::shared_ptr<mapping_accessor> make_cache_policy_accessor(basic_accessor* inner,
                                                             std::uint64_t offset,
                                                             std::uint8_t type,
                                                             cache::policy* policy) {
    auto relocate = [offset, type](request& r) {
        // The length is taken from the low words, so a range that runs to the top of its
        // space keeps its true length.
        const auto length = static_cast<std::uint32_t>(static_cast<std::uint32_t>(r.range.end) -
                                                       static_cast<std::uint32_t>(r.range.start));
        TargetAddress start(r.range.start, r.range.kind);
        start += offset;
        TargetAddress end = start;
        end += length;
        r.range = zel::address_range(start, end);
        r.type = type;
    };
    return make_mapping_accessor(inner, relocate, policy);
}

std::shared_ptr<on_write_listener> make_on_write_listener(basic_accessor* inner,
                                                          on_write_listener::callback call) {
    return std::make_shared<on_write_listener>(inner, std::move(call));
}

} // namespace memory
