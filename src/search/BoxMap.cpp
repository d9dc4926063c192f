/*
 * Opens a box file, maps its whole records read-only and closes the descriptor, since the mapping
 * stays valid without it; the destructor unmaps. A missing file leaves ok() true with no records.
 * Any other failure to open, stat or map sets ok() false with the path and the system's reason.
 */
#include "search/BoxMap.h"

#include "store/RecordFile.h"
#include "store/Result.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace search {

BoxMap::BoxMap(const QString& path, int recordLength) : length_(recordLength) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            ok_ = false;
            error_ = path + QStringLiteral(": ") + store::systemReason(errno);
        }
        return;
    }
    if (::fstat(fd, &st_) != 0) {
        ok_ = false;
        error_ = path + QStringLiteral(": ") + store::systemReason(errno);
        ::close(fd);
        return;
    }
    // A trailing partial record is left out and the count is capped at kMaxRecords. For example,
    // 2500 bytes of 1000-byte records gives 2 records and 2000 mapped bytes.
    count_ = int(std::min<qint64>(st_.st_size / recordLength, store::RecordFile::kMaxRecords));
    mapped_ = qint64(count_) * recordLength;
    // An empty mapping is never requested; data_ stays null and count_ 0.
    if (mapped_ > 0) {
        void* p = ::mmap(nullptr, size_t(mapped_), PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ok_ = false;
            error_ = path + QStringLiteral(": ") + store::systemReason(errno);
            // Zeroed so that no record number passes 1 … count() on a failed map, and the
            // destructor unmaps nothing.
            count_ = 0;
            mapped_ = 0;
        } else {
            data_ = static_cast<const char*>(p);
        }
    }
    ::close(fd);
}

BoxMap::~BoxMap() {
    if (data_) ::munmap(const_cast<char*>(data_), size_t(mapped_));
}

}  // namespace search
