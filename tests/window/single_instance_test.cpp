// One player per folder, across real processes: this test program claims a
// folder, then starts itself again ("--claim <folder>") as the later start,
// which ends with the claim's outcome as its exit code. The first one
// keeps its event loop running meanwhile, as a player does.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/gui.h"

namespace {

std::string Self;

// The program names its folder with the separator at the end.
std::string Named(const std::string& folder) {
    return (std::filesystem::path(folder) / "").string();
}

// A folder of its own for each test, removed after it.
struct Folder {
    Folder() {
        static int count = 0;
        path = std::filesystem::temp_directory_path() /
               ("vv-instance-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                std::to_string(count++));
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string Text() const { return path.string(); }
    std::filesystem::path path;
};

// Runs the later start on a thread while this one keeps handling events;
// returns its claim and whether this process was asked to show itself.
struct LaterStart {
    FolderClaim claim = FolderClaim::Unreachable;
    bool raised = false;
};

LaterStart StartAgain(const std::string& folder) {
    std::atomic<int> code{-1};
    std::thread child([&] {
        std::string command = "\"\"" + Self + "\" --claim \"" + folder + "\"\"";
#ifndef _WIN32
        command = "'" + Self + "' --claim '" + folder + "'";
#endif
        int status = std::system(command.c_str());
#ifndef _WIN32
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
#endif
        code = status;
    });
    LaterStart result;
    // Bounded: the later start gives up on its own after a few seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (code < 0 && std::chrono::steady_clock::now() < end) {
        GuiEvent e = WaitEvent(20);
        if (e.kind == GuiEventKind::Remote && e.number == RemoteRaise)
            result.raised = true;
    }
    child.join();
    // A request that arrived just before the end is still in the queue.
    for (GuiEvent e = WaitEvent(0); e.kind != GuiEventKind::None; e = WaitEvent(0))
        if (e.kind == GuiEventKind::Remote && e.number == RemoteRaise)
            result.raised = true;
    result.claim = FolderClaim(code.load());
    return result;
}

class OnePlayerPerFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GuiInit()); }
    void TearDown() override {
        ReleaseFolder();
        GuiShutdown();
    }
};

TEST_F(OnePlayerPerFolder, ALaterStartInTheSameFolderAsksThisOneAndEnds) {
    Folder folder;
    ASSERT_EQ(ClaimFolder(Named(folder.Text())), FolderClaim::Held);
    LaterStart later = StartAgain(folder.Text());
    EXPECT_EQ(later.claim, FolderClaim::Taken);
    EXPECT_TRUE(later.raised);
}

TEST_F(OnePlayerPerFolder, AnotherFolderOrAReleasedOneIsFree) {
    Folder mine, other;
    ASSERT_EQ(ClaimFolder(Named(mine.Text())), FolderClaim::Held);
    LaterStart elsewhere = StartAgain(other.Text());
    EXPECT_EQ(elsewhere.claim, FolderClaim::Held);
    EXPECT_FALSE(elsewhere.raised);

    ReleaseFolder();
    LaterStart after = StartAgain(mine.Text());
    EXPECT_EQ(after.claim, FolderClaim::Held);
    EXPECT_FALSE(after.raised);
    // And the folder can be held again once that start has ended.
    EXPECT_EQ(ClaimFolder(Named(mine.Text())), FolderClaim::Held);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--claim") {
        if (!GuiInit())
            return 98;
        FolderClaim claim = ClaimFolder(Named(argv[2]));
        ReleaseFolder();
        GuiShutdown();
        return int(claim);
    }
    Self = std::filesystem::absolute(argv[0]).string();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
