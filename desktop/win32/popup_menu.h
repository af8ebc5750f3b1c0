#pragma once
// A small popup menu: top-level items with a caption ("-" for a separator), a default flag and
// a click action, shown at a screen position. An item may mirror one of the main window's
// menu-item models, whose caption, default flag and click it then uses.

#include "app/controls.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace didud {

struct TPopupItem {
    std::string Caption;
    bool Default = false;
    std::function<void()> OnClick;
    TMenuItem* Model = nullptr; // when set, the item follows this model

    const std::string& EffectiveCaption() const { return Model ? Model->Caption() : Caption; }
    bool IsSeparator() const { return EffectiveCaption() == "-"; }
    bool IsDefault() const { return Model ? Model->Default() : Default; }
    void Click() const;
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

    TPopupItem& Add(std::string caption, std::function<void()> onClick = {});
    TPopupItem& AddSeparator() { return Add("-"); }
    TPopupItem& Bind(TMenuItem& model);

    // Shows the menu at (x, y) in screen coordinates, for `window`; returns when it closes,
    // after running the chosen item's click action.
    void Popup(HWND window, int x, int y);
};

} // namespace didud
