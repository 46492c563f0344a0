/*
 * A counting allocator for the benchmark, loaded with LD_PRELOAD into both tunnel ends.
 *
 * Every allocation (malloc, calloc, realloc, the aligned ones, and so C++ new) bumps a counter.
 * Once a second a thread appends "unix_ms allocations udp_in udp_out" to the file named by
 * PELIX_ALLOC_LOG, the last two being the UDP datagram counters of the process's network
 * namespace, so allocations per datagram can be read off any stretch of a run. It writes with
 * plain system calls: the sampler itself never allocates.
 */
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);

static atomic_ullong allocations;
static int logFd = -1;

static void count(void) {
    atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
}

void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}

void free(void* p) {
    __libc_free(p);
}

void* memalign(size_t align, size_t n) {
    count();
    return __libc_memalign(align, n);
}

void* aligned_alloc(size_t align, size_t n) {
    return memalign(align, n);
}

int posix_memalign(void** out, size_t align, size_t n) {
    void* p = memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

static char* putNumber(char* at, unsigned long long v) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *at++ = digits[--n];
    return at;
}

/* InDatagrams and OutDatagrams from the second "Udp:" line of /proc/self/net/snmp. */
static void udpCounters(unsigned long long* in, unsigned long long* out) {
    char text[8192];
    int fd = open("/proc/self/net/snmp", O_RDONLY | O_CLOEXEC);
    ssize_t len;
    const char* line;
    unsigned long long fields[4] = {0, 0, 0, 0};
    int i;

    *in = *out = 0;
    if (fd < 0) return;
    len = read(fd, text, sizeof text - 1);
    close(fd);
    if (len <= 0) return;
    text[len] = '\0';
    line = strstr(text, "\nUdp: ");
    if (line) line = strstr(line + 1, "\nUdp: ");
    if (!line) return;
    line += 6;
    for (i = 0; i < 4; ++i) {
        while (*line == ' ') ++line;
        while (*line >= '0' && *line <= '9') fields[i] = fields[i] * 10 + (unsigned)(*line++ - '0');
    }
    *in = fields[0];
    *out = fields[3];
}

static void writeSample(void) {
    char line[128], *at = line;
    struct timespec now;
    unsigned long long in, out;

    clock_gettime(CLOCK_REALTIME, &now);
    udpCounters(&in, &out);
    at = putNumber(at, (unsigned long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
    *at++ = ' ';
    at = putNumber(at, atomic_load_explicit(&allocations, memory_order_relaxed));
    *at++ = ' ';
    at = putNumber(at, in);
    *at++ = ' ';
    at = putNumber(at, out);
    *at++ = '\n';
    if (write(logFd, line, (size_t)(at - line)) < 0) {
        /* nothing to be done about a full disk here */
    }
}

static void* sampler(void* unused) {
    const struct timespec second = {1, 0};
    (void)unused;
    for (;;) {
        writeSample();
        nanosleep(&second, NULL);
    }
    return NULL;
}

__attribute__((constructor)) static void start(void) {
    const char* path = getenv("PELIX_ALLOC_LOG");
    sigset_t all, previous;
    pthread_t thread;

    if (!path || !*path) return;
    logFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) return;
    /* The programs wait for their signals with sigwait: the sampler must never take one. */
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    if (pthread_create(&thread, NULL, sampler, NULL) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
}

__attribute__((destructor)) static void finish(void) {
    if (logFd >= 0) writeSample();
}
