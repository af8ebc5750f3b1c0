#include "desktop/one_instance_names.h"
#include "desktop/win32/one_instance.h"
#include "tests/desktop/child_process.h"
#include "tests/desktop/wait_until.h"

#include <gtest/gtest.h>

#include <string>

namespace didud {
namespace {

using test::BesideThisProgram;
using test::ChildProcess;
using test::WaitUntil;

std::string Probe(const std::string& args) {
    std::string line(1, '"');
    line.append(BesideThisProgram("one_instance_probe.exe")).append("\" ").append(args);
    return line;
}

HWND FindApplicationWindow() {
    return FindWindowExA(nullptr, nullptr, ApplicationWindowClass, "ZAF Didud ");
}

TEST(OneInstanceTest, MutexNamesComeFromTheTitleAndIdentifier) {
    ApplicationWindow application(GetModuleHandleA(nullptr), "ZAF Didud ");
    InstanceMutexes mutexes;
    TOneInstance guard(application, mutexes);
    guard.Identifier = "varedazo";
    EXPECT_EQ(guard.CheckMutexName(), "ZAF Didud varedazo.OneInstance.CriticalSection");
    EXPECT_EQ(guard.InstanceMutexName(), "ZAF Didud varedazo.OneInstance.Default");
    EXPECT_EQ(OneInstanceBaseName("C:\\APP\\DIDUD.EXE", "x\\y"),
              "C:/APP/DIDUD.EXEx/y.OneInstance.");
}

TEST(OneInstanceTest, TheFirstCopyKeepsTheInstanceMutexOwned) {
    {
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
    UniqueKernelHandle othersCheck(CreateMutexA(nullptr, TRUE, guard.CheckMutexName().c_str()));
    ASSERT_TRUE(othersCheck);
    EXPECT_TRUE(guard.AnotherInstanceRunning());
    EXPECT_FALSE(mutexes.Instance());
}

TEST(OneInstanceTest, ASecondProcessQuitsAndBringsTheFirstForward) {
    ASSERT_EQ(FindApplicationWindow(), nullptr) << "another copy is running";
    ChildProcess first(Probe("hold minimized"));
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.ReadLine(), "first");
    HWND firstWindow = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        firstWindow = FindApplicationWindow();
        return firstWindow != nullptr && IsIconic(firstWindow);
    }));

    // Another identifier is another program: it runs beside the first.
    {
        ChildProcess other(Probe("check other-id"));
        EXPECT_EQ(other.ReadLine(), "first");
        EXPECT_TRUE(other.WaitExit(20000));
    }

    ChildProcess second(Probe("check"));
    EXPECT_EQ(second.ReadLine(), "second showmain=0 quit=1");
    EXPECT_TRUE(second.WaitExit(20000));
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(firstWindow); }))
        << "the first copy's application window was not restored";

    // Killed without clean-up: the abandoned mutex makes the next copy the first.
    first.Kill();
    ASSERT_TRUE(WaitUntil([] { return FindApplicationWindow() == nullptr; }));
    ChildProcess next(Probe("check"));
    EXPECT_EQ(next.ReadLine(), "first");
    EXPECT_TRUE(next.WaitExit(20000));
}

} // namespace
} // namespace didud
