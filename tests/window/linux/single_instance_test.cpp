// One player per folder: the lock and the socket of a later start's request
// are where only the user can reach them, so another user who can read the
// program folder can neither block a start nor take the request's name.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/gui.h"
#include "tests/support/files.h"

using vvtest::TempDir;

namespace {

// Sets an environment variable for a test's length; nullptr unsets it.
struct ScopedVariable {
    ScopedVariable(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            saved = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    std::optional<std::string> saved;
};

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename());
    return names;
}

mode_t Mode(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class OnePlayer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GuiInit()); }
    void TearDown() override {
        ReleaseFolder();
        GuiShutdown();
    }
    TempDir program, runtime, temp;
    ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.Path.c_str()};
    ScopedVariable tempVariable{"TMPDIR", temp.Path.c_str()};
};

// Another process (any user who can read the folder could) holds a lock on
// the program folder itself: the player starts all the same.
TEST_F(OnePlayer, ALockOnTheProgramFolderDoesNotStopAStart) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    if (child == 0) {
        close(release[1]);
        int fd = open(program.Path.c_str(), O_RDONLY | O_DIRECTORY);
        char byte = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(release[0], &byte, 1);  // until the test closes its end
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(ready[1]);
    close(release[0]);
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    EXPECT_EQ(ClaimFolder(program.Path + "/"), FolderClaim::Held);
    close(release[1]);
    close(ready[0]);
    waitpid(child, nullptr, 0);

    // The lock and the socket are files in the user's runtime folder.
    std::vector<std::string> names = runtime.Names();
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        bool lock = name.ends_with(".lock"), socket = name.ends_with(".socket");
        EXPECT_TRUE(lock || socket) << name;
        EXPECT_TRUE(socket ? S_ISSOCK(Mode(runtime.File(name))) : S_ISREG(Mode(runtime.File(name))))
            << name;
    }
}

// A later start's request arrives over the socket file and becomes a raise
// event; the socket goes with the claim.
TEST_F(OnePlayer, ARequestOverTheSocketRaisesTheHolder) {
    ASSERT_EQ(ClaimFolder(program.Path + "/"), FolderClaim::Held);
    std::string socketPath;
    for (const std::string& name : runtime.Names())
        if (name.ends_with(".socket"))
            socketPath = runtime.File(name);
    ASSERT_FALSE(socketPath.empty());

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(fd, "raise\n", 6, MSG_NOSIGNAL), 6);
    close(fd);
    bool raised = false;
    for (int pass = 0; pass < 200 && !raised; pass++) {
        GuiEvent e = WaitEvent(25);
        raised = e.kind == GuiEventKind::Remote && e.number == RemoteRaise;
    }
    EXPECT_TRUE(raised);

    ReleaseFolder();
    EXPECT_EQ(Mode(socketPath), 0u) << "the socket file stays";
}

// Without a private runtime folder the user's own folder under the
// temporary folder holds the lock; one that is a link, or open to others,
// was not made by the player: nothing goes into it and the player runs
// unguarded.
TEST_F(OnePlayer, WithoutARuntimeFolderAPrivateFolderOfTheUsersIsUsed) {
    const std::string own = temp.File("velnor-radio-" + std::to_string(geteuid()));
    TempDir elsewhere;
    struct Case {
        const char* what;
        const char* runtimeFolder;  // XDG_RUNTIME_DIR
        std::function<void()> plant;
        bool used;
    } cases[] = {
        {"no runtime folder", nullptr, [] {}, true},
        {"a runtime folder open to others", "open", [] {}, true},
        {"a link in its place", nullptr,
         [&] { ASSERT_EQ(symlink(elsewhere.Path.c_str(), own.c_str()), 0); }, false},
        {"a folder open to others", nullptr,
         [&] {
             ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
             ASSERT_EQ(chmod(own.c_str(), 0777), 0);
         },
         false},
    };
    ASSERT_EQ(mkdir(runtime.File("open").c_str(), 0700), 0);
    ASSERT_EQ(chmod(runtime.File("open").c_str(), 0777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string variable = c.runtimeFolder ? runtime.File(c.runtimeFolder) : "";
        ScopedVariable scoped("XDG_RUNTIME_DIR", c.runtimeFolder ? variable.c_str() : nullptr);
        c.plant();
        EXPECT_EQ(ClaimFolder(program.Path + "/"), FolderClaim::Held);
        ReleaseFolder();
        if (c.used) {
            EXPECT_EQ(Mode(own) & 07777, 0700u);
            EXPECT_EQ(NamesIn(own).size(), 1u) << "the lock file";
        } else {
            EXPECT_TRUE(elsewhere.Names().empty());
            EXPECT_TRUE(S_ISLNK(Mode(own)) || NamesIn(own).empty());
        }
        EXPECT_TRUE(NamesIn(runtime.File("open")).empty());
        std::filesystem::remove_all(own);
    }
}

}  // namespace
