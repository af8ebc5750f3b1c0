#pragma once
// A list of small icons that yields image n as an icon of its own and tells its listeners when
// its images change or when it goes away.

#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace didud {

class TImageList {
public:
    explicit TImageList(int width = 16, int height = 16) : width_(width), height_(height) {}
    TImageList(const TImageList&) = delete;
    TImageList& operator=(const TImageList&) = delete;
    ~TImageList();

    // Replaces the images by the icons with these resource ids (at the list's size).
    void LoadFromResources(HINSTANCE module, std::initializer_list<int> ids);
    void Add(UniqueIcon icon);
    void Clear();
    int Count() const { return static_cast<int>(icons_.size()); }
    // A copy of image `index`, owned by the caller; empty when there is no such image.
    UniqueIcon GetIcon(int index) const;

    // Returns an id for RemoveListener.
    int AddListener(std::function<void()> onChange, std::function<void()> onDestroy);
    void RemoveListener(int id);

private:
    void Changed();

    int width_;
    int height_;
    std::vector<UniqueIcon> icons_;
    struct Listener {
        int id;
        std::function<void()> onChange;
        std::function<void()> onDestroy;
    };
    std::vector<Listener> listeners_;
    int nextId_ = 1;
};

} // namespace didud
