// A stand-in for the Wintun driver's library, written from its documented interface, so the
// adapter's reading, writing and closing run under test without the driver. Packets live in
// memory; the read event is a real event. Built twice: whole, and without WintunSendPacket.

#include "fake_wintun.h"

#include <ifdef.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// C linkage keeps the exported names unmangled, so they can be looked up by their plain names.
#define EXPORT extern "C" __declspec(dllexport)

namespace {

// One entry per handle: opening an existing adapter adds a second entry, which is closed
// separately.
struct Adapter {
    std::wstring name;
    bool created = false;  // by CreateAdapter; else an opened handle
    bool closed = false;
};

// Both maps are keyed by the pointer the client holds, so a release or send of an unknown pointer
// is noticed.
struct Session {
    HANDLE readable = nullptr;
    bool ended = false;
    std::deque<std::vector<BYTE>> toRead;
    std::map<const BYTE*, std::unique_ptr<BYTE[]>> handedOut;  // received, not yet released
    std::map<const BYTE*, std::vector<BYTE>> allocated;        // allocated, not yet sent
};

// Guards all the state below, since a reader may sit in one thread while the test queues packets
// from another.
std::mutex mu;
// Kept after closing, so a late call is seen as misuse rather than a crash.
std::vector<std::unique_ptr<Adapter>> adapters;
std::vector<std::unique_ptr<Session>> sessions;
std::vector<std::vector<BYTE>> sent;
// Windows error codes to play back; 0 means no failure.
DWORD failSends = 0;
DWORD failReads = 0;
int misuses = 0;

// The newest session not yet ended, or null. The caller must already hold the lock, which is not
// recursive.
Session* lastSession() {
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        if (!(*it)->ended) return it->get();
    return nullptr;
}

}  // namespace

EXPORT void* WINAPI WintunCreateAdapter(LPCWSTR name, LPCWSTR, const GUID*) {
    std::lock_guard lock(mu);
    adapters.push_back(std::make_unique<Adapter>(Adapter{name, true, false}));
    return adapters.back().get();
}

EXPORT void* WINAPI WintunOpenAdapter(LPCWSTR name) {
    std::lock_guard lock(mu);
    for (const auto& a : adapters) {
        if (a->created && !a->closed && a->name == name) {
            // Growing the vector invalidates the loop's iterators, which is harmless only because
            // the function returns right after.
            adapters.push_back(std::make_unique<Adapter>(Adapter{name, false, false}));
            return adapters.back().get();
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

EXPORT void WINAPI WintunCloseAdapter(void* handle) {
    std::lock_guard lock(mu);
    auto* a = static_cast<Adapter*>(handle);
    if (a->closed) ++misuses;
    a->closed = true;
}

EXPORT void WINAPI WintunGetAdapterLUID(void* handle, NET_LUID* luid) {
    std::lock_guard lock(mu);
    if (static_cast<Adapter*>(handle)->closed) ++misuses;
    luid->Value = 0x4242;
}

EXPORT void* WINAPI WintunStartSession(void*, DWORD capacity) {
    std::lock_guard lock(mu);
    // The driver takes powers of two from 128 KiB to 64 MiB.
    if (capacity < 0x20000 || capacity > 0x4000000 || (capacity & (capacity - 1)) != 0) {
        // A power of two shares no bit with the number below it: 0x20000 & 0x1ffff is 0, while
        // 0x30000 & 0x2ffff leaves 0x20000 and is refused.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_unique<Session>();
    // Manual reset and unsignalled at first: once set, the event stays set until a read finds the
    // queue empty.
    s->readable = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sessions.push_back(std::move(s));
    return sessions.back().get();
}

EXPORT void WINAPI WintunEndSession(void* handle) {
    std::lock_guard lock(mu);
    auto* s = static_cast<Session*>(handle);
    if (s->ended) ++misuses;
    s->ended = true;
    CloseHandle(s->readable);
}

EXPORT HANDLE WINAPI WintunGetReadWaitEvent(void* handle) {
    return static_cast<Session*>(handle)->readable;
}

EXPORT BYTE* WINAPI WintunReceivePacket(void* handle, DWORD* size) {
    std::lock_guard lock(mu);
    auto* s = static_cast<Session*>(handle);
    if (s->ended) ++misuses;
    // Comes before the queue is looked at, so packets already queued survive a played failure and
    // can be read once it is lifted.
    if (failReads != 0) {
        SetLastError(failReads);
        return nullptr;
    }
    if (s->toRead.empty()) {
        // Reset under the same lock that queueing takes. Otherwise a packet queued between the
        // empty check and the reset would lose its signal, and the reader would sleep on it.
        ResetEvent(s->readable);
        SetLastError(ERROR_NO_MORE_ITEMS);
        return nullptr;
    }
    auto& front = s->toRead.front();
    auto copy = std::make_unique<BYTE[]>(front.size());
    std::memcpy(copy.get(), front.data(), front.size());
    *size = static_cast<DWORD>(front.size());
    s->toRead.pop_front();
    // Taken before the move, which leaves the owner null. The map then keeps the bytes alive until
    // the client releases them.
    BYTE* out = copy.get();
    s->handedOut[out] = std::move(copy);
    return out;
}

EXPORT void WINAPI WintunReleaseReceivePacket(void* handle, const BYTE* packet) {
    std::lock_guard lock(mu);
    auto* s = static_cast<Session*>(handle);
    // Erasing finds nothing for a pointer never handed out or already released, so a double
    // release counts too.
    if (s->ended || s->handedOut.erase(packet) == 0) ++misuses;
}

EXPORT BYTE* WINAPI WintunAllocateSendPacket(void* handle, DWORD size) {
    std::lock_guard lock(mu);
    auto* s = static_cast<Session*>(handle);
    if (s->ended) ++misuses;
    if (failSends != 0) {
        SetLastError(failSends);
        return nullptr;
    }
    std::vector<BYTE> slot(size);
    BYTE* out = slot.data();
    // Moving the vector hands over its buffer, so the pointer taken above stays valid for the
    // client to fill in.
    s->allocated[out] = std::move(slot);
    return out;
}

#ifndef FAKE_WINTUN_WITHOUT_SEND
EXPORT void WINAPI WintunSendPacket(void* handle, const BYTE* packet) {
    std::lock_guard lock(mu);
    auto* s = static_cast<Session*>(handle);
    // Only an allocated, unsent packet is found here; sending it twice counts as misuse, as the
    // entry is erased below. Packets are recorded in the order they are sent, not allocated.
    auto it = s->allocated.find(packet);
    if (s->ended || it == s->allocated.end()) {
        ++misuses;
        return;
    }
    sent.push_back(std::move(it->second));
    s->allocated.erase(it);
}
#endif

// Frees the entries that were kept after closing, so no handle from before may be used afterwards.
EXPORT void FakeWintunReset() {
    std::lock_guard lock(mu);
    adapters.clear();
    sessions.clear();
    sent.clear();
    failSends = failReads = 0;
    misuses = 0;
}

EXPORT void FakeWintunQueue(const BYTE* packet, DWORD size) {
    std::lock_guard lock(mu);
    Session* s = lastSession();
    // With no open session the packet is dropped without a sign, so a test must queue after the
    // session has started.
    if (!s) return;
    s->toRead.emplace_back(packet, packet + size);
    SetEvent(s->readable);
}

EXPORT DWORD FakeWintunSent(int i, BYTE* out, DWORD cap) {
    std::lock_guard lock(mu);
    if (i < 0 || static_cast<size_t>(i) >= sent.size()) return 0;
    const auto& p = sent[static_cast<size_t>(i)];
    // Copies at most `cap` bytes but returns the full size: a 100-byte packet with room for 60
    // gives 60 bytes and 100, so the caller can see it was cut.
    std::memcpy(out, p.data(), std::min<size_t>(cap, p.size()));
    return static_cast<DWORD>(p.size());
}

EXPORT void FakeWintunFailSends(DWORD error) {
    std::lock_guard lock(mu);
    failSends = error;
}

EXPORT void FakeWintunFailReads(DWORD error) {
    std::lock_guard lock(mu);
    failReads = error;
}

EXPORT int FakeWintunOpen() {
    std::lock_guard lock(mu);
    int open = 0;
    // Handles that were merely opened are left out: a created adapter, an opened handle to it and
    // a running session count as 2.
    for (const auto& a : adapters) open += a->created && !a->closed;
    for (const auto& s : sessions) open += !s->ended;
    return open;
}

EXPORT int FakeWintunMisuses() {
    std::lock_guard lock(mu);
    return misuses;
}
