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

#include <cstdio>
#include <cstring>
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
    TempDir program, runtime, temp, state, home;
    ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.Path.c_str()};
    ScopedVariable tempVariable{"TMPDIR", temp.Path.c_str()};
    ScopedVariable stateVariable{"XDG_STATE_HOME", state.Path.c_str()};
    ScopedVariable homeVariable{"HOME", home.Path.c_str()};
};

// Sends a later start's request to the socket and waits, handling events,
// for the raise it becomes.
bool RaiseOver(const std::string& socketPath) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || socketPath.size() >= sizeof address.sun_path)
        return false;
    socketPath.copy(address.sun_path, socketPath.size());
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6;
    close(fd);
    bool raised = false;
    for (int pass = 0; sent && pass < 200 && !raised; pass++) {
        GuiEvent e = WaitEvent(25);
        raised = e.kind == GuiEventKind::Remote && e.number == RemoteRaise;
    }
    return raised;
}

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
    EXPECT_TRUE(RaiseOver(socketPath));

    ReleaseFolder();
    EXPECT_EQ(Mode(socketPath), 0u) << "the socket file stays";
}

// Without a private runtime folder the user's own folder under the
// temporary folder holds the lock. One that is a link, another user's or
// open to others was not made by the player: the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state), which no one else can make,
// holds it in a folder of its own; only when even that is not the user's
// alone does the player run unguarded.
TEST_F(OnePlayer, WithoutARuntimeFolderAFolderOfTheUsersOwnIsUsed) {
    const std::string own = temp.File("velnor-radio-" + std::to_string(geteuid()));
    const std::string inState = state.File("velnor-radio");
    const std::string inHome = home.File(".local/state/velnor-radio");
    TempDir elsewhere;
    auto linkOwn = [&] { ASSERT_EQ(symlink(elsewhere.Path.c_str(), own.c_str()), 0); };
    // As root: a folder that another user (nobody) made first.
    auto othersFolder = [](const std::string& path) {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    };
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        const char* runtimeFolder;  // XDG_RUNTIME_DIR under the test's runtime folder
        const char* stateHome;      // XDG_STATE_HOME: "" the test's, nullptr unset
        std::function<void()> plant;
        std::string used;  // the folder that holds the lock; "": none, unguarded
        bool needsRoot = false;
    } cases[] = {
        {"no runtime folder", nullptr, "", [] {}, own},
        {"a runtime folder open to others", "open", "", [] {}, own},
        {"a link in its place", nullptr, "", linkOwn, inState},
        {"a folder open to others", nullptr, "",
         [&] {
             ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
             ASSERT_EQ(chmod(own.c_str(), 0777), 0);
         },
         inState},
        {"a folder another user made", nullptr, "", [&] { othersFolder(own); }, inState, true},
        {"no state folder set: the home's", nullptr, nullptr, linkOwn, inHome},
        {"a state folder that is no full path", nullptr, "relative", linkOwn, inHome},
        {"the state folder's a link too", nullptr, "",
         [&] {
             linkOwn();
             ASSERT_EQ(symlink(elsewhere.Path.c_str(), inState.c_str()), 0);
         },
         ""},
        {"the state folder another user's too", nullptr, "",
         [&] {
             othersFolder(own);
             othersFolder(inState);
         },
         "", true},
    };
    ASSERT_EQ(mkdir(runtime.File("open").c_str(), 0700), 0);
    ASSERT_EQ(chmod(runtime.File("open").c_str(), 0777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
            continue;  // only root can make a folder of another user's
        std::string variable = c.runtimeFolder ? runtime.File(c.runtimeFolder) : "";
        ScopedVariable scoped("XDG_RUNTIME_DIR", c.runtimeFolder ? variable.c_str() : nullptr);
        std::string stateHome = c.stateHome && c.stateHome[0] ? c.stateHome : state.Path;
        ScopedVariable scopedState("XDG_STATE_HOME", c.stateHome ? stateHome.c_str() : nullptr);
        c.plant();
        EXPECT_EQ(ClaimFolder(program.Path + "/"), FolderClaim::Held);
        ReleaseFolder();
        for (const std::string& folder : {own, inState, inHome}) {
            if (folder == c.used) {
                EXPECT_EQ(Mode(folder) & 07777, 0700u) << folder;
                EXPECT_EQ(NamesIn(folder).size(), 1u) << "the lock file in " << folder;
            } else {
                EXPECT_TRUE(S_ISLNK(Mode(folder)) || NamesIn(folder).empty()) << folder;
            }
        }
        EXPECT_TRUE(elsewhere.Names().empty());
        EXPECT_TRUE(NamesIn(runtime.File("open")).empty());
        for (const std::string& folder : {own, inState, home.File(".local")})
            std::filesystem::remove_all(folder);
    }
}

// The state folder's path may be long for a socket's (108 bytes with its
// end): the files there have short names, so a later start still reaches
// the holder where the names used elsewhere would not fit.
TEST_F(OnePlayer, TheSocketInTheStateFolderFitsWhereALongerNameWouldNot) {
    ScopedVariable noRuntime("XDG_RUNTIME_DIR", nullptr);
    TempDir elsewhere;
    const std::string own = temp.File("velnor-radio-" + std::to_string(geteuid()));
    ASSERT_EQ(symlink(elsewhere.Path.c_str(), own.c_str()), 0);
    struct stat st;
    ASSERT_EQ(lstat(program.Path.c_str(), &st), 0);
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx.socket", (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    // The longest path a socket takes: 107 bytes.
    const size_t fixed = state.Path.size() + 1 + std::strlen("/velnor-radio/") + strlen(name);
    ASSERT_LT(fixed, 107u);
    const std::string stateHome = state.Path + "/" + std::string(107 - fixed, 's');
    ScopedVariable scoped("XDG_STATE_HOME", stateHome.c_str());
    const std::string socketPath = stateHome + "/velnor-radio/" + name;
    ASSERT_EQ(socketPath.size(), 107u);

    ASSERT_EQ(ClaimFolder(program.Path + "/"), FolderClaim::Held);
    EXPECT_TRUE(S_ISSOCK(Mode(socketPath))) << socketPath;
    EXPECT_TRUE(RaiseOver(socketPath));
}

}  // namespace
