/*
 * Makes uniquely named folders under the temporary folder and removes them recursively, retrying
 * for a while. ScratchDir owns one folder: Create picks a fresh name, WithProgram also copies an
 * executable in, and the destructor deletes the tree. The free functions locate files beside the
 * running program and test or read paths.
 */
#include "tools/drive/scratch_dir.h"

#include "tools/drive/wait.h"

#include <array>
#include <fstream>
#include <sstream>

namespace didud::drive {
namespace {

// Accepts either separator: "C:\a\b.exe" gives "b.exe", and a name with no separator comes back
// whole.
std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (valid()) {
            FindClose(handle_);
        }
    }
    // FindFirstFileA signals failure with INVALID_HANDLE_VALUE, not null.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Removes `path` and what it holds; true when it is gone.
bool RemoveTree(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A path that does not exist already counts as removed.
        return true;
    }
    // Clears read-only and other marks that would make the delete fail.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return DeleteFileA(path.c_str()) != 0;
    }
    WIN32_FIND_DATAA found{};
    {
        const FindHandle search(FindFirstFileA((path + "\\*").c_str(), &found));
        if (search.valid()) {
            do {
                const std::string name = found.cFileName;
                if (name != "." && name != "..") {
                    // Children's results are not checked; anything left makes the final
                    // RemoveDirectoryA fail.
                    RemoveTree(path + "\\" + name);
                }
            } while (FindNextFileA(search.get(), &found));
        }
    }
    // The search handle has been closed by the end of the block above, before the directory itself
    // is removed.
    return RemoveDirectoryA(path.c_str()) != 0;
}

} // namespace

std::string BesideThisProgram(const std::string& fileName) {
    std::array<char, MAX_PATH * 2> path{};
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::string dir(path.data(), n);
    const auto slash = dir.find_last_of("\\/");
    // Keeps the trailing separator: "C:\t\drive.exe" with "didud.exe" gives "C:\t\didud.exe".
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    return dir + fileName;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Binary mode, so line ends come back exactly as stored.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::unique_ptr<ScratchDir> ScratchDir::Create(const std::string& tag) {
    std::array<char, MAX_PATH + 1> temp{};
    const DWORD n = GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
    // A result above the buffer size is the length GetTempPathA needed, not a path it wrote.
    if (n == 0 || n > MAX_PATH) {
        return nullptr;
    }
    // The name joins tag, process id and tick count, and each attempt appends its number, as in
    // "didud-1234-98765-0".
    const std::string base = std::string(temp.data(), n) + tag + "-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = base + "-" + std::to_string(attempt);
        // Tries up to 100 numbers while CreateDirectoryA fails, for example because the name is
        // already taken.
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            return std::make_unique<ScratchDir>(Key{}, path);
        }
    }
    return nullptr;
}

std::unique_ptr<ScratchDir> ScratchDir::WithProgram(const std::string& tag,
                                                    const std::string& exeName) {
    auto dir = Create(tag);
    // When the copy fails, the new directory is removed by its destructor as `dir` goes out of
    // scope.
    if (dir && dir->CopyIn(BesideThisProgram(exeName)).empty()) {
        return nullptr;
    }
    return dir;
}

ScratchDir::~ScratchDir() {
    // A program that has just ended may still hold its executable for a moment.
    WaitUntil([this] { return RemoveTree(path_); }, 5000);
}

std::string ScratchDir::CopyIn(const std::string& source) const {
    const std::string target = File(FileNameOf(source));
    // FALSE lets an existing file of the same name be overwritten.
    return CopyFileA(source.c_str(), target.c_str(), FALSE) ? target : std::string();
}

} // namespace didud::drive
