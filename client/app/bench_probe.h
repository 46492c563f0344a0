#pragma once

class QQuickWindow;

// Hooks for the client benchmark (bench/client), inert unless its variables are set:
//   NEROVA_BENCH_MARKS=1           prints "first-frame <ns>" on stderr when the window presents
//                                  its first frame, in nanoseconds of the monotonic clock, the
//                                  clock the benchmark reads when it starts the program;
//   NEROVA_BENCH_LOG_SOCKET=<path> connects to a local socket there; each line read from it
//                                  becomes an entry of the client's log, so the benchmark can
//                                  feed the log screen at a rate of its choosing.
void attachBenchProbe(QQuickWindow& window);
