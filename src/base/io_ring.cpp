// The ring over the kernel's calls: set up and mapped, its operations
// probed, entries queued, handed over and completions taken.
#include "base/io_ring.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace keldary {

namespace {

std::atomic<bool> g_refused{false};

// The ring keeps a mark of its own in the tags of opens: a descriptor whose
// open completes after its owner gave up waiting is closed, not leaked.
constexpr uint64_t OPEN_MARK = uint64_t(1) << 63;

constexpr unsigned MOST_KERNEL_THREADS = 4;

int ring_setup(unsigned entries, io_uring_params& params)
{
    return int(::syscall(__NR_io_uring_setup, entries, &params));
}

int ring_enter(int fd, unsigned submit, unsigned wait_for, unsigned flags)
{
    return int(::syscall(__NR_io_uring_enter, fd, submit, wait_for, flags, nullptr, 0));
}

// Whether the kernel can do each operation the scan asks of a ring (kernels
// before 5.6 know no probe, and none of the three).
bool supports_file_operations(int fd)
{
    constexpr unsigned OPS = 256;
    std::vector<unsigned char> memory(sizeof(io_uring_probe) + OPS * sizeof(io_uring_probe_op), 0);
    auto* probe = reinterpret_cast<io_uring_probe*>(memory.data());
    if (::syscall(__NR_io_uring_register, fd, IORING_REGISTER_PROBE, probe, OPS) != 0) return false;
    for (unsigned op : {unsigned(IORING_OP_OPENAT), unsigned(IORING_OP_READ), unsigned(IORING_OP_CLOSE)})
        if (op > probe->last_op || !(probe->ops[op].flags & IO_URING_OP_SUPPORTED)) return false;
    return true;
}

}  // namespace

// The rings the kernel shares with the program: the queue of entries handed
// over, the queue of completions, and the entries themselves.
struct IoRing::Mapped {
    void* rings = MAP_FAILED;
    size_t rings_bytes = 0;
    void* completions = MAP_FAILED;  // its own mapping on kernels before 5.4
    size_t completions_bytes = 0;
    void* entries = MAP_FAILED;
    size_t entries_bytes = 0;

    unsigned* sq_head = nullptr;
    unsigned* sq_tail = nullptr;
    unsigned sq_mask = 0;
    unsigned sq_entries = 0;
    unsigned* sq_array = nullptr;
    unsigned* cq_head = nullptr;
    unsigned* cq_tail = nullptr;
    unsigned cq_mask = 0;
    io_uring_cqe* cqes = nullptr;
    io_uring_sqe* sqes = nullptr;
    unsigned local_tail = 0;  // entries queued, not yet published

    ~Mapped()
    {
        if (entries != MAP_FAILED) ::munmap(entries, entries_bytes);
        if (completions != MAP_FAILED) ::munmap(completions, completions_bytes);
        if (rings != MAP_FAILED) ::munmap(rings, rings_bytes);
    }
};

std::unique_ptr<IoRing> IoRing::open(unsigned entries)
{
    if (g_refused.load(std::memory_order_relaxed)) return nullptr;
    io_uring_params params{};
    // Completions of work the kernel finished elsewhere are posted when the
    // ring is next entered, not by interrupting the thread; kernels before
    // 5.19 know no such flag and set the ring up plainly.
    params.flags = IORING_SETUP_COOP_TASKRUN;
    int fd = ring_setup(entries, params);
    if (fd < 0 && errno == EINVAL) {
        params = io_uring_params{};
        fd = ring_setup(entries, params);
    }
    // ENOSYS, EPERM (switched off, or a sandbox's filter), ENOMEM (the
    // locked-memory limit of older kernels): the plain calls it is.
    if (fd < 0) return nullptr;
    auto mapped = std::make_unique<Mapped>();
    Mapped& m = *mapped;
    m.rings_bytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    m.completions_bytes = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    const bool one_mapping = params.features & IORING_FEAT_SINGLE_MMAP;
    if (one_mapping && m.completions_bytes > m.rings_bytes) m.rings_bytes = m.completions_bytes;
    m.rings = ::mmap(nullptr, m.rings_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
    if (!one_mapping && m.rings != MAP_FAILED)
        m.completions = ::mmap(nullptr, m.completions_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                               IORING_OFF_CQ_RING);
    m.entries_bytes = params.sq_entries * sizeof(io_uring_sqe);
    if (m.rings != MAP_FAILED)
        m.entries =
            ::mmap(nullptr, m.entries_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
    if (m.rings == MAP_FAILED || (!one_mapping && m.completions == MAP_FAILED) || m.entries == MAP_FAILED ||
        !supports_file_operations(fd)) {
        mapped.reset();
        ::close(fd);
        return nullptr;
    }
    // What would block (a name not in the cache, a file system that cannot
    // be asked without waiting) the kernel does on threads of its own, by
    // default up to four per processor for each ring: a few per ring keep
    // the disk busy without crowding the machine. Kernels before 5.15 keep
    // their own limit.
    unsigned most_threads[2] = {MOST_KERNEL_THREADS, MOST_KERNEL_THREADS};
    ::syscall(__NR_io_uring_register, fd, IORING_REGISTER_IOWQ_MAX_WORKERS, most_threads, 2);
    auto* sq = static_cast<char*>(m.rings);
    auto* cq = static_cast<char*>(one_mapping ? m.rings : m.completions);
    m.sq_head = reinterpret_cast<unsigned*>(sq + params.sq_off.head);
    m.sq_tail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
    m.sq_mask = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
    m.sq_entries = params.sq_entries;
    m.sq_array = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
    m.cq_head = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
    m.cq_tail = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
    m.cq_mask = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
    m.cqes = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
    m.sqes = static_cast<io_uring_sqe*>(m.entries);
    m.local_tail = *m.sq_tail;
    return std::unique_ptr<IoRing>(new IoRing(fd, std::move(mapped)));
}

IoRing::IoRing(int fd, std::unique_ptr<Mapped> mapped) : fd_(fd), mapped_(std::move(mapped)) {}

IoRing::~IoRing()
{
    // Every operation done before the ring goes: a read into a buffer freed
    // after, or a close not yet made, would outlive its owner. An open done
    // after its owner stopped waiting leaves a descriptor nobody holds.
    while (outstanding_ > 0) {
        unsigned withdrawn = 0;
        if (!submit(1, &withdrawn)) {
            // Closes the kernel did not take are made here; what it took it
            // ends as the ring closes.
            for (unsigned i = 0; i < withdrawn; ++i) {
                const io_uring_sqe& e = mapped_->sqes[(mapped_->local_tail + i) & mapped_->sq_mask];
                if (e.opcode == IORING_OP_CLOSE) ::close(e.fd);
            }
            break;
        }
        Completion c;
        bool opened = false;
        while (next_completion(c, opened))
            if (opened) ::close(c.result);
    }
    mapped_.reset();
    ::close(fd_);
}

unsigned IoRing::room() const
{
    const unsigned kernel_head = __atomic_load_n(mapped_->sq_head, __ATOMIC_ACQUIRE);
    return mapped_->sq_entries - (mapped_->local_tail - kernel_head);
}

void* IoRing::next_entry()
{
    Mapped& m = *mapped_;
    const unsigned index = m.local_tail & m.sq_mask;
    io_uring_sqe* entry = &m.sqes[index];
    std::memset(entry, 0, sizeof *entry);
    m.sq_array[index] = index;
    ++m.local_tail;
    ++queued_;
    ++outstanding_;
    return entry;
}

void IoRing::open_at(int folder, const char* name, int flags, uint64_t tag)
{
    auto* e = static_cast<io_uring_sqe*>(next_entry());
    e->opcode = IORING_OP_OPENAT;
    e->fd = folder;
    e->addr = reinterpret_cast<uint64_t>(name);
    e->open_flags = uint32_t(flags);
    e->user_data = tag | OPEN_MARK;
}

void IoRing::read(int fd, void* into, uint32_t bytes, uint64_t offset, uint64_t tag)
{
    auto* e = static_cast<io_uring_sqe*>(next_entry());
    e->opcode = IORING_OP_READ;
    e->fd = fd;
    e->addr = reinterpret_cast<uint64_t>(into);
    e->len = bytes;
    e->off = offset;
    e->user_data = tag;
}

void IoRing::close(int fd, uint64_t tag)
{
    auto* e = static_cast<io_uring_sqe*>(next_entry());
    e->opcode = IORING_OP_CLOSE;
    e->fd = fd;
    e->user_data = tag;
}

bool IoRing::submit(unsigned wait_for, unsigned* withdrawn)
{
    if (withdrawn) *withdrawn = 0;
    // Never waits for more than can come.
    if (wait_for > outstanding_) wait_for = outstanding_;
    Mapped& m = *mapped_;
    // Published for the kernel to see before it is entered.
    __atomic_store_n(m.sq_tail, m.local_tail, __ATOMIC_RELEASE);
    for (;;) {
        const unsigned ready = __atomic_load_n(m.cq_tail, __ATOMIC_ACQUIRE) - *m.cq_head;
        if (queued_ == 0 && ready >= wait_for) return true;
        const unsigned flags = ready < wait_for ? IORING_ENTER_GETEVENTS : 0;
        int handed = ring_enter(fd_, queued_, ready < wait_for ? wait_for : 0, flags);
        // Entries queued and none taken, without a word why: as refused.
        if (handed == 0 && queued_ > 0) {
            handed = -1;
            errno = EAGAIN;
        }
        if (handed < 0) {
            if (errno == EINTR) continue;
            // Completions must be taken before the kernel takes more.
            if ((errno == EBUSY || errno == EAGAIN) && ready > 0) return true;
            // The kernel reads the queue only when entered, so what it has
            // not taken can be taken back.
            const int error = errno;
            m.local_tail -= queued_;
            __atomic_store_n(m.sq_tail, m.local_tail, __ATOMIC_RELEASE);
            outstanding_ -= queued_;
            if (withdrawn) *withdrawn = queued_;
            queued_ = 0;
            errno = error;
            return false;
        }
        queued_ -= unsigned(handed) < queued_ ? unsigned(handed) : queued_;
    }
}

bool IoRing::next_completion(Completion& out, bool& opened)
{
    Mapped& m = *mapped_;
    const unsigned head = *m.cq_head;
    if (head == __atomic_load_n(m.cq_tail, __ATOMIC_ACQUIRE)) return false;
    const io_uring_cqe& cqe = m.cqes[head & m.cq_mask];
    out.tag = cqe.user_data & ~OPEN_MARK;
    out.result = cqe.res;
    opened = (cqe.user_data & OPEN_MARK) && cqe.res >= 0;
    __atomic_store_n(m.cq_head, head + 1, __ATOMIC_RELEASE);
    --outstanding_;
    return true;
}

void set_io_rings_refused(bool refused) { g_refused.store(refused); }

}  // namespace keldary
