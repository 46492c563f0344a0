// The record of what a run changed on the machine: what a later run finds, and files it must not
// trust.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine_state_linux.h"

namespace pelix {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

// Gives each test a scratch folder and a state path at which no file exists yet. Put and Drop
// return an error that tests true on failure, so ASSERT_FALSE around them means success.
class MachineStateTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pelix-state-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/state";
    }
    void TearDown() override { fs::remove_all(dir); }

    // A missing file reads as empty text, the same as an empty one.
    std::string read(const std::string& file) {
        std::stringstream s;
        s << std::ifstream(file).rdbuf();
        return s.str();
    }

    std::string dir, path;
};

// Leaving the inner scope without any Drop stands for a crash: the file stays, and the next object
// finds the last value put under each key.
TEST_F(MachineStateTest, ANewRunFindsWhatTheLastOneLeftUntilItIsDropped) {
    {
        MachineState run(path);
        ASSERT_FALSE(run.Put("adapter", "nrv0"));
        ASSERT_FALSE(run.Put("dns.links", "3:eth0 5:wlan0"));
        ASSERT_FALSE(run.Put("adapter", "nrv1"));  // replaces
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(fs::exists(path + ".new"));
    }  // a crash: nothing dropped

    MachineState next(path);
    const auto left = next.TakeLeftovers();
    EXPECT_EQ(left.problem, "");
    EXPECT_EQ(left.entries, (Entries{{"adapter", "nrv1"}, {"dns.links", "3:eth0 5:wlan0"}}));
    EXPECT_TRUE(next.TakeLeftovers().entries.empty()) << "handed out once";

    // Undone one at a time: what is not undone yet is still named.
    ASSERT_FALSE(next.Drop("adapter"));
    // The format is a header line, then one entry per line. Only the first space separates key
    // from value, so the value itself may contain spaces.
    EXPECT_EQ(read(path), "nerova-machine-state 1\ndns.links 3:eth0 5:wlan0\n");
    ASSERT_FALSE(next.Drop("dns.links"));
    EXPECT_FALSE(fs::exists(path)) << "no entry left, no file";
    ASSERT_FALSE(next.Drop("dns.links"));  // dropping twice does nothing
}

TEST_F(MachineStateTest, WritingBeforeTheLeftoversAreTakenKeepsThem) {
    // This temporary object is gone at the end of the statement and lets go of the file, which
    // makes its entry a leftover for the next one.
    ASSERT_FALSE(MachineState(path).Put("old", "1"));
    {
        MachineState run(path);
        ASSERT_FALSE(run.Put("new", "2"));
        // The leftovers exclude what this object recorded itself. Taking them does not remove them
        // from the file either: both entries are still there for the next object, because neither
        // was dropped.
        EXPECT_EQ(run.TakeLeftovers().entries, (Entries{{"old", "1"}}));
    }
    EXPECT_EQ(MachineState(path).TakeLeftovers().entries, (Entries{{"new", "2"}, {"old", "1"}}));
}

// Two processes of one user (two objects here: each holds its own lock) share the file; the
// one whose changes stand owns it until it has undone them all.
TEST_F(MachineStateTest, ChangesThatStillStandAreNeitherTakenNorOverwritten) {
    MachineState live(path);
    ASSERT_FALSE(live.Put("kill_switch", "inet nerova"));

    // While the first object has an entry standing, the second gets an empty result without a
    // problem text, but its Put fails and the file stays as it was. Ownership ends with the last
    // Drop, after which the roles are swapped.
    MachineState second(path);
    const auto left = second.TakeLeftovers();
    EXPECT_TRUE(left.entries.empty()) << "the live owner's changes taken for leftovers";
    EXPECT_EQ(left.problem, "") << "nothing to report about a live owner";
    EXPECT_TRUE(second.Put("adapter", "nrv1")) << "recorded beside a live owner";
    EXPECT_EQ(read(path), "nerova-machine-state 1\nkill_switch inet nerova\n");

    // Once the owner has undone everything, the next one may record.
    ASSERT_FALSE(live.Drop("kill_switch"));
    ASSERT_FALSE(second.Put("adapter", "nrv1"));
    EXPECT_TRUE(live.Put("dns", "x")) << "the first may not record again while the second owns";
    ASSERT_FALSE(second.Drop("adapter"));
    EXPECT_FALSE(fs::exists(path));
}

// An owner that dies lets go at once: what it left is handed to the next owner, also to an
// object that looked for leftovers while the dead one still lived.
TEST_F(MachineStateTest, ADeadOwnersChangesGoToTheNextOwner) {
    MachineState waiting(path);
    auto dying = std::make_unique<MachineState>(path);
    ASSERT_FALSE(dying->Put("kill_switch", "inet nerova"));
    EXPECT_TRUE(waiting.TakeLeftovers().entries.empty());
    dying.reset();  // the process is killed: nothing dropped

    ASSERT_FALSE(waiting.Put("adapter", "nrv0"));
    ASSERT_FALSE(waiting.Drop("adapter"));
    EXPECT_EQ(read(path), "nerova-machine-state 1\nkill_switch inet nerova\n")
        << "a dead owner's entry lost by a later owner's writes";
    EXPECT_EQ(waiting.TakeLeftovers().entries, (Entries{{"kill_switch", "inet nerova"}}));
    EXPECT_TRUE(waiting.TakeLeftovers().entries.empty()) << "handed out once";
}

// Keys may be neither empty nor contain blanks or capitals; values may hold blanks but no line
// feed or NUL. The NUL case gives its length explicitly, since the literal alone would end at "a"
// and be valid. A refused entry leaves the file unchanged.
TEST_F(MachineStateTest, RefusesEntriesTheFileCannotHold) {
    MachineState run(path);
    ASSERT_FALSE(run.Put("ok", "a b"));
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"", "x"},
                                                          {"two words", "x"},
                                                          {"Upper", "x"},
                                                          {"line", "a\nb"},
                                                          {"nul", {"a\0b", 3}}}) {
        EXPECT_TRUE(run.Put(key, value)) << key;
    }
    EXPECT_EQ(read(path), "nerova-machine-state 1\nok a b\n");
}

// A file is accepted whole or not at all: the good adapter line ahead of a bad one is not handed
// out either. Each refusal also sets a problem text, unlike the silent empty result for a live
// owner.
TEST_F(MachineStateTest, IgnoresAndRemovesFilesItCannotTrust) {
    const std::string elsewhere = dir + "/elsewhere";
    const std::string good = "nerova-machine-state 1\nadapter nrv0\n";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"another program's file", [&] { std::ofstream(path) << "adapter nrv0\n"; }},
        {"a bad line",
         [&] { std::ofstream(path) << "nerova-machine-state 1\nadapter nrv0\nnospace\n"; }},
        {"a bad key", [&] { std::ofstream(path) << "nerova-machine-state 1\nAdapter nrv0\n"; }},
        {"binary junk", [&] { std::ofstream(path) << std::string("\0\xff\x01", 3); }},
        {"far too large",
         [&] { std::ofstream(path) << good << "pad " << std::string(70 * 1024, 'x') << "\n"; }},
        {"a link to a good file elsewhere",
         [&] {
             std::ofstream(elsewhere) << good;
             fs::create_symlink(elsewhere, path);
         }},
        {"a directory", [&] { fs::create_directory(path); }},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left. On a symbolic link remove_all deletes the link
        // itself and not its target, hence the second call.
        fs::remove_all(path);
        fs::remove_all(elsewhere);
        c.make();
        MachineState run(path);
        const auto left = run.TakeLeftovers();
        EXPECT_TRUE(left.entries.empty()) << c.what;
        EXPECT_NE(left.problem, "") << c.what;
        // A directory in the file's place has to be reported, but this test does not require its
        // removal.
        if (!fs::is_directory(path)) {
            // symlink_status looks at the link itself; following it would test the target, which
            // has to survive untouched.
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << c.what << ": not removed";
        }
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(read(elsewhere), good) << c.what << ": target touched";
        }
    }
}

// An empty path turns recording off: Put and Drop succeed without doing anything, so callers need
// no special case.
TEST_F(MachineStateTest, WithoutAPlaceRecordsNothing) {
    MachineState run("");
    EXPECT_FALSE(run.Put("adapter", "nrv0"));
    EXPECT_FALSE(run.Drop("adapter"));
    EXPECT_TRUE(run.TakeLeftovers().entries.empty());
}

TEST_F(MachineStateTest, LivesOnlyInADirectoryNoOneElseCanWrite) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string savedValue = saved ? saved : "";
    const std::string mine = dir + "/mine", open = dir + "/open", link = dir + "/link";
    fs::create_directory(mine);
    // The mode is set explicitly since the umask takes bits away when a directory is created.
    chmod(mine.c_str(), 0700);
    fs::create_directory(open);
    chmod(open.c_str(), 0777);
    fs::create_directory_symlink(mine, link);
    const struct {
        std::string runtimeDir;
        bool chosen;
    } cases[] = {{mine, true}, {open, false}, {link, false}, {"relative/dir", false}};
    for (const auto& c : cases) {
        setenv("XDG_RUNTIME_DIR", c.runtimeDir.c_str(), 1);
        const std::string chosen = DefaultMachineStatePath();
        // rfind with position 0 tests for a prefix. A directory that others can write to, a link
        // even to a good directory, and a relative path must each lead to a path elsewhere.
        EXPECT_EQ(chosen.rfind(c.runtimeDir + "/", 0) == 0, c.chosen)
            << c.runtimeDir << " -> " << chosen;
    }
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was unset is removed again and not left empty.
    if (saved) {
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace pelix
