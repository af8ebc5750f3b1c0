#pragma once
// Lines as they first appear in growing texts (a log file, a Linux peer's output), each stamped
// with the time it was seen: the timeline's events for programs that do not stamp their lines
// to the millisecond. Only whole lines count, as the last one may still be being written.

#include "tools/demo/timeline.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace didud::demo {

class LineWatch {
public:
    using Reader = std::function<std::string()>;
    using Filter = std::function<bool(const std::string&)>;

    // `read` gives the whole text so far; only lines `keep` accepts become events.
    void Add(std::string source, Reader read, Filter keep);
    // What the texts hold already is left out.
    void Start();
    void Poll();
    // Polls until `done` holds or the time is up; true when it held.
    bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs);
    bool Saw(const std::string& source, const std::string& text) const;
    const std::vector<TimelineEvent>& Events() const { return events_; }

private:
    struct Source {
        std::string name;
        Reader read;
        Filter keep;
        std::size_t seen = 0;
    };
    std::vector<Source> sources_;
    std::vector<TimelineEvent> events_;
};

// Whether `line` holds any of `words`.
bool ContainsAny(const std::string& line, std::initializer_list<const char*> words);

} // namespace didud::demo
