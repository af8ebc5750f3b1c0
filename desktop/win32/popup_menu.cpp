/*
 * Builds a fresh Win32 popup menu from Items on each Popup call, tracks it modally and runs the
 * chosen item's action; the menu handle lives only for that call.
 */
#include "desktop/win32/popup_menu.h"

#include "desktop/win32/win32_handles.h"

namespace didud {

std::size_t TPopupMenu::Add(std::string caption, std::function<void()> onClick) {
    TPopupItem item;
    item.Caption = std::move(caption);
    item.OnClick = std::move(onClick);
    Items.push_back(std::move(item));
    return Items.size() - 1;
}

void TPopupMenu::Popup(HWND window, int x, int y) {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) {
        return;
    }
    for (std::size_t i = 0; i < Items.size(); ++i) {
        const TPopupItem& item = Items[i];
        // Command ids are the index plus one because TrackPopupMenu with TPM_RETURNCMD returns 0
        // when nothing is chosen; item 0 gets id 1.
        const UINT id = static_cast<UINT>(i + 1);
        if (item.IsSeparator()) {
            AppendMenuA(menu.get(), MF_SEPARATOR, 0, nullptr);
            continue;
        }
        AppendMenuA(menu.get(), MF_STRING, id, item.Caption.c_str());
        if (item.Default) {
            SetMenuDefaultItem(menu.get(), id, FALSE);
        }
    }
    if (OnPopup) {
        OnPopup();
    }
    const int chosen = static_cast<int>(TrackPopupMenu(
        menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, window, nullptr));
    // Zero means the menu was dismissed; the bound check covers Items shrinking in OnPopup after
    // the menu was built.
    if (chosen > 0 && static_cast<std::size_t>(chosen) <= Items.size()) {
        // The action may change the menu: run a copy of the item.
        const TPopupItem item = Items[static_cast<std::size_t>(chosen - 1)];
        item.Click();
    }
}

} // namespace didud
