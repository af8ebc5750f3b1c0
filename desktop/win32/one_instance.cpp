#include "desktop/win32/one_instance.h"

#include "desktop/one_instance_names.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace didud {

InstanceMutexes::~InstanceMutexes() {
    if (ownsInstance_ && instance_) {
        ReleaseMutex(instance_.get());
    }
}

TOneInstance::TOneInstance(ApplicationWindow& application, InstanceMutexes& mutexes)
    : application_(application), mutexes_(mutexes) {}

std::string TOneInstance::BaseName() const {
    std::string prefix = application_.Title();
    if (ExeNameAsIdentifier) {
        std::vector<char> path(MAX_PATH * 4);
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        prefix.assign(path.data(), std::min<std::size_t>(length, path.size()));
        std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    return OneInstanceBaseName(prefix, Identifier);
}

std::string TOneInstance::CheckMutexName() const {
    return didud::CheckMutexName(BaseName());
}

std::string TOneInstance::InstanceMutexName() const {
    return didud::InstanceMutexName(BaseName());
}

bool TOneInstance::AnotherInstanceRunning() {
    const std::string base = BaseName();
    SetLastError(0);
    UniqueKernelHandle check(CreateMutexA(nullptr, TRUE, didud::CheckMutexName(base).c_str()));
    if (!check || GetLastError() != 0) {
        // Another copy is testing right now: give way. Its check mutex stays open here until
        // the process ends, as the first copy's test may still be running.
        mutexes_.leftCheck_ = std::move(check);
        return true;
    }

    // Only a wait that times out means another copy: a name held by another kind of object,
    // or any other failure to create the mutex, leaves this copy to run as the first one.
    bool another = false;
    if (mutexes_.ownsInstance_) {
        // A guard already ran in this process: give its ownership back before replacing it.
        ReleaseMutex(mutexes_.instance_.get());
        mutexes_.ownsInstance_ = false;
    }
    mutexes_.instance_.reset(CreateMutexA(nullptr, FALSE, didud::InstanceMutexName(base).c_str()));
    if (mutexes_.instance_) {
        // Acquired, or abandoned by a copy that ended without releasing it: this is the first.
        const DWORD wait = WaitForSingleObject(mutexes_.instance_.get(), 0);
        another = wait == WAIT_TIMEOUT;
        mutexes_.ownsInstance_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    ReleaseMutex(check.get());
    return another;
}

bool TOneInstance::CheckInstance() {
    if (!AnotherInstanceRunning()) {
        return false;
    }
    terminateFlag_ = true;
    const bool showMainForm = application_.ShowMainForm;
    application_.ShowMainForm = false;
    if (ShowMessage) {
        DoShowMessage();
    }
    if (ActivatePrevInstance) {
        DoActivatePrevInstance();
    }
    if (terminateFlag_) {
        application_.Terminate();
    } else {
        application_.ShowMainForm = showMainForm;
    }
    return true;
}

void TOneInstance::DoActivatePrevInstance() {
    HWND found = nullptr;
    HWND after = nullptr;
    while ((after = FindWindowExA(nullptr, after, ApplicationWindowClass,
                                  application_.Title().c_str())) != nullptr) {
        if (after != application_.Handle()) {
            found = after;
            break;
        }
    }
    if (found != nullptr && IsWindow(found)) {
        if (IsIconic(found)) {
            OpenIcon(found);
        } else {
            SetForegroundWindow(found);
        }
    }
}

void TOneInstance::DoShowMessage() {
    if (OnShowMessage) {
        OnShowMessage(*this, terminateFlag_);
        return;
    }
    const std::string text =
        Message.empty() ? "Application \"" + application_.Title() + "\" is already running."
                        : Message;
    MessageBoxExA(application_.Handle(), text.c_str(), application_.Title().c_str(),
                  MB_ICONEXCLAMATION | MB_OK, 0);
}

} // namespace didud
