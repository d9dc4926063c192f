#include "search/BoxFile.h"

#include "store/RecordFile.h"
#include "store/Result.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <cstring>

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace search {

BoxFile::BoxFile(const QString& path, int recordLength) : length_(recordLength) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno != ENOENT) {
            ok_ = false;
            error_ = path + QStringLiteral(": ") + store::systemReason(errno);
        }
        return;
    }
    if (::fstat(fd_, &st_) != 0) {
        ok_ = false;
        error_ = path + QStringLiteral(": ") + store::systemReason(errno);
        return;
    }
    count_ = int(std::min<qint64>(st_.st_size / recordLength, store::RecordFile::kMaxRecords));
}

BoxFile::~BoxFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Reads `length` bytes at `at`; how many it got before the end of the file (or an error).
qint64 readAt(int fd, char* out, qint64 length, qint64 at) {
    qint64 got = 0;
    while (got < length) {
        const ssize_t r = ::pread(fd, out + got, size_t(length - got), off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += r;
    }
    return got;
}

}  // namespace

bool BoxFile::read(int n, qint64 offset, qint64 length, char* out) const {
    if (fd_ < 0 || n < 1 || n > count_) return false;
    return readAt(fd_, out, length, qint64(n - 1) * length_ + offset) == length;
}

int BoxFile::readRecords(int first, int most, QByteArray& out) const {
    const int count = std::max(0, std::min(most, count_ - first + 1));
    if (fd_ < 0 || first < 1 || count == 0) return 0;
    if (out.size() < qint64(count) * length_) out.resize(qint64(count) * length_);
    return int(readAt(fd_, out.data(), qint64(count) * length_, qint64(first - 1) * length_) / length_);
}

namespace {

// Reads in flight at once: enough that the call's cost is spread thin, few enough that the ring is small.
constexpr unsigned kRingEntries = 128;

int enter(int ring, unsigned submit, unsigned wait) {
    return int(::syscall(__NR_io_uring_enter, ring, submit, wait, wait ? IORING_ENTER_GETEVENTS : 0, nullptr, 0));
}

}  // namespace

PartReader::PartReader(bool batched) {
    if (!batched) return;
    io_uring_params p{};
    const int ring = int(::syscall(__NR_io_uring_setup, kRingEntries, &p));
    if (ring < 0) return;  // no io_uring here (an old kernel, or switched off or filtered): a call each
    sqSize_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cqSize_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single) sqSize_ = cqSize_ = std::max(sqSize_, cqSize_);
    sqesSize_ = p.sq_entries * sizeof(io_uring_sqe);
    const auto map = [&](size_t size, off_t what) {
        void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, what);
        return m == MAP_FAILED ? nullptr : m;
    };
    sq_ = map(sqSize_, IORING_OFF_SQ_RING);
    cq_ = single ? sq_ : map(cqSize_, IORING_OFF_CQ_RING);
    sqes_ = map(sqesSize_, IORING_OFF_SQES);
    if (!sq_ || !cq_ || !sqes_) {
        ring_ = ring;
        closeRing();
        return;
    }
    char* sq = static_cast<char*>(sq_);
    char* cq = static_cast<char*>(cq_);
    sqHead_ = reinterpret_cast<unsigned*>(sq + p.sq_off.head);
    sqTail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    sqMask_ = reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    sqArray_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    cqHead_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    cqTail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    cqMask_ = reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    cqes_ = cq + p.cq_off.cqes;
    entries_ = p.sq_entries;
    ring_ = ring;
}

PartReader::~PartReader() { closeRing(); }

void PartReader::closeRing() {
    if (ring_ < 0) return;
    if (sqes_) ::munmap(sqes_, sqesSize_);
    if (cq_ && cq_ != sq_) ::munmap(cq_, cqSize_);
    if (sq_) ::munmap(sq_, sqSize_);
    sq_ = cq_ = sqes_ = nullptr;
    ::close(ring_);
    ring_ = -1;
}

void PartReader::read(std::vector<RecordPart>& parts) {
    results_.assign(parts.size(), -1);
    size_t from = 0;
    while (ring_ >= 0 && from < parts.size()) {
        const unsigned count = unsigned(std::min<size_t>(entries_, parts.size() - from));
        if (!submit(parts, from, count)) break;
        from += count;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        RecordPart& p = parts[i];
        p.ok = false;
        const BoxFile& f = *p.file;
        if (f.fd_ < 0 || p.n < 1 || p.n > f.count_ || p.length < 0) continue;
        const qint64 at = qint64(p.n - 1) * f.length_ + p.offset;
        // What the ring did not read (all of it without a ring; the rest of a short read) is read here.
        const qint64 done = std::max<qint64>(0, results_[i]);
        p.ok = done >= p.length || done + readAt(f.fd_, p.out + done, p.length - done, at + done) == p.length;
    }
}

bool PartReader::submit(std::vector<RecordPart>& parts, size_t from, unsigned count) {
    auto* sqes = static_cast<io_uring_sqe*>(sqes_);
    const unsigned tail = __atomic_load_n(sqTail_, __ATOMIC_RELAXED);
    const unsigned mask = *sqMask_;
    unsigned queued = 0;
    for (unsigned k = 0; k < count; ++k) {
        const RecordPart& p = parts[from + k];
        const BoxFile& f = *p.file;
        if (f.fd_ < 0 || p.n < 1 || p.n > f.count_ || p.length <= 0) continue;  // left to the call each
        const unsigned slot = (tail + queued) & mask;
        io_uring_sqe& e = sqes[slot];
        std::memset(&e, 0, sizeof e);
        e.opcode = IORING_OP_READ;
        e.fd = f.fd_;
        e.off = quint64(qint64(p.n - 1) * f.length_ + p.offset);
        e.addr = quint64(reinterpret_cast<quintptr>(p.out));
        e.len = unsigned(p.length);
        e.user_data = from + k;
        sqArray_[slot] = slot;
        ++queued;
    }
    if (queued == 0) return true;
    __atomic_store_n(sqTail_, tail + queued, __ATOMIC_RELEASE);
    int submitted = -1;
    do submitted = enter(ring_, queued, queued);
    while (submitted < 0 && errno == EINTR);
    if (submitted < 0) submitted = 0;  // nothing taken: the entries are there to be taken by a later call
    unsigned got = 0;
    while (got < unsigned(submitted)) {
        unsigned head = __atomic_load_n(cqHead_, __ATOMIC_RELAXED);
        const unsigned ready = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
        if (head == ready) {
            // Every read the ring took is waited for, whatever the wait call says: a read left in flight would
            // land in its buffer after the caller has reused or freed it. Should waiting fail other than by a
            // signal (not seen with a ring set up as here), the completions still arrive in the shared ring by
            // themselves, so it is watched with short sleeps instead.
            if (enter(ring_, 0, unsigned(submitted) - got) < 0 && errno != EINTR && errno != EAGAIN &&
                errno != EBUSY) {
                const timespec pause{0, 50'000};
                ::nanosleep(&pause, nullptr);
            }
            continue;
        }
        const auto* cqes = static_cast<const io_uring_cqe*>(cqes_);
        for (; head != ready; ++head, ++got) {
            const io_uring_cqe& c = cqes[head & *cqMask_];
            if (c.user_data < results_.size()) results_[c.user_data] = c.res;
        }
        __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
    }
    if (got == unsigned(submitted) && unsigned(submitted) == queued) return true;
    // The ring took fewer reads than it was given (short of resources): once the ones it took have all
    // landed, it is given up, and this batch and the rest are read by calls.
    closeRing();
    for (unsigned k = 0; k < count; ++k) results_[from + k] = -1;  // all of them read again by calls
    return false;
}

}  // namespace search
