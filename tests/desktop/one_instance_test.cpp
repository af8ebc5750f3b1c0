/*
 * Checks the single-instance guard. It covers the two mutex names built from the title and
 * identifier, and that a first copy keeps only the instance mutex while the check mutex lasts just
 * for the check. It also covers how the guard behaves when another check is under way or an event
 * holds the instance name. Probe processes then show that a second copy quits and restores the
 * first, and that another identifier runs alongside. A killed first copy's abandoned mutex lets
 * the next copy be first.
 */
#include "desktop/one_instance_names.h"
#include "desktop/win32/one_instance.h"
#include "tools/drive/drive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace didud {
namespace {

using drive::ChildProcess;
using drive::WaitUntil;

constexpr DWORD kWaitMs = 10000;

std::unique_ptr<ChildProcess> Probe(const std::string& args) {
    return ChildProcess::Start(drive::BesideThisProgram("one_instance_probe.exe"), args);
}

// The next line the probe printed; empty when none came.
std::string NextLine(ChildProcess& probe) {
    // Waits up to 20 s; when no line comes, the empty string matches none of the expected
    // outcomes.
    return probe.WaitForLine("", 20000).value_or("");
}

HWND FindApplicationWindow() {
    // Looks for a top-level window by the application window class and the exact title the probe
    // gives it.
    return FindWindowExA(nullptr, nullptr, ApplicationWindowClass, "ZAF Didud ");
}

TEST(OneInstanceTest, MutexNamesComeFromTheTitleAndIdentifier) {
    ApplicationWindow application(GetModuleHandleA(nullptr), "ZAF Didud ");
    InstanceMutexes mutexes;
    TOneInstance guard(application, mutexes);
    guard.Identifier = "varedazo";
    // Each name is the title, then the identifier, then ".OneInstance.", then a suffix that tells
    // the two mutexes apart.
    EXPECT_EQ(guard.CheckMutexName(), "ZAF Didud varedazo.OneInstance.CriticalSection");
    EXPECT_EQ(guard.InstanceMutexName(), "ZAF Didud varedazo.OneInstance.Default");
    // Backslashes in both parts become forward slashes: "C:\APP\DIDUD.EXE" and "x\y" give
    // "C:/APP/DIDUD.EXEx/y.OneInstance.".
    EXPECT_EQ(OneInstanceBaseName("C:\\APP\\DIDUD.EXE", "x\\y"),
              "C:/APP/DIDUD.EXEx/y.OneInstance.");
}

TEST(OneInstanceTest, TheFirstCopyKeepsTheInstanceMutexOwned) {
    {
        // A title of its own keeps this test's mutex names apart from the other tests and from the
        // probes.
        ApplicationWindow application(GetModuleHandleA(nullptr), "ZAF Didud test-own ");
        InstanceMutexes mutexes;
        TOneInstance guard(application, mutexes);
        guard.Identifier = "varedazo";
        EXPECT_FALSE(guard.CheckInstance());
        EXPECT_TRUE(application.ShowMainForm);
        EXPECT_TRUE(mutexes.OwnsInstance());
        // The check mutex lives only during the test.
        UniqueKernelHandle check(OpenMutexA(SYNCHRONIZE, FALSE, guard.CheckMutexName().c_str()));
        EXPECT_FALSE(check);
        UniqueKernelHandle instance(
            OpenMutexA(SYNCHRONIZE, FALSE, guard.InstanceMutexName().c_str()));
        EXPECT_TRUE(instance);
    }
    // Gone with its owner.
    UniqueKernelHandle instance(
        OpenMutexA(SYNCHRONIZE, FALSE, "ZAF Didud test-ownvaredazo.OneInstance.Default"));
    EXPECT_FALSE(instance);
}

TEST(OneInstanceTest, ACopyThatMeetsAnotherCopysTestGivesWay) {
    ApplicationWindow application(GetModuleHandleA(nullptr), "ZAF Didud test-race ");
    InstanceMutexes mutexes;
    TOneInstance guard(application, mutexes);
    guard.Identifier = "varedazo";
    guard.ActivatePrevInstance = false;
    // Owning the check mutex here stands for another copy in the middle of its check. The guard
    // then reports another instance and creates no instance mutex.
    UniqueKernelHandle othersCheck(CreateMutexA(nullptr, TRUE, guard.CheckMutexName().c_str()));
    ASSERT_TRUE(othersCheck);
    EXPECT_TRUE(guard.AnotherInstanceRunning());
    EXPECT_FALSE(mutexes.Instance());
}

TEST(OneInstanceTest, AnInstanceNameHeldByAnotherKindOfObjectLeavesThisCopyFirst) {
    ApplicationWindow application(GetModuleHandleA(nullptr), "ZAF Didud test-event ");
    InstanceMutexes mutexes;
    TOneInstance guard(application, mutexes);
    guard.Identifier = "varedazo";
    // An event takes the instance mutex's name first, so no mutex of that name can exist. The
    // guard still lets this copy run as the first.
    UniqueKernelHandle event(CreateEventA(nullptr, TRUE, FALSE, guard.InstanceMutexName().c_str()));
    ASSERT_TRUE(event);
    EXPECT_FALSE(guard.CheckInstance());
    EXPECT_TRUE(application.ShowMainForm);
    EXPECT_FALSE(mutexes.OwnsInstance()) << "there is no mutex to own";
    // The test leaves no check mutex behind either.
    UniqueKernelHandle check(OpenMutexA(SYNCHRONIZE, FALSE, guard.CheckMutexName().c_str()));
    EXPECT_FALSE(check);
}

TEST(OneInstanceTest, ASecondProcessQuitsAndBringsTheFirstForward) {
    // The probes find the first copy by its window, so a window left from elsewhere would be
    // mistaken for it.
    ASSERT_EQ(FindApplicationWindow(), nullptr) << "another copy is running";
    // Held minimized so that the second copy's restoring it can be seen through IsIconic.
    const auto first = Probe("hold minimized");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(NextLine(*first), "first");
    HWND firstWindow = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            firstWindow = FindApplicationWindow();
            return firstWindow != nullptr && IsIconic(firstWindow);
        },
        kWaitMs));

    // Another identifier is another program: it runs beside the first.
    {
        const auto other = Probe("check other-id");
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(NextLine(*other), "first");
        EXPECT_TRUE(other->WaitForExit(20000));
    }

    const auto second = Probe("check");
    ASSERT_NE(second, nullptr);
    // The second copy shows no main form and finds a WM_QUIT queued for itself.
    EXPECT_EQ(NextLine(*second), "second showmain=0 quit=1");
    EXPECT_TRUE(second->WaitForExit(20000));
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(firstWindow); }, kWaitMs))
        << "the first copy's application window was not restored";

    // Killed without clean-up: the abandoned mutex makes the next copy the first.
    first->Kill();
    // Waits for the killed copy's window to go, so the next probe does not meet it.
    ASSERT_TRUE(WaitUntil([] { return FindApplicationWindow() == nullptr; }, kWaitMs));
    const auto next = Probe("check");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(NextLine(*next), "first");
    EXPECT_TRUE(next->WaitForExit(20000));
}

} // namespace
} // namespace didud
