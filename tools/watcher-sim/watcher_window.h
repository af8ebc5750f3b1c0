#pragma once
// One watcher window: a visible top-level window titled "ZAF Watch (<server>)" with the four
// controls another program reads (1037 address, 1027 server name, 1015 game-state text, 1010 whose
// enabled state is the game indicator), labels beside them and a button to end or start the game
// by hand.

#include "tools/simkit/handler_window.h"
#include "tools/simkit/handles.h"

#include <functional>
#include <string>

namespace watchersim {

inline constexpr int kAddressId = 1037;
inline constexpr int kServerNameId = 1027;
inline constexpr int kGameStateId = 1015;
inline constexpr int kIndicatorId = 1010;

struct WatcherState {
    std::string title;
    std::string address;
    std::string serverName;
    std::string gameState;
    bool indicatorEnabled = true;
};

class WatcherWindow final : public simkit::MessageHandler {
public:
    // number: 1 for the first window, 2 for the second, ...; prints use "w<number> " from 2 on.
    WatcherWindow(int number, HFONT font, std::function<void(int number)> onClosed);
    ~WatcherWindow();
    WatcherWindow(const WatcherWindow&) = delete;
    WatcherWindow& operator=(const WatcherWindow&) = delete;

    bool Create(const WatcherState& state, int x, int y);
    bool IsOpen() const { return static_cast<bool>(window_); }
    HWND Handle() const { return window_.get(); }

    // Each prints what it changed. False (and a printed reason) when the control is gone.
    bool SetControlText(int id, const std::string& text);
    bool SetIndicator(bool enabled);
    void SetTitle(const std::string& title);
    bool RemoveControl(int id);
    void Close();
    void PrintState() const;

    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Print(const std::string& text) const;
    HWND Control(int id) const;
    void AddChild(const char* className, const char* text, DWORD style, int id, int x, int y, int w,
                  int h);
    void SyncToggleButton();

    int number_;
    HFONT font_;
    std::function<void(int)> onClosed_;
    simkit::UniqueWindow window_;
};

} // namespace watchersim
