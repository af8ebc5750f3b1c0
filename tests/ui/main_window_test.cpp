// The main window's binding under Wine: models drive the real controls, the user's actions
// reach the models and the form's handlers, timers tick the models.

#include "app/win32/ui/about_dialog.h"
#include "app/win32/ui/gif_banner.h"
#include "app/win32/ui/main_window.h"
#include "app/win32/ui/picture_resource.h"
#include "resources/resource_ids.h"
#include "tests/ui/ui_harness.h"
#include "tools/drive/wait.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

namespace didud::test {
namespace {

using drive::WaitUntil;
// Upper bound in milliseconds for every WaitUntil in these tests, so a condition that is slow to
// arrive only fails after ten seconds.
constexpr DWORD kWaitMs = 10000;

// Builds a fresh harness for each test, so every test starts from the state that window creation
// and FormCreate leave behind.
class MainWindowTest : public ::testing::Test {
protected:
    // ASSERT_TRUE in SetUp stops the test when the window cannot be created. The two timers are
    // disabled only after Start returns, so this setting holds whatever Start did to them.
    void SetUp() override {
        h = std::make_unique<MainWindowHarness>();
        ASSERT_TRUE(h->Start());
        // The poll and the ping would rewrite the labels under the test's feet.
        h->form.tmrDetectSvrStatusChange.SetEnabled(false);
        h->form.tmrPingSkype.SetEnabled(false);
    }
    // The harness is destroyed before the drain, so a WM_QUIT posted while the window is torn down
    // is removed here and cannot reach the next test on this thread.
    void TearDown() override {
        h.reset();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    // Owned here and reset in TearDown before the message queue is drained.
    std::unique_ptr<MainWindowHarness> h;
};

TEST_F(MainWindowTest, StartsAsTheFormLeftIt) {
    HWND window = h->window.Handle();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window)); // FormCreate showed it through the host
    EXPECT_EQ(TextOf(window), "ZAF Didud - 0.2");
    EXPECT_EQ(h->app.MainForm, window);
    // The form's owner is the application window created by the harness, not the desktop.
    EXPECT_EQ(GetWindow(window, GW_OWNER), h->app.Handle());
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    EXPECT_STREQ(className, "TForm1");

    // Only the system menu and the minimise box are present: with no maximise box and no sizing
    // border, the client size checked below cannot change.
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    RECT client;
    GetClientRect(window, &client);
    // The client size is given in 96-DPI units and scaled. At 120 DPI, MulDiv(439, 120, 96) gives
    // 549 and MulDiv(183, 120, 96) gives 229, since MulDiv rounds 548.75 and 228.75.
    EXPECT_EQ(client.right, MulDiv(439, h->window.Dpi(), 96));
    EXPECT_EQ(client.bottom, MulDiv(183, h->window.Dpi(), 96));

    EXPECT_EQ(TextOf(h->Control(IDC_MAIN_SERVER_NAME)), "< Please start ZAF Watch >");
    EXPECT_EQ(TextOf(h->Control(IDC_MAIN_SKYPE_STATUS)), "doesn't respond");
    EXPECT_EQ(TextOf(h->Control(IDC_MAIN_WATCHER_STATUS)), "not running");
    // The check box starts unchecked and disabled. It becomes enabled only when the poll finds a
    // watcher window, as PollingFollowsTheWatcher shows.
    EXPECT_EQ(SendMessageA(h->Control(IDC_MAIN_DIDUD), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(h->Control(IDC_MAIN_DIDUD)));
    EXPECT_FALSE(IsWindowVisible(h->Control(IDC_MAIN_PICTURE_OK)));
    EXPECT_TRUE(IsWindowVisible(h->Control(IDC_MAIN_PICTURE_NOT_OK)));
    EXPECT_FALSE(IsWindowVisible(h->Control(IDC_MAIN_PHONE_WARNING)));
    // The server name box is left out of the tab order.
    EXPECT_EQ(GetWindowLongA(h->Control(IDC_MAIN_SERVER_NAME), GWL_STYLE) & WS_TABSTOP, 0);
}

// Each label model's SetText and SetVisible must reach its own static control at once, with no
// message pumping between the model call and the check.
TEST_F(MainWindowTest, LabelTextsFollowTheirModels) {
    const std::pair<TLabel*, int> labels[] = {
        {&h->form.lblserveuraddr, IDC_MAIN_SERVER_ADDR},
        {&h->form.lblgamestate, IDC_MAIN_GAME_STATE},
        {&h->form.lblskypecnx, IDC_MAIN_SKYPE_STATUS},
        {&h->form.lblzafwst, IDC_MAIN_WATCHER_STATUS},
        {&h->form.lblphonenumberst, IDC_MAIN_PHONE_WARNING},
    };
    for (const auto& [label, id] : labels) {
        // SCOPED_TRACE adds the control id to any failure, because the same expectations run for
        // five controls.
        SCOPED_TRACE(id);
        label->SetText("10.0.0.7:27960 text");
        EXPECT_EQ(TextOf(h->Control(id)), "10.0.0.7:27960 text");
        label->SetVisible(false);
        EXPECT_FALSE(IsWindowVisible(h->Control(id)));
        label->SetVisible(true);
        EXPECT_TRUE(IsWindowVisible(h->Control(id)));
        // The empty string comes last, so a control that ignored empty text would still show the
        // earlier text and fail.
        label->SetText("");
        EXPECT_EQ(TextOf(h->Control(id)), "");
    }
}

// The colour a label is painted with, as the window answers WM_CTLCOLORSTATIC.
COLORREF PaintedColour(HWND window, HWND label) {
    // A memory DC stands in for the paint DC. The window's WM_CTLCOLORSTATIC handler sets the text
    // colour on it, GetTextColor reads that colour back, and the brush it returns is ignored. The
    // DC is deleted before returning.
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageA(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(label));
    const COLORREF colour = GetTextColor(dc);
    DeleteDC(dc);
    return colour;
}

TEST_F(MainWindowTest, LabelColoursFollowTheirModels) {
    HWND window = h->window.Handle();
    const std::pair<TLabel*, int> labels[] = {
        {&h->form.lblskypecnx, IDC_MAIN_SKYPE_STATUS},
        {&h->form.lblzafwst, IDC_MAIN_WATCHER_STATUS},
        {&h->form.lblgamestate, IDC_MAIN_GAME_STATE},
    };
    for (const auto& [label, id] : labels) {
        SCOPED_TRACE(id);
        label->SetColour(TextColour::Red);
        EXPECT_EQ(PaintedColour(window, h->Control(id)), RGB(255, 0, 0));
        label->SetColour(TextColour::WindowText);
        EXPECT_EQ(PaintedColour(window, h->Control(id)), GetSysColor(COLOR_WINDOWTEXT));
    }
    // No model call is made for these two labels. The phone warning must already paint red, and
    // the address caption must paint in the system window text colour.
    EXPECT_EQ(PaintedColour(window, h->Control(IDC_MAIN_PHONE_WARNING)), RGB(255, 0, 0));
    EXPECT_EQ(PaintedColour(window, h->Control(IDC_MAIN_ADDR_CAPTION)),
              GetSysColor(COLOR_WINDOWTEXT));
}

TEST_F(MainWindowTest, PicturesFollowTheirModels) {
    // The flags cover all four combinations, including both pictures shown and both hidden, so
    // each picture must follow only its own model.
    const bool states[][2] = {{true, false}, {false, true}, {false, false}, {true, true}};
    for (const auto& [ok, notOk] : states) {
        h->form.pngOK.SetVisible(ok);
        h->form.pngNOK.SetVisible(notOk);
        // IsWindowVisible returns a BOOL. It is compared with FALSE to get a bool for comparing
        // with the flag.
        EXPECT_EQ(IsWindowVisible(h->Control(IDC_MAIN_PICTURE_OK)) != FALSE, ok);
        EXPECT_EQ(IsWindowVisible(h->Control(IDC_MAIN_PICTURE_NOT_OK)) != FALSE, notOk);
    }
}

TEST_F(MainWindowTest, CheckBoxFollowsItsModel) {
    HWND box = h->Control(IDC_MAIN_DIDUD);
    // The box is enabled first, so the check state is set and read back on an enabled control.
    h->form.cbDidud.SetEnabled(true);
    EXPECT_TRUE(IsWindowEnabled(box));
    h->form.cbDidud.SetChecked(true);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    h->form.cbDidud.SetChecked(false);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    h->form.cbDidud.SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(box));
}

TEST_F(MainWindowTest, ClickingTheCheckBoxRunsTheFormsHandler) {
    h->settings.MinimizeOnDidudOn = true; // the handler's visible trace
    h->settings.UseSilentMode = false;
    HWND box = h->Control(IDC_MAIN_DIDUD);
    h->form.cbDidud.SetEnabled(true);

    // A real click (BM_CLICK) and the notification alone (WM_COMMAND) take the same road.
    const auto clickers = {
        +[](HWND, HWND b) { SendMessageA(b, BM_CLICK, 0, 0); },
        +[](HWND w, HWND b) {
            SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_MAIN_DIDUD, BN_CLICKED),
                         reinterpret_cast<LPARAM>(b));
        },
    };
    // The unary plus turns both captureless lambdas into plain function pointers, so clickers is
    // an initializer_list of a single type.
    for (auto click : clickers) {
        // The counter is read afresh for each clicker, because the first round leaves it one
        // higher. For example, it goes from 0 to 1 in the first round, and the second round then
        // expects 2.
        const int minimizedBefore = h->host.minimized;
        click(h->window.Handle(), box);
        // Both the model and the control must show the new state. The host counter rises only on
        // the click that checks the box.
        EXPECT_TRUE(h->form.cbDidud.Checked());
        EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(h->host.minimized, minimizedBefore + 1);
        click(h->window.Handle(), box);
        EXPECT_FALSE(h->form.cbDidud.Checked());
        EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        EXPECT_EQ(h->host.minimized, minimizedBefore + 1); // unchecking minimises nothing
    }
}

// SetWindowTextA sends WM_SETTEXT synchronously, so the model is read straight after it without
// pumping messages.
TEST_F(MainWindowTest, ServerNameBoxGoesBothWays) {
    HWND edit = h->Control(IDC_MAIN_SERVER_NAME);
    h->form.edtServerName.SetText("Friday night server");
    EXPECT_EQ(TextOf(edit), "Friday night server");
    // The user types: the model takes the text.
    SetWindowTextA(edit, "typed by hand");
    EXPECT_EQ(h->form.edtServerName.Text(), "typed by hand");
    EXPECT_EQ(TextOf(edit), "typed by hand");
}

// A fresh harness starts each host counter at zero, so one click must give exactly one call of
// each handler.
TEST_F(MainWindowTest, ButtonsRunTheirHandlers) {
    SendMessageA(h->Control(IDC_MAIN_ABOUT), BM_CLICK, 0, 0);
    EXPECT_EQ(h->host.about, 1);
    SendMessageA(h->Control(IDC_MAIN_OPTIONS), BM_CLICK, 0, 0);
    EXPECT_EQ(h->host.options, 1);
}

// The close button destroys the window and clears the application's main form. It also leaves a
// WM_QUIT in the thread's queue, which this test removes itself, so the drain in TearDown finds
// nothing.
TEST_F(MainWindowTest, CloseButtonClosesTheWindowAndEndsTheLoop) {
    SendMessageA(h->Control(IDC_MAIN_CLOSE), BM_CLICK, 0, 0);
    EXPECT_EQ(h->window.Handle(), nullptr);
    EXPECT_EQ(h->app.MainForm, nullptr);
    EXPECT_EQ(h->registry.CurrentPath(), ""); // FormClose freed the settings accessor
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(MainWindowTest, MinimiseButtonMinimisesTheApplicationWindow) {
    // SC_MINIMIZE sent to the form makes the application window iconic while the form itself stays
    // non-iconic. Both states are polled with WaitUntil rather than read once.
    SendMessageA(h->window.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitUntil([&] { return IsIconic(h->app.Handle()) != FALSE; }, kWaitMs));
    EXPECT_FALSE(IsIconic(h->window.Handle()));
    // The restore is checked as well, so the application window is left non-iconic for teardown.
    h->app.Restore();
    EXPECT_TRUE(WaitUntil([&] { return IsIconic(h->app.Handle()) == FALSE; }, kWaitMs));
}

// Each timer model gets a 20 ms interval and a counting handler. The test passes once the handler
// has run twice through the window's own timers. The handler is then cleared, because it captures
// ticks, a local that goes out of scope.
TEST_F(MainWindowTest, TimerModelsTickThroughWindowTimers) {
    TTimer* timers[] = {&h->form.tmrPingSkype, &h->form.tmrletRingPhone,
                        &h->form.tmrDetectSvrStatusChange, &h->form.tmrSafetyTimer};
    for (TTimer* timer : timers) {
        int ticks = 0;
        timer->OnTimer = [&ticks] { ++ticks; };
        timer->SetInterval(20);
        timer->SetEnabled(true);
        // The test waits for two ticks, not one, so a single immediate call on enabling would not
        // satisfy it.
        EXPECT_TRUE(WaitUntil([&] { return ticks >= 2; }, kWaitMs));
        timer->SetEnabled(false);
        timer->OnTimer = nullptr;
    }
}

TEST_F(MainWindowTest, PollingFollowsTheWatcher) {
    // Both flags are set true before the poll starts. With them set and a watcher window present,
    // the check box is expected to become enabled.
    h->form.FSkypeAlive = true;
    h->form.FPongReceived = true;
    // The fake desktop now lists one watcher window, and the poll copies its three control texts
    // into the labels.
    h->desktop.windows = {WatcherShowing("10.1.2.3:27960", "Sunday cup", "Playing")};
    h->form.tmrDetectSvrStatusChange.SetEnabled(true);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return TextOf(h->Control(IDC_MAIN_SERVER_NAME)) == "Sunday cup" &&
                   TextOf(h->Control(IDC_MAIN_SERVER_ADDR)) == "10.1.2.3:27960" &&
                   TextOf(h->Control(IDC_MAIN_GAME_STATE)) == "Playing" &&
                   IsWindowEnabled(h->Control(IDC_MAIN_DIDUD));
        },
        kWaitMs));
    // With no watcher window, the next poll must restore the starting server name text and disable
    // the check box again.
    h->desktop.windows.clear();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return TextOf(h->Control(IDC_MAIN_SERVER_NAME)) == "< Please start ZAF Watch >" &&
                   !IsWindowEnabled(h->Control(IDC_MAIN_DIDUD));
        },
        kWaitMs));
}

TEST_F(MainWindowTest, BannerAnimatesAndOpensItsPageOnClick) {
    // The banner must report eight frames, and waiting for a nonzero frame proves the animation
    // has moved past frame 0. A press and release at (10, 10) make one click, which must open the
    // banner page exactly once through the host.
    HWND banner = h->Control(IDC_MAIN_BANNER);
    EXPECT_EQ(BannerFrameCount(banner), 8u);
    EXPECT_TRUE(WaitUntil([&] { return BannerCurrentFrame(banner) != 0; }, kWaitMs));
    EXPECT_EQ(GetClassLongPtrA(banner, GCLP_HCURSOR),
              reinterpret_cast<ULONG_PTR>(LoadCursor(nullptr, IDC_HAND)));
    SendMessageA(banner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageA(banner, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    ASSERT_EQ(h->host.pages.size(), 1u);
    EXPECT_EQ(h->host.pages[0], BannerAddress);
}

TEST_F(MainWindowTest, BannerRestsWhileUnseenAndGoesOnWhereItStopped) {
    HWND banner = h->Control(IDC_MAIN_BANNER);
    HWND window = h->window.Handle();
    const auto animating = [banner] { return BannerAnimating(banner); };
    // Each hide must stop the animation, and 400 ms of pumping must leave the frame where it
    // stopped. On showing again, the next frame must be stoppedAt + 1 modulo the count: stopped at
    // frame 7 of 8, the banner resumes at frame 0.
    ASSERT_TRUE(WaitUntil(animating, kWaitMs));
    // Minimised with the program (its application window), then hidden as in the tray.
    const std::function<void()> hides[] = {
        [&] { SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
        [&] { ShowWindow(window, SW_HIDE); },
    };
    const std::function<void()> shows[] = {
        [&] { h->app.Restore(); },
        [&] { ShowWindow(window, SW_SHOW); },
    };
    // hides and shows are paired by index. Round 0 minimises the application and restores it, and
    // round 1 hides and shows the form itself.
    for (std::size_t i = 0; i < std::size(hides); ++i) {
        SCOPED_TRACE(i);
        hides[i]();
        EXPECT_TRUE(WaitUntil([&] { return !animating(); }, kWaitMs));
        const std::uint32_t stoppedAt = BannerCurrentFrame(banner);
        drive::PumpFor(400); // several frames' time
        EXPECT_EQ(BannerCurrentFrame(banner), stoppedAt);
        shows[i]();
        EXPECT_TRUE(WaitUntil(animating, kWaitMs));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return BannerCurrentFrame(banner) == (stoppedAt + 1) % BannerFrameCount(banner);
            },
            kWaitMs));
    }
}

// The banner keeps only the first frame and what each frame changes: every frame it shows must
// still be the decoded frame, pixel for pixel, through two rounds of the animation.
TEST_F(MainWindowTest, BannerShowsEachFrameAsDecoded) {
    HWND banner = h->Control(IDC_MAIN_BANNER);
    RECT client{};
    GetClientRect(banner, &client);
    // The reference frames are decoded at the banner's own client size over the button face
    // colour, so they match pixel for pixel what the banner should draw.
    const auto frames =
        LoadAnimationResource(GetModuleHandleA(nullptr), IDR_GIF_BANNER, client.right,
                              client.bottom, GetSysColor(COLOR_BTNFACE));
    ASSERT_EQ(frames.size(), BannerFrameCount(banner));
    void* bits = nullptr;
    // The banner's WM_PRINTCLIENT output lands in this bitmap, whose pixels bits points at. The
    // comparison below reads them as 32-bit values.
    const PictureBitmap shown(client.right, client.bottom, &bits);
    ASSERT_NE(bits, nullptr);
    const UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    const std::size_t pixels = static_cast<std::size_t>(client.right) * client.bottom;
    std::uint32_t last = BannerCurrentFrame(banner);
    // Two rounds of eight frames mean sixteen frame changes, so the wrap from the last frame back
    // to frame 0 is checked as well.
    for (std::size_t seen = 0; seen < 2 * frames.size(); ++seen) {
        ASSERT_TRUE(WaitUntil([&] { return BannerCurrentFrame(banner) != last; }, kWaitMs));
        last = BannerCurrentFrame(banner);
        {
            // The bitmap is selected only for the print. Leaving the scope deselects it before its
            // bits are read.
            const SelectedObject selected(dc.get(), shown.Handle());
            SendMessageA(banner, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
        }
        // GdiFlush makes any batched drawing reach the DIB bits before they are compared.
        GdiFlush();
        DIBSECTION expected{};
        ASSERT_NE(GetObjectA(frames[last].picture.Handle(), sizeof expected, &expected), 0);
        const auto* want = static_cast<const std::uint32_t*>(expected.dsBm.bmBits);
        const auto* got = static_cast<const std::uint32_t*>(bits);
        std::size_t different = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            // Only the low 24 bits, the colour, are compared, and the top byte is ignored.
            different += ((want[i] ^ got[i]) & 0x00FFFFFFu) != 0 ? 1 : 0;
        }
        EXPECT_EQ(different, 0u) << "frame " << last;
    }
}

// Both status pictures must be 32 by 32 with alpha in the top byte. Pixel 0, a corner, must be
// fully transparent, and pixel 16 * 32 + 16 = 528, the middle, fully opaque. The last line expects
// an id the resources do not hold to give an empty picture, not an error.
TEST(PictureResourceTest, PicturesDecodeWithTheirTransparency) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    for (const int id : {IDR_PNG_OK, IDR_PNG_NOK}) {
        SCOPED_TRACE(id);
        const PictureBitmap picture = LoadPictureResource(instance, id);
        ASSERT_FALSE(picture.Empty());
        EXPECT_EQ(picture.Width(), 32);
        EXPECT_EQ(picture.Height(), 32);
        DIBSECTION dib{};
        // GetObjectA returns the full DIBSECTION size only for a DIB section, which is what makes
        // bmBits usable below.
        ASSERT_EQ(GetObjectA(picture.Handle(), sizeof dib, &dib), static_cast<int>(sizeof dib));
        const auto* pixels = static_cast<const std::uint32_t*>(dib.dsBm.bmBits);
        EXPECT_EQ(pixels[0] >> 24, 0u);               // a transparent corner
        EXPECT_EQ(pixels[16 * 32 + 16] >> 24, 0xFFu); // an opaque middle
    }
    const PictureBitmap about = LoadPictureResource(instance, IDR_PNG_ABOUT);
    EXPECT_EQ(about.Width(), 64);
    EXPECT_TRUE(LoadPictureResource(instance, IDR_GIF_BANNER + 100).Empty());
}

TEST(PictureResourceTest, AnimationFramesAreDrawnAtTheirSizeWithWhatChangesBetweenThem) {
    // Every frame must have the requested 409 by 38 size and at least 20 ms of delay. Its change
    // rectangles must be non-empty and cover less than 409 * 38 / 2 = 7771 pixels in all.
    const auto frames = LoadAnimationResource(GetModuleHandleA(nullptr), IDR_GIF_BANNER, 409, 38,
                                              RGB(240, 240, 240));
    ASSERT_EQ(frames.size(), 8u);
    for (const AnimationFrame& frame : frames) {
        EXPECT_EQ(frame.picture.Width(), 409);
        EXPECT_EQ(frame.picture.Height(), 38);
        EXPECT_GE(frame.delayMs, 20u);
        // Only the moving parts change from one frame to the next.
        LONG area = 0;
        for (const RECT& part : frame.changesToNext) {
            EXPECT_FALSE(IsRectEmpty(&part));
            area += (part.right - part.left) * (part.bottom - part.top);
        }
        EXPECT_LT(area, 409 * 38 / 2);
    }
    // The last two frames are alike: nothing is repainted between them.
    EXPECT_TRUE(frames[6].changesToNext.empty());
    // The last frame's changes lead back to frame 0, so they cannot be empty.
    EXPECT_FALSE(frames[7].changesToNext.empty());
}

TEST_F(MainWindowTest, HintsAreRegistered) {
    HWND tooltip = nullptr;
    // The tooltip window is found by class name among the thread's windows, and the callback
    // returns FALSE to stop at the first match.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM found) {
            char name[64] = {};
            GetClassNameA(w, name, sizeof name);
            if (std::string(name) == TOOLTIPS_CLASSA) {
                *reinterpret_cast<HWND*>(found) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tooltip));
    ASSERT_NE(tooltip, nullptr);
    const std::pair<int, const char*> hints[] = {
        {IDC_MAIN_SERVER_NAME, "Display the name of the current monitored server"},
        {IDC_MAIN_DIDUD, "Makes your phone ring a specified amount of time when a game ends"},
        {IDC_MAIN_SKYPE_STATUS, "Show the status of Skype"},
        {IDC_MAIN_WATCHER_STATUS, "Show the status of ZAF Watch"},
        {IDC_MAIN_PICTURE_OK, "ready"},
        {IDC_MAIN_PICTURE_NOT_OK, "not working"},
    };
    for (const auto& [id, text] : hints) {
        char buffer[256] = {};
        TTTOOLINFOA tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = h->window.Handle();
        // Each tool is looked up on the main window with the control's handle as its id.
        tool.uId = reinterpret_cast<UINT_PTR>(h->Control(id));
        tool.lpszText = buffer;
        // TTM_GETTEXTA copies the tool text into the zeroed buffer. A tool that is not registered
        // leaves it empty, so the comparison fails.
        SendMessageA(tooltip, TTM_GETTEXTA, sizeof buffer, reinterpret_cast<LPARAM>(&tool));
        EXPECT_STREQ(buffer, text) << id;
    }
}

TEST(AboutDialogTest, ShowsTitleOpensPagesAndIgnoresEscape) {
    std::vector<std::string> opened;
    Tfrm_about about(GetModuleHandleA(nullptr),
                     [&opened](HWND, const std::string& address) { opened.push_back(address); });
    std::string caption, title, author, credit;
    // OnShown runs while the dialog is up. The posted commands are handled in order once its loop
    // runs, so both pages open before IDCANCEL arrives, and IDOK then ends ShowModal.
    about.OnShown = [&](HWND dialog) {
        caption = TextOf(dialog);
        title = TextOf(GetDlgItem(dialog, IDC_ABOUT_TITLE));
        author = TextOf(GetDlgItem(dialog, IDC_ABOUT_AUTHOR));
        credit = TextOf(GetDlgItem(dialog, IDC_ABOUT_CREDIT));
        // The dialog has no control with id IDCANCEL.
        EXPECT_EQ(GetDlgItem(dialog, IDCANCEL), nullptr);
        const auto post = [dialog](int id) {
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        };
        post(IDC_ABOUT_HELP);
        post(IDC_ABOUT_WATCHER);
        post(IDCANCEL); // what Escape sends: it must leave the dialog open
        post(IDOK);     // so this one closes it
    };
    EXPECT_EQ(about.ShowModal(nullptr), IDOK);
    EXPECT_EQ(caption, "About ZAF Didud");
    EXPECT_EQ(title, "ZAF Didud - 0.2");
    EXPECT_FALSE(author.empty());
    EXPECT_NE(credit.find("ZAF Watch"), std::string::npos);
    // The pages must open in the order their clicks were posted.
    EXPECT_EQ(opened, (std::vector<std::string>{HelpAddress, WatcherPageAddress}));
}

TEST(AboutDialogTest, TitleBarCloseEndsIt) {
    Tfrm_about about(GetModuleHandleA(nullptr), [](HWND, const std::string&) {});
    // WM_CLOSE must end the dialog with IDCANCEL, even though a posted IDCANCEL command leaves it
    // open.
    about.OnShown = [](HWND dialog) { PostMessageA(dialog, WM_CLOSE, 0, 0); };
    EXPECT_EQ(about.ShowModal(nullptr), IDCANCEL);
}

} // namespace
} // namespace didud::test
