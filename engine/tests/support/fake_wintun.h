#pragma once

// What a test asks of the fake driver library (fake_wintun.cpp) besides the driver's own
// functions: packets to hand out, packets sent, failures to play, and misuse it saw.

#include <windows.h>

extern "C" {
// Resets everything: no adapters, no sessions, no failures.
using FakeWintunResetFn = void (*)();
// Queues one packet for the next session's reader and signals its read event.
using FakeWintunQueueFn = void (*)(const BYTE* packet, DWORD size);
// The packets sent so far; copies the i-th into `out` and returns its size (0: none).
using FakeWintunSentFn = DWORD (*)(int i, BYTE* out, DWORD cap);
// From now on AllocateSendPacket (ring full) or ReceivePacket fails with `error`; 0: no longer.
using FakeWintunFailSendsFn = void (*)(DWORD error);
using FakeWintunFailReadsFn = void (*)(DWORD error);
// Adapters and sessions still open.
using FakeWintunOpenFn = int (*)();
// Calls on an ended session or closed adapter, and releases of packets never handed out.
using FakeWintunMisusesFn = int (*)();
}
