#pragma once
// The desktop's top-level windows, read for the watcher probe.

#include "app/watcher_probe.h"

namespace didud {

// Reads other programs' windows with bounded waits: a hung watcher reads as absent text
// instead of freezing the program.
class Win32WindowSource : public WindowSource {
public:
    void EnumerateTopLevel(const std::function<bool(const TopLevelWindow&)>& visit) override;
};

} // namespace didud
