#include "search/BoxText.h"
#include "search/SearchIndex.h"
#include "search/SearchService.h"
#include "store/BoxWrites.h"
#include "store/RecordFile.h"

#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace search {
namespace {

// Follows the store's writes into the index of the box's data folder, where there is one (it is never made
// here). Each note is one short transaction; an index that did not match the box before the write is left as
// it is, to be brought up to date by the next prepare().
class IndexKeeper : public store::BoxWriteListener {
public:
    void recordWritten(const store::RecordFile& box, const struct stat& before, const struct stat& after, qint64 k0,
                       const QByteArray& record) override {
        int b = -1;
        SearchIndex* index = indexOf(box, &b);
        if (!index) return;
        if (k0 >= before.st_size / box.layout().length) {
            index->appended(b, before, after);
        } else {
            const TextFields f = textFieldsOf(box.layout());
            index->rewritten(b, before, after, int(k0 + 1), SearchIndex::sumOf(record.constData(), f));
        }
    }
    void flagCleared(const store::RecordFile& box, const struct stat& before, const struct stat& after,
                     qint64 k0) override {
        int b = -1;
        if (SearchIndex* index = indexOf(box, &b)) index->flagCleared(b, before, after, int(k0 + 1));
    }
    void compacted(const store::RecordFile& box, const struct stat& before, const struct stat& after,
                   const QList<qint64>& kept) override {
        int b = -1;
        if (SearchIndex* index = indexOf(box, &b)) index->compacted(b, before, after, kept);
    }

private:
    SearchIndex* indexOf(const store::RecordFile& box, int* b) {
        const QFileInfo fi(box.path());
        *b = -1;
        for (int i = 0; i < allBoxes().size(); ++i)
            if (allBoxes().at(i).name.compare(fi.fileName(), Qt::CaseInsensitive) == 0) *b = i;
        if (*b < 0) return nullptr;
        const QString path = store::existingSpelling(fi.absolutePath(), SearchIndex::fileName());
        std::lock_guard lock(mutex_);
        auto it = open_.find(path);
        if (it == open_.end() || !QFileInfo::exists(path)) {
            // Opened once per folder; a deleted index file is looked for again.
            auto index = SearchIndex::open(path, false);
            if (!index) {
                open_.remove(path);
                return nullptr;
            }
            it = open_.insert(path, std::shared_ptr<SearchIndex>(std::move(index)));
        }
        return it->get();
    }

    std::mutex mutex_;
    QHash<QString, std::shared_ptr<SearchIndex>> open_;
};

}  // namespace

void keepIndexCurrent() {
    static IndexKeeper keeper;
    store::setBoxWriteListener(&keeper);
}

}  // namespace search
