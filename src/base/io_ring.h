#pragma once
// A ring of file operations handed to the kernel together: the opens, reads
// and closes of many files in one system call each, where every call costs
// its entry and exit (about a microsecond on a kernel that isolates its page
// tables), whatever little work it does.
//
// Written here over the kernel's own calls (io_uring_setup, io_uring_enter,
// io_uring_register) rather than taken from a library: the library that wraps
// them is not among those the program may depend on, and the few operations
// the scan needs take little code. Only what that needs is here.
//
// A kernel may refuse rings (too old, switched off by its administrator,
// forbidden to a sandboxed program) or lack one of the operations: open()
// then gives no ring, and the caller makes the plain calls it always made.
#include <cstdint>
#include <memory>

namespace keldary {

class IoRing {
public:
    // What came of one operation: the tag it was queued with, and what the
    // plain call would have returned (a new descriptor, bytes read, 0), or
    // -errno.
    struct Completion {
        uint64_t tag = 0;
        int32_t result = 0;
    };

    // A ring with room for `entries` queued operations (rounded up to a power
    // of two), or null where the kernel gives none or cannot open, read and
    // close files through one.
    static std::unique_ptr<IoRing> open(unsigned entries);
    // Waits for every operation still in the kernel's hands first: buffers
    // and descriptors they use stay the caller's until they are done.
    ~IoRing();
    IoRing(const IoRing&) = delete;
    IoRing& operator=(const IoRing&) = delete;

    // Room for operations not yet handed to the kernel.
    unsigned room() const;
    // Operations handed to the kernel (or queued) whose completion was not
    // taken yet.
    unsigned outstanding() const { return outstanding_; }

    // Queue one operation each; the caller checks room() first. A name and a
    // buffer must stay put until the operation's completion is taken. Tags
    // are below 2^63.
    void open_at(int folder, const char* name, int flags, uint64_t tag);
    void read(int fd, void* into, uint32_t bytes, uint64_t offset, uint64_t tag);
    void close(int fd, uint64_t tag);

    // Hands every queued operation to the kernel and waits until at least
    // `wait_for` completions are there to take (none: it does not wait).
    // False when the kernel refused (errno says why): the operations it had
    // not taken yet are taken back, never to be done, and `withdrawn` says
    // how many (the ones queued last).
    bool submit(unsigned wait_for, unsigned* withdrawn = nullptr);
    // Takes the completions there are, oldest first, calling take(Completion)
    // for each; the count taken.
    template <class Take>
    unsigned take_completions(Take take)
    {
        unsigned taken = 0;
        Completion c;
        bool opened = false;
        while (next_completion(c, opened)) {
            take(c);
            ++taken;
        }
        return taken;
    }

private:
    struct Mapped;
    IoRing(int fd, std::unique_ptr<Mapped> mapped);
    bool next_completion(Completion& out, bool& opened);
    void* next_entry();

    int fd_ = -1;
    std::unique_ptr<Mapped> mapped_;
    unsigned queued_ = 0;  // queued but not yet handed over
    unsigned outstanding_ = 0;
};

// Tests and benchmarks: true makes open() give no ring, as on a kernel
// without them, so the plain calls can be compared with the ring's.
void set_io_rings_refused(bool refused);

}  // namespace keldary
