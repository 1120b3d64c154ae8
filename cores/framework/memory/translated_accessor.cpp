#include "cores/framework/memory/translated_accessor.h"

#include "cores/framework/memory/range_operations.h"
#include "foundation/text/strings.h"

#include <stdexcept>

namespace memory {

namespace {

const char* const boundary_outside = "Translation boundary %s lies outside the request %s";

} // namespace

std::pair<translator*, translator*> translated_accessor::route(const request& r) const {
    const TargetAddress first = zel::start_address(r.range);
    // An empty request has no last byte; its first byte alone decides.
    const TargetAddress last =
        zel::is_empty(r.range) ? first : TargetAddress(zel::last_address(r.range), r.range.kind);
    translator* t1 = nullptr;
    translator* t2 = nullptr;
    for (const auto& t : translators_) {
        if (t1 == nullptr && t->covers(r.thread, first, type_of(r))) {
            t1 = t.get();
        }
        if (t2 == nullptr && t->covers(r.thread, last, type_of(r))) {
            t2 = t.get();
        }
    }
    return {t1, t2};
}

std::pair<request, request> translated_accessor::cut(const request& r, translator& t) const {
    const TargetAddress at = t.boundary(zel::end_address(r.range), type_of(r));
    const std::uint64_t b = TargetAddress(at.value, r.range.kind).value;
    const std::uint64_t start = zel::start_address(r.range).value;
    if (b <= start || (!zel::is_open_ended(r.range) && b >= zel::end_address(r.range).value)) {
        throw std::logic_error(
            zel::format_text(boundary_outside, at.ToString().c_str(), r.range.text().c_str()));
    }
    const auto halves = zel::split(r.range, at);
    const std::uint64_t offset =
        zel::difference(zel::start_address(halves.second), r.range).to_uint64();
    return {request(r.thread, halves.first, r.buffer, type_of(r)),
            request(r.thread, halves.second, r.buffer + offset, type_of(r))};
}

void translated_accessor::read(request& r) {
    const auto t = route(r);
    if (t.first == nullptr && t.second == nullptr) {
        inner().read(r);
    } else if (t.first == t.second) {
        t.first->read(inner(), r, type_of(r));
    } else {
        auto halves = cut(r, t.second != nullptr ? *t.second : *t.first);
        read(halves.first);
        read(halves.second);
    }
}

void translated_accessor::write(const request& r) {
    const auto t = route(r);
    if (t.first == nullptr && t.second == nullptr) {
        inner().write(r);
    } else if (t.first == t.second) {
        t.first->write(inner(), r, type_of(r));
    } else {
        const auto halves = cut(r, t.second != nullptr ? *t.second : *t.first);
        write(halves.first);
        write(halves.second);
    }
}

void translated_accessor::add_translator(std::shared_ptr<translator> t) {
    translators_.push_back(std::move(t));
}

void translated_accessor::clear_translators() {
    translators_.clear();
}

} // namespace memory
