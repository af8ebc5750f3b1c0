#pragma once
// A small popup menu: top-level items with a caption ("-" for a separator), a default flag and
// a click action, shown at a screen position.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace didud {

struct TPopupItem {
    std::string Caption;
    bool Default = false;
    std::function<void()> OnClick;

    bool IsSeparator() const { return Caption == "-"; }
    void Click() const {
        if (OnClick) {
            OnClick();
        }
    }
};

class TPopupMenu {
public:
    TPopupMenu() = default;
    TPopupMenu(const TPopupMenu&) = delete;
    TPopupMenu& operator=(const TPopupMenu&) = delete;

    bool AutoPopup = true;
    // The component that opened the menu last (the tray icon).
    const void* PopupComponent = nullptr;
    std::vector<TPopupItem> Items;
    // Runs just before the menu opens.
    std::function<void()> OnPopup;

    // Adds an item; returns its index in Items.
    std::size_t Add(std::string caption, std::function<void()> onClick = {});
    std::size_t AddSeparator() { return Add("-"); }

    // Shows the menu at (x, y) in screen coordinates, for `window`; returns when it closes,
    // after running the chosen item's click action.
    void Popup(HWND window, int x, int y);
};

} // namespace didud
