#include "search/SearchService.h"

#include "search/BoxText.h"
#include "search/Folding.h"
#include "store/ProgramFolder.h"

namespace search {
namespace {

// Every box read for every query: no index.
class PlainSearch : public SearchService {
public:
    explicit PlainSearch(const store::ProgramFolder& folder) : folder_(folder) {}

    std::vector<Hit> find(const QStringList& terms, const QStringList& boxes) override {
        error_.clear();
        const QStringList folded = foldTerms(terms);
        const auto selected = selectBoxes(boxes);
        if (folded.isEmpty() || !selected) return {};
        std::vector<RankedHit> all;
        for (const Box& box : *selected) {
            auto hits = scanBox(folder_.dataFile(box.name), box, folded);
            if (!hits) {
                error_ = hits.error().message();
                continue;
            }
            all.insert(all.end(), std::make_move_iterator(hits->begin()), std::make_move_iterator(hits->end()));
        }
        return newestFirst(std::move(all));
    }

    bool prepare(const Progress&, const std::atomic_bool*) override { return true; }
    bool ready() const override { return false; }
    QString lastError() const override { return error_; }

private:
    store::ProgramFolder folder_;
    QString error_;
};

}  // namespace

std::unique_ptr<SearchService> openSearch(const store::ProgramFolder& folder) {
    return std::make_unique<PlainSearch>(folder);
}

}  // namespace search
