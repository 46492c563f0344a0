// A stand-in for the engine library with scripted results. Built twice: complete,
// and with FAKE_PELIX_PARTIAL lacking two exports.
#include "fake_pelix.h"

#include <cstdlib>
#include <cstring>

// The real declarations: a stand-in whose exports drift from them does not compile.
#include "pelix.h"

// Exports write engine calls as text lines into one shared FakePelix and answer with the results a
// test has put there through fakePelix(). Strings given out by PELIXGetLastError are remembered
// until PELIXFreeString takes them back, so a test can count proper and foreign frees. Default
// visibility keeps the functions findable by name in a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakePelix fake;

void record(std::string call) {
    // Thread ids go into a set, so a test can see whether the calls came from one thread or
    // several.
    fake.threads.insert(std::this_thread::get_id());
    fake.calls.push_back(std::move(call));
}

}  // namespace

FAKE_EXPORT FakePelix* fakePelix() {
    return &fake;
}

FAKE_EXPORT int PELIXInit(const char* server, const char* listen, const char* name, int flag) {
    record("init " + std::string(server) + "|" + listen + "|" + name + "|" + std::to_string(flag));
    return fake.initResult;
}

FAKE_EXPORT int PELIXLogin(const char* user, const char* password, uint32_t mtu) {
    record("login " + std::string(user) + "|" + password + "|" + std::to_string(mtu));
    return fake.loginResult;
}

FAKE_EXPORT int PELIXSetKillSwitch(int on) {
    record("setKillSwitch " + std::to_string(on));
    return 0;
}

#ifndef FAKE_PELIX_PARTIAL
FAKE_EXPORT int PELIXStart() {
    record("start");
    return fake.startResult;
}
#endif

FAKE_EXPORT int PELIXStop() {
    record("stop");
    return 0;
}

FAKE_EXPORT int PELIXLogout() {
    record("logout");
    return 0;
}

FAKE_EXPORT int PELIXReconnect() {
    record("reconnect");
    return 0;
}

FAKE_EXPORT int PELIXGetState() {
    record("getState");
    return fake.state;
}

FAKE_EXPORT void PELIXReadStats(uint64_t* rx, uint64_t* tx) {
    record("readStats");
    if (rx) *rx = fake.rx;
    if (tx) *tx = fake.tx;
}

FAKE_EXPORT void PELIXUpdateInterface(const char* name, int index) {
    record("updateInterface " + std::string(name) + "|" + std::to_string(index));
}

#ifndef FAKE_PELIX_PARTIAL
FAKE_EXPORT char* PELIXGetLastError() {
    record("getLastError");
    if (!fake.lastError) return nullptr;
    // A fresh heap copy per call, which the caller owns and gives back through PELIXFreeString;
    // strdup pairs with the free there.
    char* copy = strdup(fake.lastError->c_str());
    fake.handedOut.insert(copy);
    return copy;
}
#endif

FAKE_EXPORT void PELIXFreeString(char* s) {
    // erase returns 1 for a pointer still handed out; anything else, null included, counts as
    // foreign.
    if (fake.handedOut.erase(s) == 1) {
        ++fake.frees;
    } else {
        ++fake.foreignFrees;
    }
    free(s);
}
