#pragma once
// A Linux program (a SIP peer) started from a program running under Wine (a test, the demo).
// Wine runs a Linux program it is asked to start but hands back no handle to wait on, so the
// program runs under a small shell script that writes its process id, its output and its exit code
// to files in a scratch folder, which the caller reads through Wine's Z: drive.

#include "tools/drive/scratch_dir.h"
#include "tools/drive/wait.h"

#include <windows.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace didud::drive {

// The Windows path of a Linux path (Wine's Z: drive is the Linux root).
inline std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

inline std::string ReadText(const std::string& unixPath) {
    return drive::ReadWholeFile(WindowsPath(unixPath)).value_or("");
}

// Writes a file given by its Linux path (a peer's configuration, say).
inline bool WriteText(const std::string& unixPath, const std::string& text) {
    std::ofstream out(WindowsPath(unixPath), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Fills a configuration template: every `from` becomes `to`.
inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

class UnixPeer {
public:
    // Runs `command` (a shell command line) in `dir`; its output goes to <dir>/<name>.log.
    static std::unique_ptr<UnixPeer> Start(const std::string& dir, const std::string& name,
                                           const std::string& command) {
        auto peer = std::make_unique<UnixPeer>(Key{}, dir, name);
        {
            std::ofstream script(WindowsPath(peer->base_ + ".sh"), std::ios::binary);
            script << "cd '" << dir << "'\n"
                   << "rm -f '" << peer->base_
                   << ".rc'\n"
                   // A session of its own: a peer that signals its whole group on exit (as
                   // kamailio does) then reaches only itself, not Wine and the test.
                   << "setsid " << command << " > '" << peer->base_ << ".log' 2>&1 &\n"
                   << "echo $! > '" << peer->base_ << ".pid'\n"
                   << "wait $!\n"
                   << "echo $? > '" << peer->base_ << ".rc.new'\n"
                   << "mv '" << peer->base_ << ".rc.new' '" << peer->base_ << ".rc'\n";
            std::ofstream stop(WindowsPath(peer->base_ + ".stop.sh"), std::ios::binary);
            stop << "kill $(cat '" << peer->base_ << ".pid') 2>/dev/null\n";
        }
        // A peer started again under the same name leaves no stale process id to be taken for
        // the new one's.
        DeleteFileA(WindowsPath(peer->base_ + ".rc").c_str());
        DeleteFileA(WindowsPath(peer->base_ + ".pid").c_str());
        if (!peer->Shell(peer->base_ + ".sh")) {
            return nullptr;
        }
        // Started once its process id is written.
        if (!drive::WaitUntil([&] { return !ReadText(peer->base_ + ".pid").empty(); }, 10000)) {
            return nullptr;
        }
        return peer;
    }

    // Made only through Start(): the key is private.
    class Key {
        friend class UnixPeer;
        Key() = default;
    };
    UnixPeer(Key, const std::string& dir, const std::string& name) : base_(dir + "/" + name) {}
    UnixPeer(const UnixPeer&) = delete;
    UnixPeer& operator=(const UnixPeer&) = delete;
    ~UnixPeer() {
        if (!ExitCode()) {
            Stop();
            WaitForExit(5000);
        }
    }

    // The exit code once the program has ended.
    std::optional<int> ExitCode() const {
        const std::string rc = ReadText(base_ + ".rc");
        if (rc.empty()) {
            return std::nullopt;
        }
        return std::atoi(rc.c_str());
    }
    std::optional<int> WaitForExit(DWORD timeoutMs) const {
        drive::WaitUntil([&] { return ExitCode().has_value(); }, timeoutMs);
        return ExitCode();
    }
    std::string Output() const { return ReadText(base_ + ".log"); }
    bool WaitForOutput(const std::string& text, DWORD timeoutMs) const {
        return drive::WaitUntil([&] { return Output().find(text) != std::string::npos; },
                                timeoutMs);
    }
    // Ends the program (SIGTERM).
    void Stop() const { Shell(base_ + ".stop.sh"); }
    const std::string& Base() const { return base_; }

private:
    static bool Shell(const std::string& script) {
        std::string commandLine = "/bin/sh " + script;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &info)) {
            return false;
        }
        // For a Linux program Wine gives no process handle and leaves the rest of `info` as
        // it found it, garbage included: closing that "thread handle" would close whatever of
        // ours has that value (our standard output, say). Only a real pair is closed.
        if (info.hProcess != nullptr) {
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        return true;
    }

    std::string base_;
};

} // namespace didud::drive
