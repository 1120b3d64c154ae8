#pragma once

// Shared, counted ownership of a raw resource (a descriptor, most often) with one release
// action that runs once, when the last holder lets go, and only for a valid value.

#include <functional>
#include <memory>
#include <new>
#include <utility>

namespace zel {

// Descriptors: -1 means "none"; 0 is a valid descriptor like any other.
struct default_resource_traits {
    static constexpr int none() noexcept { return -1; }
    static constexpr bool valid(int value) noexcept { return value >= 0; }
};

template <typename T, typename Traits = default_resource_traits>
class shared_resource {
public:
    using value_type = T;
    using release_action = std::function<void(T)>;

    shared_resource() noexcept = default;

    // Takes ownership of value. If the bookkeeping cannot be allocated, value is released at
    // once and the failure propagates.
    shared_resource(T value, release_action release) {
        if (!Traits::valid(value)) {
            return;
        }
        try {
            holder_ = std::make_shared<holder>(value, std::move(release));
        } catch (...) {
            if (release) {
                release(value);
            }
            throw;
        }
    }

    T get() const noexcept { return holder_ ? holder_->value : Traits::none(); }
    bool valid() const noexcept { return holder_ != nullptr; }
    explicit operator bool() const noexcept { return valid(); }
    long use_count() const noexcept { return holder_.use_count(); }

    // Drops this share; the value is released when it was the last one.
    void reset() noexcept { holder_.reset(); }

    // Hands the value over to the caller without releasing it, when this is the only share;
    // otherwise only drops this share and returns none.
    T detach() noexcept {
        if (!holder_ || holder_.use_count() != 1) {
            reset();
            return Traits::none();
        }
        T value = holder_->value;
        holder_->release = nullptr;
        holder_.reset();
        return value;
    }

    friend bool operator==(const shared_resource& a, const shared_resource& b) noexcept {
        return a.get() == b.get();
    }
    friend bool operator!=(const shared_resource& a, const shared_resource& b) noexcept {
        return !(a == b);
    }

private:
    struct holder {
        holder(T v, release_action r) : value(v), release(std::move(r)) {}
        holder(const holder&) = delete;
        holder& operator=(const holder&) = delete;
        ~holder() {
            if (release) {
                release(value);
            }
        }
        T value;
        release_action release;
    };

    std::shared_ptr<holder> holder_;
};

} // namespace zel
