#pragma once
// Names of the single-instance guard's two mutexes. Portable: no Windows headers.

#include <algorithm>
#include <string>

namespace didud {

// The application title (or the executable's path), the identifier and ".OneInstance.", with
// every backslash made a forward slash (a backslash would name a kernel namespace).
inline std::string OneInstanceBaseName(const std::string& titleOrPath,
                                       const std::string& identifier) {
    std::string name = titleOrPath + identifier + ".OneInstance.";
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The mutex that serialises the test between copies starting at the same moment.
inline std::string CheckMutexName(const std::string& base) {
    return base + "CriticalSection";
}

// The mutex the first copy owns for its whole life.
inline std::string InstanceMutexName(const std::string& base) {
    return base + "Default";
}

} // namespace didud
