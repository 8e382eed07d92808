/*
 * Collects native call stacks by sending each other thread a signal whose handler walks that
 * thread's own stack. One handler serves two uses, chosen by g_mode: for a live report a thread
 * fills an entry of g_slots, which the asking thread later turns into text; in a crash it writes
 * straight to the crash descriptor. Handlers count themselves in g_acks when done, and the waits
 * for that count are bounded, so a thread that blocks the signal can't hold them up for good.
 * Separately, a replacement __cxa_throw notes the stack of each throw in a per-thread ring that
 * throw_site searches.
 */
#include "base/stacks.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace keldary::stacks {

namespace {

constexpr int kMaxFrames = 64;
constexpr int kSlots = 512;
constexpr int kNameSize = 64;

// Signal that asks one thread for its stack. glibc keeps the first real-time
// signals for itself; SIGRTMIN already skips those.
int dump_signal() { return SIGRTMIN + 6; }


// Empty until set_signal_safe_name runs on the thread. A plain array lets a handler read it
// without allocating or locking.
thread_local char t_name[kNameSize] = {0};

// One thread's answer to a live report. ready is set last, with release order, and capture_all
// checks it with acquire order before it reads count and frames, which aren't atomic themselves.
struct Slot {
    std::atomic<long> tid{0};
    int count = 0;
    void* frames[kMaxFrames];
    std::atomic<bool> ready{false};
};
Slot g_slots[kSlots];
// Next free slot. Handlers add one before they check the limit, so it can pass kSlots and the
// reader has to cap it.
std::atomic<int> g_next{0};
std::atomic<int> g_acks{0};
// 0: answer into a slot (live report); 1: write into the crash file.
std::atomic<int> g_mode{0};
// With -1 there is no crash file, and both handlers skip their writing.
std::atomic<int> g_crash_fd{-1};
std::atomic_flag g_write_lock = ATOMIC_FLAG_INIT;
// Lets only the first crash write a report: a second one, in another thread or inside the handler,
// goes straight to the default action.
std::atomic<bool> g_in_crash{false};
// One live report at a time, because the slots and counters are shared.
std::mutex g_capture_mutex;
std::once_flag g_dump_handler_once;

struct sigaction g_old_actions[5];
const int kCrashSignals[5] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
bool g_armed = false;

// ---- async-signal-safe helpers -------------------------------------------

void safe_write(int fd, const char* s, size_t n)
{
    // write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // until all are out. Any other error drops the rest.
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += w;
        n -= size_t(w);
    }
}

void safe_puts(int fd, const char* s) { safe_write(fd, s, std::strlen(s)); }

void safe_putl(int fd, long v)
{
    char buf[24];
    int i = sizeof buf;
    bool neg = v < 0;
    // Negating as unsigned keeps the smallest long defined, where -v would overflow.
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    // Digits fill the buffer from its end. For -42, '2' goes to index 23, '4' to 22 and '-' to 21,
    // and three bytes are written from there. The loop runs at least once, so 0 prints as "0".
    do {
        buf[--i] = char('0' + u % 10);
        u /= 10;
    } while (u && i > 1);
    if (neg) buf[--i] = '-';
    safe_write(fd, buf + i, sizeof buf - i);
}

long raw_tid() { return static_cast<long>(::syscall(SYS_gettid)); }

// Reads /proc/self/task/<tid>/comm into out (without the newline).
void read_comm(long tid, char* out, size_t size)
{
    // Built by hand because snprintf isn't async-signal-safe. Thread 1234 is held in digits as
    // "4321" and copied back to front.
    char path[64] = "/proc/self/task/";
    size_t p = std::strlen(path);
    char digits[24];
    int i = 0;
    unsigned long u = static_cast<unsigned long>(tid);
    do {
        digits[i++] = char('0' + u % 10);
        u /= 10;
    } while (u && i < 23);
    while (i > 0 && p < sizeof path - 6) path[p++] = digits[--i];
    // Six bytes: the five characters of "/comm" and the closing zero.
    std::memcpy(path + p, "/comm", 6);
    out[0] = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t n = ::read(fd, out, size - 1);
    ::close(fd);
    if (n <= 0) {
        out[0] = 0;
        return;
    }
    out[n] = 0;
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == ' ')) out[--n] = 0;
}

void write_thread_header(int fd, const char* prefix)
{
    long tid = raw_tid();
    safe_puts(fd, prefix);
    safe_puts(fd, " thread ");
    if (t_name[0]) {
        safe_puts(fd, t_name);
    } else if (tid == static_cast<long>(::getpid())) {
        safe_puts(fd, "MainThread");
    } else {
        char comm[kNameSize];
        read_comm(tid, comm, sizeof comm);
        safe_puts(fd, comm[0] ? comm : "?");
    }
    safe_puts(fd, " (");
    safe_putl(fd, tid);
    safe_puts(fd, "), most recent call first:\n");
}

void write_own_stack(int fd)
{
    void* frames[kMaxFrames];
    // backtrace_symbols_fd writes to the descriptor directly. backtrace_symbols would call malloc,
    // whose lock the interrupted code may hold.
    int n = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, n, fd);
}

void lock_writes()
{
    // Keeps the stacks of different threads from mixing in the file. It polls a flag every 0.1 ms
    // because locking a mutex isn't async-signal-safe.
    while (g_write_lock.test_and_set(std::memory_order_acquire)) {
        struct timespec ts {
            0, 100000
        };
        ::nanosleep(&ts, nullptr);
    }
}

void unlock_writes() { g_write_lock.clear(std::memory_order_release); }

void on_dump_signal(int, siginfo_t*, void*)
{
    // Put back at the end, or the interrupted code could read the handler's errno in place of its
    // own.
    int saved = errno;
    if (g_mode.load() == 1) {
        int fd = g_crash_fd.load();
        if (fd >= 0) {
            lock_writes();
            write_thread_header(fd, "\nOther");
            write_own_stack(fd);
            unlock_writes();
        }
    } else {
        int idx = g_next.fetch_add(1);
        // A thread that finds no free slot still counts as answered below, so the waiting side
        // isn't held until its deadline.
        if (idx < kSlots) {
            Slot& s = g_slots[idx];
            s.tid.store(raw_tid());
            s.count = ::backtrace(s.frames, kMaxFrames);
            s.ready.store(true, std::memory_order_release);
        }
    }
    g_acks.fetch_add(1);
    errno = saved;
}

void install_dump_handler()
{
    std::call_once(g_dump_handler_once, [] {
        // backtrace() loads the unwinder on first use; do it now, outside any handler.
        void* warm[2];
        ::backtrace(warm, 2);
        struct sigaction sa {};
        sa.sa_sigaction = on_dump_signal;
        // SA_RESTART resumes many of the system calls the signal interrupts, so a live report
        // disturbs the threads less.
        sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(dump_signal(), &sa, nullptr);
    });
}

// Sends the dump signal to every other thread (directory read with raw
// system calls so it is usable from the crash handler); returns how many.
int signal_other_threads()
{
    int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    long self = raw_tid();
    pid_t pid = ::getpid();
    int sent = 0;
    alignas(8) char buf[4096];
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        // One read returns several records of varying length, and d_reclen leads to the next.
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<struct dirent64*>(buf + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] < '0' || name[0] > '9') continue;
            long tid = 0;
            for (const char* c = name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
            // The caller records its own stack itself.
            if (tid == self) continue;
            // tgkill fails for a thread that has ended since the directory was read. It isn't
            // counted, so nobody waits for its answer.
            if (::syscall(SYS_tgkill, pid, tid, dump_signal()) == 0) ++sent;
        }
    }
    ::close(fd);
    return sent;
}

void wait_for_acks(int expected, int max_ms)
{
    // Counts sleeps of 1 ms rather than clock time, so max_ms is approximate.
    for (int waited = 0; g_acks.load() < expected && waited < max_ms; ++waited) {
        struct timespec ts {
            0, 1000000
        };
        ::nanosleep(&ts, nullptr);
    }
}

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (floating-point exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "signal";
    }
}

void on_crash(int sig, siginfo_t*, void*)
{
    int fd = g_crash_fd.load();
    if (fd >= 0 && !g_in_crash.exchange(true)) {
        lock_writes();
        safe_puts(fd, "Fatal error: ");
        safe_puts(fd, signal_name(sig));
        safe_puts(fd, "\n\n");
        write_thread_header(fd, "Current");
        write_own_stack(fd);
        // Must be released before the other threads are signalled, as their handlers take this
        // lock to write.
        unlock_writes();
        // Mode and counter are set before the signals go out, because a handler may run at once
        // and uses both.
        g_mode.store(1);
        g_acks.store(0);
        int sent = signal_other_threads();
        wait_for_acks(sent, 2000);
        ::fsync(fd);
    }
    // Let the default action end the process (and leave a core where enabled).
    struct sigaction dfl {};
    // The signal is blocked while its handler runs, so the one raised below stays pending until
    // on_crash returns and then meets this default action.
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// Makes one line readable: "./bin/app(_Z3foov+0x1c) [0x5d0]" becomes "foo()+0x1c in app". Text
// without brackets comes back unchanged.
std::string symbolise(const char* raw)
{
    // glibc form: "module(symbol+0xoff) [0xaddr]"
    std::string s(raw);
    auto open = s.find('(');
    auto plus = s.find('+', open == std::string::npos ? 0 : open);
    auto close = s.find(')', open == std::string::npos ? 0 : open);
    std::string module = open == std::string::npos ? s : s.substr(0, open);
    module = std::filesystem::path(module).filename().string();
    if (open == std::string::npos || close == std::string::npos) return s;
    std::string symbol = s.substr(open + 1, (plus != std::string::npos && plus < close ? plus : close) - open - 1);
    std::string offset = plus != std::string::npos && plus < close ? s.substr(plus, close - plus) : "";
    // No symbol name is known for this frame, so module, offset and address are kept: "app(+0x1c)
    // [0x5d0]".
    if (symbol.empty()) {
        auto lb = s.find('[');
        std::string addr = lb == std::string::npos ? "" : s.substr(lb);
        return module + (offset.empty() ? "" : "(" + offset + ")") + (addr.empty() ? "" : " " + addr);
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    // Demangling fails for plain C names, which stay as they are. On success the result is a
    // malloc block that must be freed here.
    if (status == 0 && demangled) {
        symbol = demangled;
        std::free(demangled);
    }
    return symbol + offset + " in " + module;
}

std::vector<std::string> symbolise_all(void* const* frames, int count, int skip)
{
    std::vector<std::string> out;
    if (count <= skip) return out;
    // The innermost skip frames belong to the capturing code. With count 5 and skip 2, frames 2 to
    // 4 are named and come out as 4, 3, 2.
    char** names = ::backtrace_symbols(frames + skip, count - skip);
    for (int i = count - skip - 1; i >= 0; --i)  // outermost first
        out.push_back(names ? symbolise(names[i]) : std::string("?"));
    // The array and its strings are one block, so a single free releases both.
    std::free(names);
    return out;
}

// The last few throws of each thread with the stack at the throw, so that a
// logged error can show where it came from.
struct ThrowRecord {
    const void* object = nullptr;
    int count = 0;
    void* frames[kMaxFrames];
};
constexpr int kThrowRing = 8;
thread_local ThrowRecord t_throws[kThrowRing];
thread_local int t_throw_next = 0;

// Owns a thread's alternate signal stack. At thread exit it is disabled before it is freed, so
// that the kernel doesn't go on using freed memory.
struct AltStack {
    void* memory = nullptr;
    ~AltStack()
    {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AltStack t_alt_stack;

}  // namespace

std::vector<std::string> symbolise(void* const* frames, int count, int skip)
{
    return symbolise_all(frames, count, skip);
}

std::vector<std::string> throw_site(const void* thrown)
{
    if (!thrown) return {};
    for (int i = 0; i < kThrowRing; ++i) {
        // Searches from the newest record back, because the runtime can reuse the address of a
        // destroyed exception. With t_throw_next at 0, the first index is (0 - 1 - 0 + 16) % 8 =
        // 7, the entry written last; adding 16 keeps the sum from going negative.
        const ThrowRecord& r = t_throws[(t_throw_next - 1 - i + 2 * kThrowRing) % kThrowRing];
        // Skipping one frame drops __cxa_throw itself.
        if (r.object == thrown && r.count > 0) return symbolise_all(r.frames, r.count, 1);
    }
    return {};
}

long current_tid() { return raw_tid(); }
// The thread that started the process has the process's id as its own.
long main_tid() { return static_cast<long>(::getpid()); }

void set_signal_safe_name(const std::string& name)
{
    // Longer names are cut to 63 bytes to leave room for the closing zero.
    size_t n = std::min(name.size(), size_t(kNameSize - 1));
    std::memcpy(t_name, name.data(), n);
    t_name[n] = 0;
}

std::vector<ThreadStack> capture_all()
{
    std::lock_guard lock(g_capture_mutex);
    install_dump_handler();
    g_mode.store(0);
    for (auto& s : g_slots) s.ready.store(false);
    g_next.store(0);
    g_acks.store(0);

    std::vector<ThreadStack> result;
    {
        void* frames[kMaxFrames];
        int n = ::backtrace(frames, kMaxFrames);
        // The caller isn't signalled, so it adds itself first, without this function's own frame.
        result.push_back({raw_tid(), symbolise_all(frames, n, 1)});
    }
    int sent = signal_other_threads();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (g_acks.load() < sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int filled = std::min(g_next.load(), kSlots);
    for (int i = 0; i < filled; ++i) {
        Slot& s = g_slots[i];
        // A slot can be claimed but unfinished when the deadline passes; that thread is left out.
        if (!s.ready.load(std::memory_order_acquire)) continue;
        // Skip the handler itself and the kernel's return trampoline.
        result.push_back({s.tid.load(), symbolise_all(s.frames, s.count, 2)});
    }
    return result;
}

void ensure_alternate_stack()
{
    if (t_alt_stack.memory) return;
    // At least 64 KiB, since the crash handler's frame arrays and the unwinder have to fit on it.
    size_t size = std::max<size_t>(SIGSTKSZ, 64 * 1024);
    void* mem = std::malloc(size);
    if (!mem) return;
    stack_t st{};
    st.ss_sp = mem;
    st.ss_size = size;
    st.ss_flags = 0;
    if (::sigaltstack(&st, nullptr) != 0) {
        std::free(mem);
        return;
    }
    t_alt_stack.memory = mem;
}

bool arm_crash_dump(int fd)
{
    install_dump_handler();
    // Covers the calling thread only. Other threads must call this themselves, or a stack overflow
    // there leaves the handler no room to run.
    ensure_alternate_stack();
    g_crash_fd.store(fd);
    // When already armed, only the descriptor changes. Installing again would save on_crash into
    // g_old_actions and lose the earlier handlers.
    if (g_armed) return true;
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 5; ++i) {
        if (::sigaction(kCrashSignals[i], &sa, &g_old_actions[i]) != 0) {
            // All five handlers or none: if the third fails, the first two are put back.
            for (int j = 0; j < i; ++j) ::sigaction(kCrashSignals[j], &g_old_actions[j], nullptr);
            g_crash_fd.store(-1);
            return false;
        }
    }
    g_armed = true;
    return true;
}

void disarm_crash_dump()
{
    if (g_armed) {
        for (int i = 0; i < 5; ++i) ::sigaction(kCrashSignals[i], &g_old_actions[i], nullptr);
        g_armed = false;
    }
    g_crash_fd.store(-1);
}

}  // namespace keldary::stacks

// Every throw passes through here first: the stack is noted (a few
// microseconds), then the C++ runtime's own __cxa_throw takes over.
namespace __cxxabiv1 {
extern "C" __attribute__((__noreturn__)) void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*))
{
    using Real = void (*)(void*, std::type_info*, void (*)(void*));
    // RTLD_NEXT finds the definition that follows this one in library search order. It is looked
    // up once, at the first throw.
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    using namespace keldary::stacks;
    ThrowRecord& r = t_throws[t_throw_next];
    t_throw_next = (t_throw_next + 1) % kThrowRing;
    // A bare "throw;" goes through __cxa_rethrow instead, so the record keeps pointing at the
    // first throw.
    r.object = object;
    r.count = ::backtrace(r.frames, kMaxFrames);
    // Without the real function nothing can raise the exception, and this one must not return.
    if (!real) std::abort();
    real(object, type, destructor);
    __builtin_unreachable();
}
}  // namespace __cxxabiv1
