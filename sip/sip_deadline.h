#pragma once
// A moment on the line's clock (milliseconds) when something falls due, or none.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace didud::sip {

class Deadline {
public:
    Deadline() = default;
    static Deadline At(std::int64_t ms) {
        Deadline d;
        d.at_ = ms;
        return d;
    }
    bool IsSet() const { return at_.has_value(); }
    bool Due(std::int64_t now) const { return at_ && now >= *at_; }
    std::optional<std::int64_t> When() const { return at_; }
    void Clear() { at_.reset(); }

private:
    std::optional<std::int64_t> at_;
};

// The earlier of two optional moments.
inline std::optional<std::int64_t> Earliest(std::optional<std::int64_t> a,
                                            std::optional<std::int64_t> b) {
    if (!a) {
        return b;
    }
    return b ? std::min(*a, *b) : a;
}

inline std::optional<std::int64_t> Earliest(std::optional<std::int64_t> a, const Deadline& b) {
    return Earliest(a, b.When());
}

} // namespace didud::sip
