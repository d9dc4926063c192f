#pragma once
#include <QString>

#include <sys/stat.h>

namespace search {

// A box file mapped read-only for a search: whole records by number, no copy. A missing file maps as empty.
class BoxMap {
public:
    BoxMap(const QString& path, int recordLength);
    ~BoxMap();
    BoxMap(const BoxMap&) = delete;
    BoxMap& operator=(const BoxMap&) = delete;

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    const struct stat& status() const { return st_; }
    int count() const { return count_; }
    // Record n (1-based, 1 … count()).
    const char* record(int n) const { return data_ + qint64(n - 1) * length_; }

private:
    const char* data_ = nullptr;
    qint64 mapped_ = 0;
    int length_;
    int count_ = 0;
    bool ok_ = true;
    QString error_;
    struct stat st_ {};
};

}  // namespace search
