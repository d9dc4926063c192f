// The other engine the search was measured against: Xapian 1.4 (Debian's libxapian-dev) in its CJK n-gram mode,
// over the same folded subject, sender and body of every live record, against the FTS5 index the program uses.
//   search_xapian_bench DIR   (a folder made by search_bench make; the FTS5 index is made first when missing)
// Prints the build time and size of each, and each query's hits and time under both; hits that differ from the
// plain answer are counted. Run by hand.
// Xapian's headers come before any Qt header (Qt defines "slots").
#include <xapian.h>

#include "search/BoxText.h"
#include "search/Folding.h"
#include "search/SearchService.h"
#include "store/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

qint64 folderSize(const QString& path) {
    qint64 total = 0;
    for (const QFileInfo& fi : QDir(path).entryInfoList(QDir::Files)) total += fi.size();
    return total;
}

const char* const kQueries[] = {
    "見", "円", "山田", "会議", "ｶﾀｶﾅ", "御見積書", "議事録を", "メンテナンス", "invoice", "MEETING",
    "tarnwick", "abc", "123", "(株)", "Tarnwick 山田", "見積 東京", "サーバー 品質", "report 12月",
    "存在しない語", "user3@example",
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: search_xapian_bench DIR\n", stderr);
        return 2;
    }
    const store::ProgramFolder folder(QString::fromLocal8Bit(argv[1]));
    const QString xapianPath = folder.dataFolder() + QStringLiteral("/xapian-bench");
    QDir(xapianPath).removeRecursively();
    std::printf("load average at start: %.2f\n", loadAverage());

    QElapsedTimer t;
    t.start();
    {
        Xapian::WritableDatabase db(xapianPath.toStdString(), Xapian::DB_CREATE_OR_OVERWRITE);
        Xapian::TermGenerator gen;
        gen.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
        db.begin_transaction(false);
        for (int b = 0; b < search::allBoxes().size(); ++b) {
            const search::Box& box = search::allBoxes().at(b);
            const search::TextFields f = search::textFieldsOf(*box.layout);
            (void)search::forEachRecord(folder.dataFile(box.name), *box.layout, [&](int n, const char* rec) {
                if (std::memcmp(rec + f.flag->offset, "\0\0", 2) == 0) return true;
                const search::FoldedRecord text = search::foldedRecord(rec, f);
                Xapian::Document doc;
                gen.set_document(doc);
                gen.index_text(text.subject.toStdString());
                gen.increase_termpos();
                gen.index_text(text.sender.toStdString());
                gen.increase_termpos();
                gen.index_text(text.body.toStdString());
                doc.set_data(std::to_string(b) + ":" + std::to_string(n));
                db.add_document(doc);
                return true;
            });
        }
        db.commit_transaction();
        db.close();
    }
    const double xapianBuild = ms(t);
    std::printf("xapian build: %.0f ms, %lld bytes\n", xapianBuild, (long long)folderSize(xapianPath));

    auto fts = search::openSearch(folder);
    t.restart();
    (void)fts->prepare(nullptr);
    std::printf("fts5 prepare (built when missing): %.0f ms\n", ms(t));

    Xapian::Database db(xapianPath.toStdString());
    Xapian::QueryParser qp;
    qp.set_database(db);
    qp.set_default_op(Xapian::Query::OP_AND);
    std::printf("%-22s %9s %9s %9s %9s %8s\n", "query", "fts5 hits", "fts5 ms", "xap hits", "xap ms", "missing");
    for (const char* q : kQueries) {
        const QStringList terms = search::splitTerms(QString::fromUtf8(q));
        (void)fts->find(terms);
        t.restart();
        const auto hits = fts->find(terms);
        const double ftsMs = ms(t);
        std::set<std::string> expected;
        for (const auto& h : hits)
            expected.insert(std::to_string(search::allBoxes().indexOf(*search::selectBoxes({h.box})->begin())) + ":" +
                            std::to_string(h.n));
        // Each folded term as a phrase of its own, all of them required.
        std::string query;
        for (const QString& term : search::foldTerms(terms))
            query += (query.empty() ? "\"" : " AND \"") + term.toStdString() + "\"";
        t.restart();
        Xapian::Enquire enquire(db);
        enquire.set_query(qp.parse_query(query, Xapian::QueryParser::FLAG_CJK_NGRAM | Xapian::QueryParser::FLAG_PHRASE |
                                                    Xapian::QueryParser::FLAG_BOOLEAN));
        enquire.set_weighting_scheme(Xapian::BoolWeight());
        const Xapian::MSet mset = enquire.get_mset(0, db.get_doccount());
        std::set<std::string> got;
        for (auto it = mset.begin(); it != mset.end(); ++it) got.insert(it.get_document().get_data());
        const double xapMs = ms(t);
        size_t missing = 0;
        for (const auto& e : expected) missing += got.count(e) ? 0 : 1;
        std::printf("%-22s %9zu %9.1f %9zu %9.1f %8zu\n", q, hits.size(), ftsMs, got.size(), xapMs, missing);
    }
    std::printf("load average at end: %.2f\n", loadAverage());
    return 0;
}
