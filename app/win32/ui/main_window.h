#pragma once
// The main window on Windows: creates the real controls of TForm1, keeps each one in step with
// its model, turns clicks, edits and timer ticks into calls on the form, and minimises the
// application window instead of itself.

#include "app/main_form.h"
#include "app/win32/control_binding.h"
#include "app/win32/ui/gif_banner.h"
#include "desktop/win32/application_window.h"
#include "desktop/win32/win32_handles.h"
#include "resources/resource_ids.h"

#include <windows.h>

namespace didud {

inline constexpr const char* MainWindowClass = IDW_MAIN_CLASS;

class MainWindow {
public:
    MainWindow(ApplicationWindow& app, TForm1& form);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    // Creates the window hidden, with every control in the state of its model, binds the
    // models and timers, and makes it the application's main form. False when it failed.
    bool Create();
    // Makes the window visible.
    void Show();
    // Closes the window as the title bar's close button does.
    void Close();
    HWND Handle() const { return window_.get(); }

    // For the message loop: keyboard navigation between the controls (Tab, Space, Enter).
    // True when the message was handled and must not be dispatched.
    bool PreTranslateMessage(MSG& message);

    // The window's dots per inch, fixed at creation; its layout is scaled by dpi / 96.
    int Dpi() const { return dpi_; }

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    int Scale(int value) const { return MulDiv(value, dpi_, 96); }
    HWND CreateChild(const char* className, const char* text, DWORD style, int id,
                     const RECT& at96);
    void CreateControls();
    void BindTimers();
    void UnbindModels();
    void ArmTimer(const TTimer& timer, UINT_PTR id);
    HBRUSH OnCtlColorStatic(HDC dc, HWND control);

    ApplicationWindow& app_;
    TForm1& form_;
    // Declared before the window so that they outlive it.
    UniqueGdiObject font_;
    UniqueIcon bigIcon_;
    UniqueIcon smallIcon_;
    UniqueWindow window_;
    HWND tooltip_ = nullptr; // owned by the main window: destroyed with it
    int dpi_ = 96;
    ControlBinder<TForm1> controls_{form_};
    bool timersBound_ = false;
    int visibilityHook_ = 0; // on the application window
};

} // namespace didud
