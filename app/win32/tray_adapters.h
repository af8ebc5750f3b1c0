#pragma once
// The tray icon and its menu as the main window's logic sees them: the icon behind TForm1's
// TrayIconPort, and menu items that follow TForm1's menu-item models.

#include "app/controls.h"
#include "app/main_form_host.h"
#include "desktop/win32/popup_menu.h"
#include "desktop/win32/tray_icon.h"

namespace didud {

class TrayIconAdapter final : public TrayIconPort {
public:
    explicit TrayIconAdapter(TTrayIcon& tray) : tray_(tray) {}

    const std::string& Hint() const override { return tray_.Hint(); }
    void SetHint(const std::string& hint) override { tray_.SetHint(hint); }
    int ImageIndex() const override { return tray_.ImageIndex(); }
    void SetImageIndex(int index) override { tray_.SetImageIndex(index); }
    void SetEnabled(bool enabled) override { tray_.SetEnabled(enabled); }
    void SetMinimizeToTray(bool minimizeToTray) override {
        tray_.SetMinimizeToTray(minimizeToTray);
    }
    void ShowIcon() override { tray_.ShowIcon(); }
    void HideIcon() override { tray_.HideIcon(); }
    void ShowApplication() override { tray_.ShowApplication(); }

private:
    TTrayIcon& tray_;
};

// Adds an item that mirrors `model`: its caption, its default flag (kept in step through the
// model's Changed) and its click. The menu must outlive the model's binding.
inline void AddMenuItemFor(TPopupMenu& menu, TMenuItem& model) {
    const std::size_t index = menu.Add(model.Caption(), [&model] { model.Click(); });
    menu.Items[index].Default = model.Default();
    model.Changed = [&menu, &model, index] { menu.Items[index].Default = model.Default(); };
}

} // namespace didud
