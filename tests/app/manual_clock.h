#pragma once
// A clock for timer models: time moves only when a test advances it, and due ticks fire in
// order of their due time, each at its own moment.

#include "app/controls.h"

#include <cstdint>
#include <vector>

namespace didud::test {

class ManualClock {
public:
    void Attach(TTimer& timer) {
        entries_.push_back({&timer, 0, false});
        timer.Changed = [this, &timer] { Rearm(timer); };
        Rearm(timer);
    }

    std::uint64_t Now() const { return now_; }

    void Advance(std::uint64_t ms) {
        const std::uint64_t target = now_ + ms;
        for (;;) {
            Entry* next = nullptr;
            for (Entry& e : entries_) {
                if (e.armed && e.due <= target && (next == nullptr || e.due < next->due)) {
                    next = &e;
                }
            }
            if (next == nullptr) {
                break;
            }
            now_ = next->due;
            next->due += next->timer->Interval();
            next->timer->Tick();
        }
        now_ = target;
    }

private:
    struct Entry {
        TTimer* timer;
        std::uint64_t due;
        bool armed;
    };

    void Rearm(TTimer& timer) {
        for (Entry& e : entries_) {
            if (e.timer == &timer) {
                e.armed = timer.Running();
                e.due = now_ + timer.Interval();
            }
        }
    }

    std::vector<Entry> entries_;
    std::uint64_t now_ = 0;
};

} // namespace didud::test
