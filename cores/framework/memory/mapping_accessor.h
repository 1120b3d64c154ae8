#pragma once

// Small accessors that pass requests on to an inner accessor: one that rewrites each request
// first (and can keep a cache coherent after writes), one that reports every successful write,
// and one made of two functions.

#include "cores/framework/memory/cache_policy.h"
#include "foundation/numbers/basic_accessor.h"

#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace memory {

// Rewrites a copy of each request (range, type ...) before the inner accessor sees it; the
// buffer stays the caller's.
class mapping_accessor : public basic_accessor {
public:
    using mapping = boost::function<void(request&)>;

    // Neither inner nor policy is owned; the policy may be null.
    mapping_accessor(basic_accessor* inner, mapping map, cache::policy* policy)
        : inner_(inner), mapping_(std::move(map)), policy_(policy) {}

    void read(request& r) override;
    // After the inner write, the policy sees each rewritten request in order.
    void write(const request& r) override;
    void read_list(std::vector<request>& list) override;
    void write_list(const std::vector<request>& list) override;

private:
    request mapped(const request& r) const;

    basic_accessor* inner_;
    mapping mapping_;
    cache::policy* policy_;
};

// Passes everything to the inner accessor and calls back with each request written, only once
// the inner write has succeeded.
class on_write_listener : public basic_accessor {
public:
    using callback = boost::function<void(const request&)>;

    on_write_listener(basic_accessor* inner, callback call)
        : inner_(inner), callback_(std::move(call)) {}

    void read(request& r) override { inner_->read(r); }
    void read_list(std::vector<request>& list) override { inner_->read_list(list); }
    void write(const request& r) override;
    void write_list(const std::vector<request>& list) override;

private:
    basic_accessor* inner_;
    callback callback_;
};

// Reads and writes are two functions; an empty one throws boost::bad_function_call.
class boost_fn_accessor : public basic_accessor {
public:
    using read_function = boost::function<void(request&)>;
    using write_function = boost::function<void(const request&)>;

    boost_fn_accessor(read_function read, write_function write)
        : read_(std::move(read)), write_(std::move(write)) {}

    void read(request& r) override { read_(r); }
    void write(const request& r) override { write_(r); }

private:
    read_function read_;
    write_function write_;
};

std::shared_ptr<mapping_accessor>
make_mapping_accessor(basic_accessor* inner, mapping_accessor::mapping map, cache::policy* policy);
// Moves each request by offset (a 32-bit range wraps at 2^32 and must not run past its top:
// that throws zel::invalid_range_error) into the given memory type.
std::shared_ptr<mapping_accessor> make_cache_policy_accessor(basic_accessor* inner,
                                                             std::uint64_t offset,
                                                             std::uint8_t type,
                                                             cache::policy* policy);
std::shared_ptr<on_write_listener> make_on_write_listener(basic_accessor* inner,
                                                          on_write_listener::callback call);

} // namespace memory
