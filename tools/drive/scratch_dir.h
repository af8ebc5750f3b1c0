#pragma once
// Throw-away directories for a run of the program: a fresh folder holding a copy of didud.exe,
// so its log.txt lands there and nowhere else, removed with everything in it at the end.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace didud::drive {

// Full path of `fileName` in the directory of the running program.
std::string BesideThisProgram(const std::string& fileName);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

bool FileExists(const std::string& path);      // a file, not a directory
bool DirectoryExists(const std::string& path); // a directory

class ScratchDir {
public:
    // A new, empty directory under the temporary folder, its name starting with `tag`.
    static std::unique_ptr<ScratchDir> Create(const std::string& tag);
    // A new directory holding a copy of `exeName` (looked for beside the running program).
    static std::unique_ptr<ScratchDir> WithProgram(const std::string& tag,
                                                   const std::string& exeName = "didud.exe");
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Made only through Create() and WithProgram(): the key is private.
    class Key {
        friend class ScratchDir;
        Key() = default;
    };
    ScratchDir(Key, std::string path) : path_(std::move(path)) {}
    // Removes the directory and everything in it (clearing read-only marks first).
    ~ScratchDir();

    const std::string& Path() const { return path_; }
    // Path of `name` inside the directory.
    std::string File(const std::string& name) const { return path_ + "\\" + name; }
    // Copies `source` in under its own name; returns the copy's path, empty when it failed.
    std::string CopyIn(const std::string& source) const;

private:
    std::string path_;
};

} // namespace didud::drive
