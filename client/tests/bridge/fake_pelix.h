#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The scripted state behind the fake engine library. Tests reach it through the
// extra export fakePelix(); it is only touched between awaited replies.
struct FakePelix {
    int state = 0;
    int initResult = 0;
    int loginResult = 0;
    int startResult = 0;
    std::optional<std::string> lastError;  // nothing: PELIXGetLastError returns NULL
    uint64_t rx = 0;
    uint64_t tx = 0;

    std::vector<std::string> calls;
    std::set<std::thread::id> threads;
    std::set<char*> handedOut;
    int frees = 0;
    int foreignFrees = 0;
};

extern "C" FakePelix* fakePelix();
