// DNS through systemd-resolved, against a stand-in resolved (support/fake_resolved.py) on a
// private bus. Needs root: every case moves into a network namespace of its own with veth links
// (the peers, "<name>p", have no DNS), so the machine's links are never named to anyone.
//   nrv0   the adapter's stand-in
//   eth-a  has DNS servers and takes names without a better match
//   eth-b  has DNS servers but takes no such names already
//   eth-c  has no DNS servers

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/engine.h"
#include "platform/dns_linux.h"
#include "platform/machine_state_linux.h"
#include "platform/tun_device.h"
#include "support/shell.h"

extern char** environ;

namespace pelix {
namespace {

using test::capture;
using test::sh;
using namespace std::chrono_literals;
using nlohmann::json;
using Entries = std::map<std::string, std::string>;

// The first line `fd` gives within 10 s; empty when none comes.
std::string readLine(int fd) {
    // Reads byte by byte so that nothing after the newline is taken from the pipe. The poll keeps
    // a silent child from blocking the test past the deadline. End of file, an error or the time
    // limit gives an empty string, even if part of a line had arrived.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

class ResolvedNetnsTest : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: makes links in a network namespace";
        if (std::system("ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs iproute2's ip";
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "needs dbus-daemon";
        if (std::system("/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") != 0)
            GTEST_SKIP() << "needs python3-dbus and python3-gi";
        // Moves the calling thread, and whatever it starts from here on, into an empty namespace.
        // Each case does this again, so links left by one case are not seen by the next.
        if (unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
        ASSERT_TRUE(sh("ip link set lo up"));
        // Both ends of each pair are brought up, because a veth end has no carrier while its peer
        // is down.
        for (const std::string link : {"nrv0", "eth-a", "eth-b", "eth-c"})
            ASSERT_TRUE(sh("ip link add " + link + " type veth peer name " + link +
                           "p && ip link set " + link + " up && ip link set " + link + "p up"));
        adapter = index("nrv0");
        a = index("eth-a");
        b = index("eth-b");
        c = index("eth-c");

        char tmpl[] = "/tmp/pelix-dns-netns-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        statePath = dir + "/state";

        // The daemon prints its address once it is set up, so reading that line also serves as the
        // wait for it.
        busAddress = readLine(spawn({"/usr/bin/dbus-daemon", "--session", "--nofork",
                                     "--address=unix:path=" + dir + "/bus", "--print-address"}));
        ASSERT_NE(busAddress, "") << "dbus-daemon did not start";
        // JSON object keys are strings, hence the converted indexes. eth-b differs from eth-a only
        // in its default route, and eth-c only in having no DNS servers, so each shows one
        // condition on its own.
        const json links = {{std::to_string(a), {{"dns", true}, {"default_route", true}}},
                            {std::to_string(b), {{"dns", true}, {"default_route", false}}},
                            {std::to_string(c), {{"dns", false}, {"default_route", true}}}};
        ASSERT_EQ(readLine(spawn({"/usr/bin/python3", PELIX_FAKE_RESOLVED, busAddress,
                                  dir + "/resolved.json", links.dump()})),
                  "ready");
        env.busAddress = busAddress;
        env.searchPath = "/nonexistent";
        env.limit = 3s;
    }

    void TearDown() override {
        // Killed and then reaped, so that no zombie remains. This also runs after a skipped or
        // failed SetUp, when the lists may be empty and dir unset.
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : pipes) close(fd);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    static int index(const char* name) { return static_cast<int>(if_nametoindex(name)); }

    // Starts a program with its standard output on the returned descriptor.
    int spawn(const std::vector<std::string>& args) {
        int out[2];
        // Close-on-exec keeps the pipe's ends out of this and later children; the copy made on
        // descriptor 1 does not carry the flag and stays open.
        if (pipe2(out, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (const auto& s : args) argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        // The first argument has to be a full path, since posix_spawn does not search PATH. Only a
        // started program is listed for TearDown.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            children.push_back(pid);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or a reader would never see end of file when the
        // child exits. If the spawn failed, this gives readLine an immediate end and an empty
        // result.
        close(out[1]);
        pipes.push_back(out[0]);
        return out[0];
    }

    // resolved's settings for one link; null once it forgot the link.
    json link(int ifindex) {
        // Parsed afresh on each call, so a test sees the settings as they are at that moment.
        const json all = json::parse(std::ifstream(dir + "/resolved.json"));
        const auto key = std::to_string(ifindex);
        return all["links"].contains(key) ? all["links"][key] : json();
    }
    json calls() { return json::parse(std::ifstream(dir + "/resolved.json"))["calls"]; }

    // What the file names, read as it stands: the run that wrote it still owns it.
    Entries recorded() {
        std::ifstream file(statePath);
        Entries entries;
        std::string line;
        std::getline(file, line);  // the header
        while (std::getline(file, line)) {
            // Split at the first space only, as values contain spaces: "dns resolved nrv0 3:eth-a"
            // becomes the key "dns" and the value "resolved nrv0 3:eth-a".
            const auto space = line.find(' ');
            entries[line.substr(0, space)] = line.substr(space + 1);
        }
        return entries;
    }

    std::string dir, statePath, busAddress;
    int adapter = 0, a = 0, b = 0, c = 0;
    DnsEnvironment env;
    std::vector<pid_t> children;
    std::vector<int> pipes;
    // The default-constructed entry in the middle must be left out: the tests expect just the two
    // real servers, in this order.
    const std::vector<IPv4Address> servers{IPv4Address({1, 1, 1, 1}), IPv4Address(),
                                           IPv4Address({8, 8, 4, 4})};
};

TEST_F(ResolvedNetnsTest, TheLinkTakesEveryNameAndRevertGivesThemBack) {
    MachineState machine(statePath);
    LinkDns dns("nrv0", env, &machine);
    // An Error converts to true when something failed, so ASSERT_FALSE means success here and
    // below.
    ASSERT_FALSE(dns.Apply(servers));

    const json ours = link(adapter);
    EXPECT_EQ(ours["servers"], json({"1.1.1.1", "8.8.4.4"}));
    // The root domain marked as routing-only: it matches every name without becoming a search
    // suffix.
    EXPECT_EQ(ours["domains"], json::parse(R"([[".", true]])"));
    EXPECT_EQ(ours["default_route"], true);
    EXPECT_EQ(link(a)["default_route"], false) << "names would leak to eth-a";
    EXPECT_EQ(link(b)["default_route"], false);
    EXPECT_EQ(link(c)["default_route"], true) << "no DNS servers, nothing to leak to";
    // Only eth-a is recorded, because only its default route was changed. Revert relies on this to
    // leave eth-b off.
    EXPECT_EQ(recorded(), (Entries{{"dns", "resolved nrv0 " + std::to_string(a) + ":eth-a"}}));

    ASSERT_FALSE(dns.Revert());
    EXPECT_TRUE(link(adapter).is_null()) << "its settings reverted";
    EXPECT_EQ(link(a)["default_route"], true);
    EXPECT_EQ(link(b)["default_route"], false) << "was off before: stays off";
    // The end state alone would not show a link switched off and on again, so the call log is
    // checked for eth-b and eth-c as well.
    for (const auto& call : calls())
        EXPECT_FALSE(call[0] == "SetLinkDefaultRoute" && (call[1] == b || call[1] == c)) << call;
    EXPECT_FALSE(std::filesystem::exists(statePath));
}

TEST_F(ResolvedNetnsTest, TheDeviceRecordsItselfAndItsDnsUntilClosed) {
    // The other cases use a veth link as the adapter; this one creates a real TUN device and needs
    // the kernel's node for it.
    if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/net/tun is missing";
    MachineState machine(statePath);
    TunOptions o;
    o.name = "nrv1";
    o.inet4Addresses = {IPPrefix::v4({10, 8, 0, 2}, 32)};
    o.mtu = 1400;
    o.dnsServers = servers;
    o.dns = env;
    o.machineState = &machine;
    std::vector<std::string> warnings;
    o.onWarning = [&](const std::string& w) { warnings.push_back(w); };
    auto dev = CreateTunDevice(o);
    ASSERT_TRUE(dev.ok()) << dev.error.text();
    ASSERT_FALSE(dev.value->Start());
    const int tun = index("nrv1");
    EXPECT_EQ(link(tun)["servers"], json({"1.1.1.1", "8.8.4.4"}));
    // Two separate entries, one for the device and one for its DNS settings; Close has to clear
    // both before the file disappears.
    EXPECT_EQ(recorded(), (Entries{{"adapter", "nrv1"},
                                   {"dns", "resolved nrv1 " + std::to_string(a) + ":eth-a"}}));

    ASSERT_FALSE(dev.value->Close());
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(link(a)["default_route"], true);
    EXPECT_FALSE(std::filesystem::exists(statePath)) << "all undone, nothing recorded";
}

TEST_F(ResolvedNetnsTest, AfterAKillTheNextStartUndoesWhatWasLeftAndSaysSo) {
    // A run that set the adapter up and was killed -9: nothing of its own clean-up ran.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    // The child reports with one byte once everything is set up, then sleeps until killed. It
    // leaves through _exit on failure, so neither destructors nor the test framework's exit
    // handlers run in the copy.
    if (run == 0) {
        MachineState machine(statePath);
        LinkDns dns("nrv0", env, &machine);
        if (machine.Put(kAdapterStateKey, "nrv0") || dns.Apply(servers)) _exit(1);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    // Listed while it lives, so that a failed assertion below still gets it killed by TearDown. It
    // is taken off once reaped, as its process number may then be reused.
    children.push_back(run);
    // With the parent's write end closed, a child that fails gives end of file: the read returns 0
    // and the test fails instead of hanging.
    close(ready[1]);
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1) << "the run failed to set up";
    close(ready[0]);
    ASSERT_EQ(kill(run, SIGKILL), 0);
    waitpid(run, nullptr, 0);
    children.pop_back();
    // The kernel takes a TUN adapter along with its process, not the routes it added elsewhere.
    ASSERT_TRUE(sh("ip link del nrv0"));
    // The route lies on eth-c, so deleting nrv0 does not remove it. The protocol number is what
    // the check at the end finds it by.
    ASSERT_TRUE(sh("ip route add 203.0.113.5/32 dev eth-c proto 157"));
    // Confirms that the damage exists; otherwise the checks after the restart could pass with
    // nothing repaired.
    ASSERT_EQ(link(a)["default_route"], false) << "left broken by the kill";

    auto factory = log::New({.level = "info", .observable = true});
    ASSERT_TRUE(factory.ok());
    const log::Logger logger = factory.value->Logger();
    std::vector<std::string> lines;  // filled on the broadcaster's thread, read after Close
    ASSERT_TRUE(logger.Subscribe([&](const log::Entry& e) { lines.push_back(e.Message); }).ok());
    {
        // The next start of the engine.
        EngineDeps deps;
        deps.newDesktopMonitors = nullptr;
        deps.machineStatePath = statePath;
        deps.dns = env;
        // The engine is only constructed and destroyed, with no login in between, so the clean-up
        // has to happen within that.
        Engine engine(CancelToken(), "nrv", "0.0.0.0:0", "127.0.0.1:9", logger, std::move(deps));
    }
    logger.Close();

    EXPECT_EQ(link(a)["default_route"], true);
    EXPECT_EQ(capture("ip route show proto 157"), "");
    EXPECT_FALSE(std::filesystem::exists(statePath));
    int said = 0;
    // Counted rather than merely found, so a clean-up reported twice fails too. The match is on
    // part of the line, which leaves room for text around it.
    for (const auto& line : lines)
        if (line.find("cleaned up after an unclean exit: adapter nrv0 and its routes; DNS of nrv0 "
                      "through systemd-resolved, names back to eth-a") != std::string::npos)
            ++said;
    EXPECT_EQ(said, 1) << testing::PrintToString(lines);
}

}  // namespace
}  // namespace pelix
