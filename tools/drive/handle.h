/*
 * Owns one kernel handle and closes it when replaced or destroyed. Both nullptr and
 * INVALID_HANDLE_VALUE count as empty, since Windows calls use either for failure, and neither is
 * ever passed to CloseHandle. Moving hands ownership over and leaves the source empty.
 */
#pragma once
// A non-copyable owner of a kernel handle (process, pipe, file) for the driving kit.

#include <windows.h>

#include <utility>

namespace didud::drive {

class KernelHandle {
public:
    KernelHandle() = default;
    explicit KernelHandle(HANDLE handle) : handle_(handle) {}
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;
    KernelHandle(KernelHandle&& other) noexcept : handle_(other.release()) {}
    KernelHandle& operator=(KernelHandle&& other) noexcept {
        // Guards self-move: without it, reset would close the handle it had just released.
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~KernelHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Gives up ownership without closing; the caller must close what it gets.
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) {
        // The new handle is stored before the old one is closed, so `handle_` never names a closed
        // handle.
        const HANDLE old = std::exchange(handle_, handle);
        if (old != nullptr && old != INVALID_HANDLE_VALUE) {
            CloseHandle(old);
        }
    }

private:
    HANDLE handle_ = nullptr;
};

} // namespace didud::drive
