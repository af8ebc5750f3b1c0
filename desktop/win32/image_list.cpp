/*
 * Keeps the icons of a TImageList as owned handles and notifies listeners: each change through
 * LoadFromResources, Add or Clear calls every onChange, and the destructor calls every onDestroy
 * once after emptying the listener list. GetIcon hands out a CopyIcon copy, so callers do not hold
 * the list's own handles.
 */
#include "desktop/win32/image_list.h"

#include <utility>

namespace didud {

TImageList::~TImageList() {
    // A listener may remove itself while it hears of the end: walk a copy.
    const std::vector<Listener> listeners = std::exchange(listeners_, {});
    for (const Listener& listener : listeners) {
        if (listener.onDestroy) {
            listener.onDestroy();
        }
    }
}

void TImageList::LoadFromResources(HINSTANCE module, std::initializer_list<int> ids) {
    icons_.clear();
    for (const int id : ids) {
        // A failed load still adds an empty entry, so index i keeps matching the i-th id and
        // GetIcon returns empty for it.
        icons_.emplace_back(static_cast<HICON>(
            LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, width_, height_, 0)));
    }
    Changed();
}

void TImageList::Add(UniqueIcon icon) {
    icons_.push_back(std::move(icon));
    Changed();
}

void TImageList::Clear() {
    icons_.clear();
    Changed();
}

UniqueIcon TImageList::GetIcon(int index) const {
    if (index < 0 || index >= Count() || !icons_[static_cast<std::size_t>(index)]) {
        return UniqueIcon{};
    }
    return UniqueIcon(CopyIcon(icons_[static_cast<std::size_t>(index)].get()));
}

int TImageList::AddListener(std::function<void()> onChange, std::function<void()> onDestroy) {
    // Ids start at 1 and only grow, so 0 names no listener and a removed id is not handed out
    // again.
    const int id = nextId_++;
    listeners_.push_back({id, std::move(onChange), std::move(onDestroy)});
    return id;
}

void TImageList::RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
}

void TImageList::Changed() {
    const std::vector<Listener> listeners = listeners_;
    for (const Listener& listener : listeners) {
        if (listener.onChange) {
            listener.onChange();
        }
    }
}

} // namespace didud
