#pragma once
// The single-instance guard: a second copy of the program, within one login, brings the first
// copy's application window forward and asks its own message loop to end.

#include "desktop/win32/application_window.h"
#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <functional>
#include <string>

namespace didud {

// The mutexes a guard leaves open for the life of the process: the instance mutex (owned by
// the first copy) and, in a copy that met another copy's test, that test's check mutex.
// The program keeps one alive in its entry function; the destructor releases and closes.
class InstanceMutexes {
public:
    InstanceMutexes() = default;
    InstanceMutexes(const InstanceMutexes&) = delete;
    InstanceMutexes& operator=(const InstanceMutexes&) = delete;
    ~InstanceMutexes();

    HANDLE Instance() const { return instance_.get(); }
    bool OwnsInstance() const { return ownsInstance_; }

private:
    friend class TOneInstance;
    UniqueKernelHandle instance_;
    bool ownsInstance_ = false;
    UniqueKernelHandle leftCheck_;
};

class TOneInstance {
public:
    TOneInstance(ApplicationWindow& application, InstanceMutexes& mutexes);
    TOneInstance(const TOneInstance&) = delete;
    TOneInstance& operator=(const TOneInstance&) = delete;
    virtual ~TOneInstance() = default;

    std::string Identifier;
    bool ActivatePrevInstance = true;
    bool ExeNameAsIdentifier = false;
    bool ShowMessage = false;
    std::string Message;
    // Replaces the message; may clear `terminate` to let this copy run.
    std::function<void(TOneInstance& sender, bool& terminate)> OnShowMessage;

    // The two mutex names for the current properties.
    std::string CheckMutexName() const;
    std::string InstanceMutexName() const;

    // True when another copy owns the instance mutex, or is in the middle of its own test.
    virtual bool AnotherInstanceRunning();
    // True in a second copy, after acting on it: the show-main-window flag is cleared, the
    // first copy brought forward and the quit message posted.
    virtual bool CheckInstance();

protected:
    virtual void DoActivatePrevInstance();
    virtual void DoShowMessage();

private:
    std::string BaseName() const;

    ApplicationWindow& application_;
    InstanceMutexes& mutexes_;
    bool terminateFlag_ = false;
};

} // namespace didud
