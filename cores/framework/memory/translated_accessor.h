#pragma once

// An adaptor that routes requests through address translators. The first and the last byte of
// a request decide its route: untranslated to the inner accessor, whole to one translator, or
// cut where translation changes and each half routed again.

#include "cores/framework/memory/accessor_adaptor.h"

#include <memory>
#include <vector>

namespace memory {

// One region of address translation, supplied by a core model.
class translator {
public:
    virtual ~translator() = default;
    virtual bool covers(std::uint32_t thread, const TargetAddress& address, std::uint8_t type) = 0;
    // The address at or below the given one where translation changes.
    virtual TargetAddress boundary(const TargetAddress& address, std::uint8_t type) = 0;
    // Each performs a whole translated access through inner.
    virtual void read(accessor& inner, request& r, std::uint8_t type) = 0;
    virtual void write(accessor& inner, const request& r, std::uint8_t type) = 0;
};

class translator_registrar {
public:
    virtual ~translator_registrar() = default;
    virtual void add_translator(std::shared_ptr<translator> t) = 0;
    virtual void clear_translators() = 0;
};

class translated_accessor : public accessor_adaptor, public translator_registrar {
public:
    using accessor_adaptor::accessor_adaptor;

    // A boundary that does not lie strictly inside the request it should cut throws
    // std::logic_error, so that a faulty translator cannot make the routing loop.
    void read(request& r) override;
    void write(const request& r) override;

    // Consulted in the order they were added.
    void add_translator(std::shared_ptr<translator> t) override;
    void clear_translators() override;

private:
    // The first translator covering the request's first byte, and the one covering its last.
    std::pair<translator*, translator*> route(const request& r) const;
    std::pair<request, request> cut(const request& r, translator& t) const;

    std::vector<std::shared_ptr<translator>> translators_;
};

} // namespace memory
