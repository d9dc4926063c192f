#include "search/SearchService.h"

#include "search/BoxMap.h"
#include "search/BoxText.h"
#include "search/Folding.h"
#include "search/SearchIndex.h"
#include "search/Tokenizer.h"
#include "store/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <mutex>

namespace search {
namespace {

bool indexable(const QStringList& foldedTerms) {
    for (const QString& t : foldedTerms)
        for (QChar c : t)
            if (cutsAt(c.unicode())) return false;
    return true;
}

bool holdsAll(const FoldedRecord& text, const QStringList& folded) {
    for (const QString& t : folded)
        if (!text.contains(t)) return false;
    return true;
}

// The search of a program folder: boxes the index matches are answered from it (records added since are read
// from the box), the others are read whole.
class FolderSearch : public SearchService {
public:
    explicit FolderSearch(const store::ProgramFolder& folder) : folder_(folder) {}

    std::vector<Hit> find(const QStringList& terms, const QStringList& boxes) override {
        std::lock_guard lock(findMutex_);
        error_.clear();
        const QStringList folded = foldTerms(terms);
        const auto selected = selectBoxes(boxes);
        if (folded.isEmpty() || !selected) return {};
        SearchIndex* index = indexable(folded) ? reader() : nullptr;

        std::vector<RankedHit> all;
        std::vector<int> upTo(size_t(allBoxes().size()), 0);
        struct Mapped {
            int box;
            std::shared_ptr<BoxMap> map;
            int indexed;
        };
        std::vector<Mapped> fromIndex;
        for (const Box& box : *selected) {
            const int b = int(allBoxes().indexOf(box));
            const QString path = folder_.dataFile(box.name);
            auto map = mapOf(b, path);
            if (!map->ok()) {
                error_ = map->error();
                continue;
            }
            const SearchIndex::BoxState s = index ? index->state(b) : SearchIndex::BoxState{};
            if (index && SearchIndex::matches(s, map->status(), folder_.dataFolder())) {
                upTo[size_t(b)] = std::min(s.indexed, map->count());
                fromIndex.push_back({b, std::move(map), s.indexed});
            } else {
                scanInto(box, *map, 1, folded, all);
            }
        }
        if (!fromIndex.empty()) {
            std::vector<SearchIndex::Found> found;
            QString why;
            bool check = false;
            if (!index->find(folded, upTo, found, &check, &why)) {
                // The index could not answer: the boxes themselves can.
                for (Mapped& m : fromIndex) scanInto(allBoxes().at(m.box), *m.map, 1, folded, all);
            } else {
                std::vector<BoxMap*> maps(size_t(allBoxes().size()), nullptr);
                for (Mapped& m : fromIndex) maps[size_t(m.box)] = m.map.get();
                for (const SearchIndex::Found& d : found) {
                    const BoxMap* map = maps[size_t(d.box)];
                    const Box& box = allBoxes().at(d.box);
                    const TextFields f = textFieldsOf(*box.layout);
                    const char* r = map->record(d.n);
                    if (std::memcmp(r + f.flag->offset, "\0\0", 2) == 0) continue;  // being deleted
                    if (check && !holdsAll(foldedRecord(r, f), folded)) continue;
                    all.push_back({hitOf(box, d.n, r, f), d.stamp});
                }
                // Records written after the index last caught up are read from the box.
                for (Mapped& m : fromIndex)
                    if (m.indexed < m.map->count())
                        scanInto(allBoxes().at(m.box), *m.map, m.indexed + 1, folded, all);
            }
        }
        return newestFirst(std::move(all));
    }

    bool prepare(const Progress& progress, const std::atomic_bool* cancel) override {
        QString why;
        auto writer = SearchIndex::open(indexPath(), true, &why);
        if (!writer && !QFileInfo::exists(indexPath() + QStringLiteral("-wal"))) {
            // Not an index of ours (damaged, or another file under its name): it is only a cache, made anew.
            QFile::remove(indexPath());
            QFile::remove(indexPath() + QStringLiteral("-shm"));
            writer = SearchIndex::open(indexPath(), true, &why);
        }
        const bool done = writer && writer->update(folder_.dataFolder(), progress, cancel, &why);
        if (!done && !(cancel && cancel->load())) {
            std::lock_guard lock(findMutex_);
            error_ = why;
        }
        return done;
    }

    bool ready() const override {
        std::lock_guard lock(findMutex_);
        SearchIndex* index = const_cast<FolderSearch*>(this)->reader();
        if (!index) return false;
        for (int b = 0; b < allBoxes().size(); ++b) {
            const Box& box = allBoxes().at(b);
            struct stat st {};
            if (::stat(QFile::encodeName(folder_.dataFile(box.name)).constData(), &st) != 0) st = {};
            const SearchIndex::BoxState s = index->state(b);
            if (!SearchIndex::matches(s, st, folder_.dataFolder()) ||
                s.indexed < st.st_size / box.layout->length)
                return false;
        }
        return true;
    }

    QString lastError() const override {
        std::lock_guard lock(findMutex_);
        return error_;
    }

private:
    // The box mapped, the mapping of an earlier search kept while the box is the same file, size and times
    // (its pages then need no new faults).
    std::shared_ptr<BoxMap> mapOf(int b, const QString& path) {
        if (maps_.empty()) maps_.resize(size_t(allBoxes().size()));
        auto& cached = maps_[size_t(b)];
        struct stat st {};
        const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
        if (cached && cached->ok() && exists) {
            const struct stat& m = cached->status();
            if (m.st_dev == st.st_dev && m.st_ino == st.st_ino && m.st_size == st.st_size &&
                m.st_mtim.tv_sec == st.st_mtim.tv_sec && m.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
                m.st_ctim.tv_sec == st.st_ctim.tv_sec && m.st_ctim.tv_nsec == st.st_ctim.tv_nsec)
                return cached;
        }
        cached = std::make_shared<BoxMap>(path, allBoxes().at(b).layout->length);
        return cached;
    }

    QString indexPath() const { return folder_.dataFile(SearchIndex::fileName()); }

    // The index to read, opened once it exists; null when there is none (yet).
    SearchIndex* reader() {
        if (!reader_) reader_ = SearchIndex::open(indexPath(), false);
        return reader_.get();
    }

    void scanInto(const Box& box, const BoxMap& map, int from, const QStringList& folded,
                  std::vector<RankedHit>& out) {
        const TextFields f = textFieldsOf(*box.layout);
        for (int n = from; n <= map.count(); ++n) {
            const char* r = map.record(n);
            if (std::memcmp(r + f.flag->offset, "\0\0", 2) == 0) continue;
            if (!holdsAll(foldedRecord(r, f), folded)) continue;
            Hit h = hitOf(box, n, r, f);
            const qint64 stamp = dateStamp(h.date);
            out.push_back({std::move(h), stamp});
        }
    }

    store::ProgramFolder folder_;
    mutable std::mutex findMutex_;
    std::unique_ptr<SearchIndex> reader_;
    std::vector<std::shared_ptr<BoxMap>> maps_;
    QString error_;
};

}  // namespace

std::unique_ptr<SearchService> openSearch(const store::ProgramFolder& folder) {
    return std::make_unique<FolderSearch>(folder);
}

}  // namespace search
