/*
 * Turns growing texts into timeline events. Each source is read whole on every Poll and split into
 * complete lines; only lines past the count already seen are stamped with the poll's time of day,
 * and kept if their filter accepts them. Start must run after every Add and before any Poll, so
 * that text already present is skipped. Events keep the order of the polls, then of the sources,
 * then of the lines.
 */
#include "tools/demo/line_watch.h"

#include "tools/demo/alert_rig.h"
#include "tools/drive/wait.h"

#include <algorithm>
#include <sstream>

namespace didud::demo {
namespace {

std::vector<std::string> WholeLines(const std::string& text) {
    std::vector<std::string> lines;
    // Text after the last newline is an unfinished line and is left for a later read; a text with
    // no newline gives no lines yet.
    const auto end = text.rfind('\n');
    if (end == std::string::npos) {
        return lines;
    }
    std::istringstream in(text.substr(0, end + 1));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

void LineWatch::Add(std::string source, Reader read, Filter keep) {
    sources_.push_back({std::move(source), std::move(read), std::move(keep), 0});
}

void LineWatch::Start() {
    for (Source& source : sources_) {
        source.seen = WholeLines(source.read()).size();
    }
}

void LineWatch::Poll() {
    const std::int64_t now = LocalTimeOfDayMs();
    for (Source& source : sources_) {
        const auto lines = WholeLines(source.read());
        for (std::size_t i = source.seen; i < lines.size(); ++i) {
            if (source.keep(lines[i])) {
                // Every line found in one poll gets the same stamp, so the stamps are only as fine
                // as the polling.
                events_.push_back({now, source.name, lines[i]});
            }
        }
        // The count never goes down, so a read that gives fewer lines does not stamp old lines
        // again.
        source.seen = std::max(source.seen, lines.size());
    }
}

bool LineWatch::PollUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    return drive::WaitUntil(
        [&] {
            Poll();
            return done();
        },
        timeoutMs);
}

bool LineWatch::Saw(const std::string& source, const std::string& text) const {
    return std::any_of(events_.begin(), events_.end(), [&](const TimelineEvent& e) {
        return e.source == source && e.text.find(text) != std::string::npos;
    });
}

bool ContainsAny(const std::string& line, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return line.find(w) != std::string::npos; });
}

} // namespace didud::demo
