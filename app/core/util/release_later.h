#pragma once
// Large values made of many small pieces (a decoded project document, the
// records of a tour with thousands of hotspots) take a while to free. Handed
// here, they are freed on a background thread, so the caller answers without
// waiting for it. The thread frees everything handed to it before the process
// ends.
#include <memory>
#include <type_traits>
#include <utility>

namespace kivra {

namespace detail {
struct Released {
    virtual ~Released() = default;
};
void releaseLater(std::unique_ptr<Released> value) noexcept;
} // namespace detail

// Takes `value` and frees it on the background thread (or, when that cannot be
// arranged, leaves it to the caller, who frees it as usual). Never throws.
template <typename T> void releaseLater(T&& value) noexcept
{
    struct Holder final : detail::Released {
        explicit Holder(T&& v) : value(std::move(v)) {}
        std::remove_reference_t<T> value;
    };
    static_assert(!std::is_lvalue_reference_v<T>, "hand the value over with std::move");
    std::unique_ptr<Holder> holder;
    try {
        holder = std::make_unique<Holder>(std::move(value));
    } catch (...) {
        return;
    }
    detail::releaseLater(std::move(holder));
}

} // namespace kivra
