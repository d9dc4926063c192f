// The search's figures on a program folder of three full mailboxes (32,767 Japanese mails of a few KB each)
// plus the sent history.
//   search_bench make DIR [MAILS [SENT]]   writes the folder (MAILS per box, default 32767; SENT, default 3000)
//   search_bench appends DIR [N [ROUNDS]]  N appends (default 1000) through the store, the index told of each
//                                          and not, ROUNDS times (default 5); medians
//   search_bench run DIR                   index build time and size, then 20 queries warm: the search's time
//                                          against LC_ALL=C grep -c -F over the same box files
//   search_bench floor DIR [MAILS]         what FTS5 alone costs per MB of text: the first MAILS records of each
//                                          box (default 5000) read and folded, then put into FTS5 tables with a
//                                          tokenizer that gives nothing, one that gives each character, and ours
// Run by hand; the machine's load is printed with the figures.
#include "search/BoxFile.h"
#include "search/BoxText.h"
#include "search/Tokenizer.h"
#include "search/Folding.h"
#include "search/SearchIndex.h"
#include "search/SearchService.h"
#include "store/Cp932.h"
#include "store/BoxWrites.h"
#include "store/ProgramFolder.h"
#include "store/RecordLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// Fixed words that open the vocabulary. They include half-width and full-width forms, symbols,
// Latin words and line breaks, so folding and mixed scripts appear in the generated text.
const char* const kWords[] = {
    "お世話になっております", "株式会社", "御見積書", "見積", "ご確認", "よろしくお願いいたします", "打合せ",
    "来週", "会議", "資料", "送付", "請求書", "納品", "担当", "山田", "佐藤", "鈴木", "高橋", "田中", "渡辺",
    "伊藤", "中村", "小林", "加藤", "東京", "大阪", "名古屋", "福岡", "札幌", "本社", "営業部", "開発部", "総務",
    "契約", "更新", "変更", "予定", "日程", "調整", "ご連絡", "お知らせ", "案内", "キャンペーン", "システム",
    "サーバー", "メンテナンス", "プロジェクト", "スケジュール", "レポート", "データ", "ファイル", "添付",
    "ｶﾀｶﾅ", "ﾃｽﾄ", "ＡＢＣ", "１２３", "①", "㈱", "Tarnwick", "invoice", "Meeting", "report", "update",
    "の", "を", "に", "は", "が", "と", "で", "から", "まで", "より", "です", "ます", "でした", "ません",
    "。", "、", "。\r\n", "\r\n", "「", "」", "（", "）", "2026年", "12月", "14日", "午後", "3時", "万円",
    "価格", "数量", "品番", "在庫", "出荷", "発注", "注文", "確認", "承認", "申請", "経費", "精算", "出張",
    "報告", "議事録", "提案", "企画", "検討", "対応", "問題", "課題", "改善", "品質", "安全", "環境", "研修",
    "採用", "面接", "年末", "年始", "休暇", "挨拶", "感謝", "お願い", "失礼", "以上", "宜しく", "何卒", "早急",
    "返信", "転送", "受信", "送信", "迷惑", "重要", "至急", "参考", "見本", "試作", "設計", "図面", "仕様",
};

// Sender names. A name's index in this list also becomes the user number in its address.
const char* const kNames[] = {"山田太郎", "佐藤花子", "鈴木一郎", "高橋美咲", "田中健", "渡辺由美", "伊藤誠",
                              "中村さくら", "小林大輔", "加藤愛"};

// Common kanji and katakana from which the mails' own words are made: a few thousand words, each mail
// drawing a topic of some dozens of them, so terms hit some mails and not others as in a real folder.
const char* const kKanji =
    "日一国会人年大十二本中長出三同時政事自行社見月分議後前民生連五発間対上部東者党地合市業内相方四定今回新"
    "場金員九入選立開手米力学問高代明実円関決子動京全目表戦経通外最言氏現理調体化田当八六約主題下首意法不来"
    "作性的要用制治度務強気小七成期公持野協取都和統以機平総加山思家話世受区領多県続進正安設保改数記院女初北"
    "午指権心界支第産結百派点教報済書府活原先共得解名交資予川向際査勝面委告軍文反元重近千考判認画海参売利組"
    "知案道信策集在件団別物側任引使求所次水半品昨論計死官増係感特情投示変打男基私各始島直両朝革価式確村提運"
    "終挙果西勢減台広容必応演電歳住争談能無再位置企真流格有疑口過局少放税検藤町常校料沢裁状工建語球営空職証"
    "土与急止送援供可役構木割聞身費付施切由説転食比難防補車優夫研収断井何南石足違消境神番規術護展態導鮮備宅"
    "害配副算視条幹独警宮究育席輸訪楽起万着乗店述残想線率病農州武声質念待試族象銀域助労例衛然早張映限親額監"
    "環験追審商葉義伝働形景落欧担好退準賞訴辺造英被株頭技低毎医復仕去姿味負閣韓渡失移差衆個門写評課末守若脳"
    "極種美岡影命含福蔵量望松非撃佐核観察整段横融型白深字答夜製票況音申様財港識注呼渉達良響阪帰針専推谷古候";
// Katakana from which the generated katakana words are made.
const char* const kKana[] = {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ", "ス", "セ",
                             "ソ", "タ", "チ", "ツ", "テ", "ト", "ナ", "ニ", "ヌ", "ネ", "ノ", "ハ", "ヒ", "フ",
                             "ヘ", "ホ", "マ", "ミ", "ム", "メ", "モ", "ラ", "リ", "ル", "レ", "ロ", "ワ", "ン",
                             "ー", "ガ", "ギ", "グ", "ゲ", "ゴ", "ジ", "ズ", "デ", "ド", "バ", "ビ", "ブ", "ベ",
                             "ボ", "パ", "ピ", "プ", "ペ", "ポ", "ャ", "ュ", "ョ", "ッ"};
// A particle or ending from this list follows every drawn word, line breaks included.
const char* const kGlue[] = {"の", "を", "に", "は", "が", "と", "で", "から", "まで", "より", "です", "ます",
                             "でした", "ません", "。", "、", "。\r\n", "\r\n", "について", "として", "ください",
                             "いたします", "おります", "ございます", "よろしく", "お願い"};

// Built once on the first call: kWords first, then generated words up to 4000 in all. The
// generator's seed is fixed, so the list is the same on every run.
const QStringList& vocabulary() {
    static const QStringList words = [] {
        QStringList w;
        for (const char* k : kWords) w << QString::fromUtf8(k);
        const QString kanji = QString::fromUtf8(kKanji);
        std::mt19937 rng(4242);
        std::uniform_int_distribution<int> ki(0, int(kanji.size()) - 1), kana(0, int(std::size(kKana)) - 1);
        while (w.size() < 4000) {
            QString word;
            // One word in four is 3 to 6 katakana; the others are 2 or 3 characters drawn from
            // kKanji.
            if (rng() % 4 == 0) {
                const int len = 3 + int(rng() % 4);
                for (int i = 0; i < len; ++i) word += QString::fromUtf8(kKana[kana(rng)]);
            } else {
                const int len = 2 + int(rng() % 2);
                for (int i = 0; i < len; ++i) word += kanji[ki(rng)];
            }
            w << word;
        }
        return w;
    }();
    return words;
}

// Draws a target length between minChars and maxChars. It then appends a topic word and a glue
// word at a time until the target is reached, so the last pair may run past it.
QString text(std::mt19937& rng, int minChars, int maxChars) {
    const QStringList& vocab = vocabulary();
    // A topic: some dozens of words, the first ones of the vocabulary (everyday phrases) more often.
    std::vector<int> topic;
    for (int i = 0; i < 40; ++i) {
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        // Raising u to the power 2.5 bends the draw toward the start of the vocabulary. u = 0.5
        // gives 0.177 × 3999, index 706, and only u above about 0.76 reaches the second half.
        topic.push_back(int(std::pow(u, 2.5) * (vocab.size() - 1)));
    }
    std::uniform_int_distribution<int> pick(0, int(topic.size()) - 1), glue(0, int(std::size(kGlue)) - 1);
    std::uniform_int_distribution<int> len(minChars, maxChars);
    const int target = len(rng);
    QString s;
    while (s.size() < target) {
        s += vocab[topic[size_t(pick(rng))]];
        s += QString::fromUtf8(kGlue[glue(rng)]);
    }
    return s;
}

QString sender(std::mt19937& rng) {
    std::uniform_int_distribution<int> who(0, int(std::size(kNames)) - 1);
    const int k = who(rng);
    return QStringLiteral("%1 <user%2@example%3.co.jp>").arg(QString::fromUtf8(kNames[k])).arg(k).arg(rng() % 50);
}

// Dates for received mail: 40 per day in 30-minute steps from midnight. i = 85 gives day 2 and
// minute 150, that is 3 Jan 2020 02:30; the last slot of a day is 19:30.
QString mailDate(int i) {
    static const char* const kMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int day = i / 40, minute = (i % 40) * 30;
    const QDate d = QDate(2020, 1, 1).addDays(day);
    return QStringLiteral("Mon, %1 %2 %3 %4:%5:00 +0900")
        .arg(d.day())
        .arg(QLatin1String(kMon[d.month() - 1]))
        .arg(d.year())
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// Writes count generated records of the layout. The seed is fixed, so the same arguments always
// give the same file.
bool writeBox(const QString& path, const store::RecordLayout& layout, int count, unsigned seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    std::mt19937 rng(seed);
    // The sent layout is recognised by its address. That decides between a To and a From field and
    // between the two date formats.
    const bool sent = &layout == &store::kSentRecord;
    QByteArray block;
    for (int i = 0; i < count; ++i) {
        store::Record r(layout);
        r.setText(store::fields::Subject, text(rng, 8, 30));
        r.setText(sent ? store::fields::To : store::fields::From, sender(rng));
        // Sent records are dated 7 hours apart, starting at 2020/01/01 9:00, so i = 3 reads
        // 2020/01/02 6:00:00.
        r.setText(store::fields::Date,
                  sent ? QDateTime(QDate(2020, 1, 1), QTime(9, 0)).addSecs(qint64(i) * 3600 * 7).toString(
                             QStringLiteral("yyyy/MM/dd H:mm:ss"))
                       : mailDate(i));
        r.setText(store::fields::Body, text(rng, 800, 2200));
        block += r.bytes();
        // Records are gathered and written once the block passes 8 MB, and again after the last
        // record, to keep write calls few. Any short write makes the function return false.
        if (block.size() > (8 << 20) || i + 1 == count) {
            if (f.write(block) != block.size()) return false;
            block.clear();
        }
    }
    return f.flush();
}

// Three mailboxes with seeds 1001 to 1003, then the sent history with seed 77. The first failure
// returns 1.
int make(const QString& root, int mails, int sent) {
    const store::ProgramFolder folder(root);
    if (!folder.ensureLayout()) return 1;
    for (int k = 1; k <= 3; ++k) {
        if (!writeBox(folder.mailboxPath(k), store::kMailRecord, mails, 1000u + unsigned(k))) return 1;
        std::printf("vbmdata%d.data: %d mails\n", k, mails);
    }
    if (!writeBox(folder.sentHistory().path(), store::kSentRecord, sent, 77u)) return 1;
    std::printf("vbmdata30.data: %d mails\n", sent);
    return 0;
}

// The first field of /proc/loadavg, the one-minute load, or -1 when the file cannot be opened.
double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// Elapsed time in milliseconds, kept with its fractional part.
double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The queries cover one character and several, one term and two, half-width, upper case, Latin,
// digits, a word with no hits and part of an address.
const char* const kQueries[] = {
    "見", "円", "山田", "会議", "ｶﾀｶﾅ", "御見積書", "議事録を", "メンテナンス", "invoice", "MEETING",
    "tarnwick", "abc", "123", "(株)", "Tarnwick 山田", "見積 東京", "サーバー 品質", "report 12月",
    "存在しない語", "user3@example",
};

// Prints box and text sizes, a warm read, the index build, then for each query the median find,
// the newest-200 answer and grep, and finally the percentiles. It returns 1 if the grep pattern
// file cannot be written.
int run(const QString& root) {
    const store::ProgramFolder folder(root);
    QStringList boxFiles;
    qint64 textBytes = 0, boxBytes = 0;
    // Boxes missing on disk are skipped. For the others, text size is the code page 932 size of
    // subject, sender, date and body, the base of the index size ratio.
    for (const search::Box& box : search::allBoxes()) {
        const QString path = folder.dataFile(box.name);
        if (!QFileInfo::exists(path)) continue;
        boxFiles << path;
        boxBytes += QFileInfo(path).size();
        const search::TextFields f = search::textFieldsOf(*box.layout);
        (void)search::forEachRecord(path, *box.layout, [&](int, const char* rec) {
            for (const store::Field* field : {f.subject, f.sender, f.date, f.body})
                textBytes += store::Cp932::encode(search::fieldText(rec, *field)).size();
            return true;
        });
    }
    std::printf("load average at start: %.2f\n", loadAverage());
    std::printf("boxes: %lld bytes in %lld files, text %lld bytes (code page 932)\n", (long long)boxBytes,
                (long long)boxFiles.size(), (long long)textBytes);

    // Reading the boxes once, warm.
    QElapsedTimer t;
    t.start();
    qint64 sink = 0;
    // A bare read of every record. Its time is what the build time is divided by.
    for (const search::Box& box : search::allBoxes()) {
        (void)search::forEachRecord(folder.dataFile(box.name), *box.layout, [&](int n, const char* rec) {
            sink += rec[0] + n;
            return true;
        });
    }
    const double readMs = ms(t);
    std::printf("read the boxes once (warm): %.0f ms\n", readMs);

    auto service = search::openSearch(folder);
    t.restart();
    // prepare builds the index from the boxes. Its progress callback ignores the figures it gets.
    const bool built = service->prepare([](qint64, qint64) {});
    const double buildMs = ms(t);
    qint64 indexBytes = 0;
    // Every file in the data folder whose name starts with search.db is counted, so its WAL and
    // shared-memory files are included.
    for (const QFileInfo& fi : QDir(folder.dataFolder()).entryInfoList({QStringLiteral("search.db*")}, QDir::Files))
        indexBytes += fi.size();
    std::printf("index build: %s, %.0f ms (%.2f x reading the boxes), %lld bytes (%.2f x the text)\n",
                built ? "done" : "FAILED", buildMs, buildMs / readMs, (long long)indexBytes,
                double(indexBytes) / double(textBytes));
    std::printf("ready: %s\n", service->ready() ? "yes" : "no");

    std::vector<double> ratios;
    std::printf("%-22s %8s %10s %10s %8s %10s\n", "query", "hits", "search ms", "grep ms", "ratio", "newest200");
    std::vector<double> firstTimes;
    for (const char* q : kQueries) {
        const QString typed = QString::fromUtf8(q);
        // Terms are split the way the search splits what is typed.
        const QStringList terms = search::splitTerms(typed);
        (void)service->find(terms);  // warm
        std::vector<double> times;
        size_t hits = 0;
        // After one warm-up, three finds are timed, and the median, times[1], is what gets
        // reported.
        for (int i = 0; i < 3; ++i) {
            t.restart();
            hits = service->find(terms).size();
            times.push_back(ms(t));
        }
        std::sort(times.begin(), times.end());
        // The newest 200, as the window asks first.
        std::vector<double> newest;
        // An answer limited to the newest 200 is the window's first request. The median of its
        // three timings goes into firstTimes.
        search::FindOptions first;
        first.newest = 200;
        for (int i = 0; i < 3; ++i) {
            t.restart();
            (void)service->answer(terms, first);
            newest.push_back(ms(t));
        }
        std::sort(newest.begin(), newest.end());
        firstTimes.push_back(newest[1]);
        // grep over the same files, warm, with the first term as it is typed (bytes of code page 932).
        std::vector<double> grepTimes;
        for (int i = 0; i < 3; ++i) {
            QProcess grep;
            // LC_ALL=C makes grep compare plain bytes, without a multibyte locale.
            grep.setProcessEnvironment([] {
                auto env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
                return env;
            }());
            // The pattern's bytes go through a file: an argument would be re-encoded from the locale.
            QFile pattern(folder.root() + QStringLiteral("/grep-pattern"));
            if (!pattern.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
            // Only the first term is written, as code page 932 bytes, the encoding the boxes hold
            // their text in.
            pattern.write(store::Cp932::encode(terms.value(0)) + '\n');
            pattern.close();
            t.restart();
            grep.start(QStringLiteral("grep"), QStringList{QStringLiteral("-c"), QStringLiteral("-F"),
                                                           QStringLiteral("-f"), pattern.fileName()} +
                                                   boxFiles);
            // There is no timeout. Starting the process is inside the timed span, and the counts
            // grep prints are never read.
            grep.waitForFinished(-1);
            grepTimes.push_back(ms(t));
        }
        std::sort(grepTimes.begin(), grepTimes.end());
        // The search's median divided by grep's median. The 95th percentile of these ratios is
        // what gets compared with the target.
        const double ratio = times[1] / grepTimes[1];
        ratios.push_back(ratio);
        std::printf("%-22s %8zu %10.1f %10.1f %8.4f %10.1f\n", q, hits, times[1], grepTimes[1], ratio, newest[1]);
    }
    std::sort(ratios.begin(), ratios.end());
    // Nearest-rank 95th percentile: for 20 queries, ceil(0.95 × 20) − 1 = 18, the second highest
    // value once sorted. The same index serves firstTimes, which also has one entry per query.
    const size_t p95 = size_t(std::ceil(0.95 * double(ratios.size()))) - 1;
    std::printf("95th percentile of search/grep: %.4f (target <= 0.05)\n", ratios[p95]);
    std::sort(firstTimes.begin(), firstTimes.end());
    std::printf("newest 200: median %.1f ms, 95th percentile %.1f ms\n", firstTimes[firstTimes.size() / 2],
                firstTimes[p95]);
    std::printf("load average at end: %.2f\n", loadAverage());
    // The return value depends on sink, so the summed read is used. It is 0 unless that sum is
    // exactly 42.
    return sink == 42 ? 3 : 0;
}

// Tokenizers for the floor of an FTS5 build: one that gives no token, one that gives every character.
int noTokens(Fts5Tokenizer*, void*, int, const char*, int, int (*)(void*, int, const char*, int, int, int)) {
    // Reports no token at all, so this table's figure is the insert cost without any postings.
    return SQLITE_OK;
}
// Finds each UTF-8 character's length from its lead byte, e.g. 0xE3 gives three bytes, and clamps
// a cut-off last character to the end. Each character whose lead byte is above 0x20 becomes a
// token with its byte offsets.
int eachCharacter(Fts5Tokenizer*, void* ctx, int, const char* text, int size,
                  int (*token)(void*, int, const char*, int, int, int)) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < size;) {
        const int len = p[i] < 0x80 ? 1 : (p[i] & 0xE0) == 0xC0 ? 2 : (p[i] & 0xF0) == 0xE0 ? 3 : 4;
        const int end = std::min(size, i + len);
        // Spaces and control bytes produce no token.
        if (p[i] > 0x20)
            if (int rc = token(ctx, 0, text + i, end - i, i, end); rc != SQLITE_OK) return rc;
        i = end;
    }
    return SQLITE_OK;
}
// The two tokenizers keep no state, so every instance is the address of one static int.
int makeTokenizer(void*, const char**, int, Fts5Tokenizer** out) {
    static int dummy;
    *out = reinterpret_cast<Fts5Tokenizer*>(&dummy);
    return SQLITE_OK;
}
void dropTokenizer(Fts5Tokenizer*) {}

// Reads and folds the first `mails` records of each box. It then inserts the folded texts into an
// FTS5 table three times, once per tokenizer, timing the inserts and the optimize for each.
int floor(const QString& root, int mails) {
    const store::ProgramFolder folder(root);
    // The folded texts, as the index takes them.
    std::vector<QByteArray> texts;
    qint64 textBytes = 0;
    QElapsedTimer t;
    t.start();
    for (const search::Box& box : search::allBoxes()) {
        const search::TextFields f = search::textFieldsOf(*box.layout);
        (void)search::forEachRecord(folder.dataFile(box.name), *box.layout, [&](int n, const char* rec) {
            // Returning false ends the walk of this box once n passes mails.
            if (n > mails) return false;
            // The raw size counts the used bytes of subject, sender and body, without the date. It
            // is the MB divisor of every figure below.
            for (const store::Field* field : {f.subject, f.sender, f.body})
                textBytes += search::usedLength(rec, *field);
            const search::FoldedBytes b = search::foldedBytes(rec, f);
            // The three folded fields become one document, separated by \x01.
            texts.push_back(b.subject + '\x01' + b.sender + '\x01' + b.body);
            return true;
        });
    }
    const double readFoldMs = ms(t);
    const double mb = double(textBytes) / 1e6;
    std::printf("load average: %.2f\n", loadAverage());
    std::printf("%zu records, %.1f MB of text (code page 932); read and folded: %.0f ms (%.1f ms/MB)\n",
                texts.size(), mb, readFoldMs, readFoldMs / mb);
    for (const char* tokenizer : {"none", "each", "tarnwick_ngram"}) {
        const QString path = root + QStringLiteral("/floor.db");
        // Each tokenizer gets a fresh database, so the file and its WAL and shared-memory files
        // are removed first.
        for (const QString& p : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) QFile::remove(p);
        sqlite3* db = nullptr;
        if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return 1;
        // A negative cache_size is in KiB, so -65536 asks for 64 MiB of page cache.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536", nullptr,
                     nullptr, nullptr);
        // registerTokenizer provides the tokenizer named in the third round. The other two are
        // added below through the FTS5 API.
        search::registerTokenizer(db);
        fts5_api* api = nullptr;
        sqlite3_stmt* q = nullptr;
        // The FTS5 API pointer is fetched with SELECT fts5(?1), binding a pointer under the type
        // name "fts5_api_ptr".
        sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &q, nullptr);
        sqlite3_bind_pointer(q, 1, reinterpret_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(q);
        sqlite3_finalize(q);
        // Static, so they outlive their registration on this connection.
        static fts5_tokenizer none{makeTokenizer, dropTokenizer, noTokens};
        static fts5_tokenizer each{makeTokenizer, dropTokenizer, eachCharacter};
        api->xCreateTokenizer(api, "none", nullptr, &none, nullptr);
        api->xCreateTokenizer(api, "each", nullptr, &each, nullptr);
        // A contentless table with no column sizes and detail=none stores only which rows hold
        // each token, keeping the figure close to the cost of tokenizing and posting.
        const QByteArray create = QByteArrayLiteral("CREATE VIRTUAL TABLE words USING fts5(text, content='', "
                                                    "columnsize=0, detail=none, tokenize='") +
                                  tokenizer + "')";
        if (sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO words(rowid, text) VALUES(?1, ?2)", -1, &ins, nullptr);
        t.restart();
        for (size_t i = 0; i < texts.size(); ++i) {
            // Inserts are grouped 1024 to a transaction: BEGIN at each multiple of 1024, COMMIT
            // after the 1024th row of a group or after the last row. For example, 2,500 texts give
            // groups of 1024, 1024 and 452.
            if (i % 1024 == 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            // rowids start at 1.
            sqlite3_bind_int64(ins, 1, qint64(i) + 1);
            // SQLITE_STATIC is enough here, because texts outlives each step.
            sqlite3_bind_text(ins, 2, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
            sqlite3_step(ins);
            sqlite3_reset(ins);
            if (i % 1024 == 1023 || i + 1 == texts.size()) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        const double insertMs = ms(t);
        t.restart();
        // The 'optimize' command merges the table's segments into one. It is timed separately from
        // the inserts.
        sqlite3_exec(db, "INSERT INTO words(words) VALUES('optimize')", nullptr, nullptr, nullptr);
        const double optimizeMs = ms(t);
        sqlite3_finalize(ins);
        sqlite3_close(db);
        // The size is that of the main file alone, read after closing.
        std::printf("FTS5 with tokenizer %-15s insert %.0f ms (%.1f ms/MB), optimize %.0f ms, %lld bytes\n", tokenizer,
                    insertMs, insertMs / mb, optimizeMs, (long long)QFileInfo(path).size());
        QFile::remove(path);
    }
    return 0;
}


// Where one query's time goes, step by step, on the index alone (each step includes the ones before it), against
// grep over the same files: the words table's rows for the terms; a pass over `docs` that keeps the rows found
// (their numbers only; then box, record, date number and body length; then the three list texts as bytes; then
// as QStrings); the rows found sorted by date; reading each candidate's text from its box; the whole answer.
int parts(const QString& root, const QStringList& typed) {
    const store::ProgramFolder folder(root);
    const QStringList folded = search::foldTerms(typed);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(folder.dataFile(search::SearchIndex::fileName()).toUtf8().constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return 1;
    search::registerTokenizer(db);
    sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
    std::vector<bool> found;
    // found_here(id) is true when id lies inside found and is marked there. That lets a plain scan
    // of docs keep only the rows the match returned.
    sqlite3_create_function_v2(
        db, "found_here", 1, SQLITE_UTF8, &found,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
            const auto& f = *static_cast<std::vector<bool>*>(sqlite3_user_data(ctx));
            const sqlite3_int64 id = sqlite3_value_int64(argv[0]);
            sqlite3_result_int(ctx, id >= 0 && size_t(id) < f.size() && f[size_t(id)]);
        },
        nullptr, nullptr, nullptr);
    QStringList parts;
    for (const QString& t : folded) {
        const QList<uint> chars = t.toUcs4();
        // A folded term of up to two characters becomes one quoted phrase. A longer one becomes
        // its overlapping pairs, so abcd gives "ab", "bc" and "cd". All phrases are joined with
        // AND.
        if (chars.size() <= 2) {
            parts << u'"' + t + u'"';
            continue;
        }
        for (qsizetype i = 0; i + 1 < chars.size(); ++i)
            parts << u'"' + QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + i), 2) + u'"';
    }
    const QByteArray match = parts.join(QStringLiteral(" AND ")).toUtf8();
    // One read transaction spans the match and every pass, so they all see the same snapshot.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const auto stmt = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    };
    std::vector<qint64> ids;
    // One docs row as the passes read it. stamp is the key used to sort by date.
    struct Row {
        qint64 id, stamp;
        int box, n, body;
        QString subject, from, date;
    };
    std::vector<Row> rows;
    qint64 bytes = 0;
    // Runs fn seven times and returns the median, v[3].
    const auto timed = [](const std::function<void()>& fn) {
        std::vector<double> v;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer t;
            t.start();
            fn();
            v.push_back(ms(t));
        }
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // The match step collects row ids only. ids is emptied and refilled on every run.
    const double matchMs = timed([&] {
        ids.clear();
        sqlite3_stmt* q = stmt("SELECT rowid FROM words WHERE words MATCH ?1");
        sqlite3_bind_text(q, 1, match.constData(), int(match.size()), SQLITE_STATIC);
        while (sqlite3_step(q) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(q, 0));
        sqlite3_finalize(q);
    });
    qint64 top = 0;
    {
        sqlite3_stmt* m = stmt("SELECT max(id) FROM docs");
        if (sqlite3_step(m) == SQLITE_ROW) top = sqlite3_column_int64(m, 0);
        sqlite3_finalize(m);
    }
    // found covers ids up to the highest docs id or the last matched id, whichever is larger, so
    // every matched id can be marked.
    found.assign(size_t(std::max(top, ids.empty() ? 0 : ids.back())) + 1, false);
    for (qint64 id : ids) found[size_t(id)] = true;
    // Level 0 reads ids only; 1 adds box, record number, stamp and body length; 2 also reads the
    // three list texts as bytes; 3 turns them into QStrings. Each SELECT asks only for the columns
    // its level uses.
    const auto pass = [&](int level) {
        rows.clear();
        rows.reserve(ids.size());
        bytes = 0;
        sqlite3_stmt* d = stmt(level == 0   ? "SELECT id FROM docs WHERE found_here(id)"
                               : level == 1 ? "SELECT id, box, n, stamp, body FROM docs WHERE found_here(id)"
                                            : "SELECT id, box, n, stamp, body, subject, sender, date FROM docs "
                                              "WHERE found_here(id)");
        while (sqlite3_step(d) == SQLITE_ROW) {
            // Fields a level does not read stay 0 or empty.
            Row r{sqlite3_column_int64(d, 0), 0, 0, 0, 0, {}, {}, {}};
            if (level >= 1) {
                r.box = sqlite3_column_int(d, 1);
                r.n = sqlite3_column_int(d, 2);
                r.stamp = sqlite3_column_int64(d, 3);
                r.body = sqlite3_column_int(d, 4);
            }
            if (level == 2)
                for (int c = 5; c < 8; ++c) {
                    // Calling sqlite3_column_text first makes sqlite3_column_bytes report the
                    // UTF-8 length.
                    sqlite3_column_text(d, c);
                    bytes += sqlite3_column_bytes(d, c);
                }
            if (level == 3) {
                const auto text = [&](int c) {
                    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(d, c)),
                                             sqlite3_column_bytes(d, c));
                };
                r.subject = text(5);
                r.from = text(6);
                r.date = text(7);
            }
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(d);
    };
    const double idsMs = timed([&] { pass(0); });
    const double numbersMs = timed([&] { pass(1); });
    const double bytesMs = timed([&] { pass(2); });
    // Saved here because pass(3) resets bytes and adds nothing to it.
    const qint64 textBytes = bytes;
    const double textsMs = timed([&] { pass(3); });
    // Sorts (stamp, position) pairs newest first, while rows itself stays in its order.
    const double sortMs = timed([&] {
        std::vector<std::pair<qint64, quint32>> order;
        order.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) order.push_back({rows[i].stamp, quint32(i)});
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    });
    // Ends the read transaction before the box files are read.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Each candidate's subject … used body read from its box, as the check reads them: a batch at a time, and
    // (for comparison) a read call each.
    std::vector<std::unique_ptr<search::BoxFile>> files;
    // One BoxFile per box, in allBoxes order. r.box, read from docs, indexes both files and
    // allBoxes.
    for (const search::Box& box : search::allBoxes())
        files.push_back(std::make_unique<search::BoxFile>(folder.dataFile(box.name), box.layout->length));
    QByteArray buffer;
    const auto readAll = [&](bool batched) {
        search::PartReader reader(batched);
        return timed([&] {
            std::vector<search::RecordPart> want;
            for (size_t i = 0; i < rows.size(); i += search::SearchIndex::kOfferBatch) {
                want.clear();
                qint64 size = 0;
                for (size_t k = i; k < std::min(rows.size(), i + search::SearchIndex::kOfferBatch); ++k) {
                    const Row& r = rows[k];
                    const search::TextFields f = search::textFieldsOf(*search::allBoxes().at(r.box).layout);
                    // Each candidate is read from the start of its record to the furthest end of
                    // subject, sender and used body. For example, a body at offset 300 with 1,200
                    // bytes used reads 1,500 bytes if that lies past the other two.
                    const qint64 end = std::max({qint64(f.subject->offset + f.subject->width),
                                                 qint64(f.sender->offset + f.sender->width), qint64(f.body->offset) + r.body});
                    want.push_back({files[size_t(r.box)].get(), r.n, 0, end, nullptr});
                    size += end;
                }
                // The buffer only grows. Each part gets its own slice of it, laid out one after
                // another.
                if (buffer.size() < size) buffer.resize(size);
                qint64 at = 0;
                for (search::RecordPart& p : want) {
                    p.out = buffer.data() + at;
                    at += p.length;
                }
                // Reads this batch of up to kOfferBatch candidates together, or with one read call
                // each when batched is false.
                reader.read(want);
            }
        });
    };
    // The batched read is timed first, then one read call per candidate. Both use the rows left by
    // the last pass.
    const double batchMs = readAll(true), eachMs = readAll(false);
    auto service = search::openSearch(folder);
    size_t hits = 0;
    (void)service->find(typed);
    // The whole find, as run measures it, here the median of seven.
    const double wholeMs = timed([&] { hits = service->find(typed).size(); });
    // grep as run measures it.
    QStringList boxFiles;
    for (const search::Box& box : search::allBoxes())
        if (QFileInfo::exists(folder.dataFile(box.name))) boxFiles << folder.dataFile(box.name);
    QFile pattern(folder.root() + QStringLiteral("/grep-pattern"));
    if (!pattern.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    // The first typed term as code page 932 bytes, written as in run.
    pattern.write(store::Cp932::encode(typed.value(0)) + '\n');
    pattern.close();
    const double grepMs = timed([&] {
        QProcess grep;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        grep.setProcessEnvironment(env);
        grep.start(QStringLiteral("grep"),
                   QStringList{QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("-f"), pattern.fileName()} +
                       boxFiles);
        grep.waitForFinished(-1);
    });
    std::printf("load %.2f; %s: %zu candidates, %zu hits (medians of 7, ms; each step includes those above)\n",
                loadAverage(), qPrintable(typed.join(u' ')), ids.size(), hits);
    std::printf("  match (row numbers)     %8.2f\n", matchMs);
    std::printf("  pass, numbers only      %8.2f\n", idsMs);
    std::printf("  + box, n, date, length  %8.2f\n", numbersMs);
    std::printf("  + texts as bytes        %8.2f (%lld bytes)\n", bytesMs, (long long)textBytes);
    std::printf("  + texts as QString      %8.2f\n", textsMs);
    std::printf("  sort by date (alone)    %8.2f\n", sortMs);
    std::printf("  candidates read, batched %7.2f (alone; a read call each: %.2f)\n", batchMs, eachMs);
    std::printf("  whole answer (find)     %8.2f\n", wholeMs);
    std::printf("  grep                    %8.2f; 0.05x grep = %.2f\n", grepMs, grepMs * 0.05);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // make: MAILS defaults to 32767 and SENT to 3000.
    if (args.size() >= 3 && args[1] == QStringLiteral("make"))
        return make(args[2], args.size() > 3 ? args[3].toInt() : 32767, args.size() > 4 ? args[4].toInt() : 3000);
    if (args.size() >= 3 && args[1] == QStringLiteral("appends")) {
        // N appends to mailbox 10 through the store (as a receive run stores mail), with the search index told
        // of each and without; DIR must not exist yet.
        const int n = args.size() > 3 ? args[3].toInt() : 1000;
        // The records are made once, from a fixed seed, so every round and both variants append
        // the same records.
        std::vector<store::Record> records;
        std::mt19937 rng(9);
        for (int i = 0; i < n; ++i) {
            store::Record r(store::kMailRecord);
            r.setText(store::fields::Subject, text(rng, 8, 30));
            r.setText(store::fields::From, sender(rng));
            r.setText(store::fields::Date, mailDate(i));
            r.setText(store::fields::Body, text(rng, 800, 2200));
            records.push_back(r);
        }
        std::printf("load average: %.2f\n", loadAverage());
        const int rounds = args.size() > 4 ? args[4].toInt() : 5;
        std::vector<double> aloneMs, toldMs, notes;
        for (int round = 0; round < rounds; ++round) {
            for (const bool told : {false, true}) {
                // Each round and variant gets its own folder under DIR, e.g. DIR/0-alone and
                // DIR/0-told.
                const QString root = args[2] + QStringLiteral("/%1-%2").arg(round).arg(told ? "told" : "alone");
                const store::ProgramFolder folder(root);
                if (!folder.ensureLayout()) return 1;
                // The box there already (empty), as a receive run finds it.
                if (QFile box(folder.mailboxPath(10)); !box.open(QIODevice::WriteOnly)) return 1;
                auto service = search::openSearch(folder);
                // An empty box gives an empty index that matches it, so only the appends differ
                // between the two variants.
                if (!service->prepare(nullptr)) return 1;  // an index, empty, that matches the boxes
                // Told rounds call keepIndexCurrent. The other rounds clear the box write
                // listener, so their appends reach no index.
                if (told) search::keepIndexCurrent(); else store::setBoxWriteListener(nullptr);
                QElapsedTimer t;
                t.start();
                for (const store::Record& r : records)
                    if (!folder.mailbox(10).append(r)) return 1;
                // Time of the appends alone. ms(t) read after writing the notes includes the notes
                // as well.
                const double appendsMs = ms(t);
                if (told) search::writeIndexNotes();  // what the run noted, written as a search would
                std::printf("%d appends, index %s: %.0f ms (%.0f ms of them writing the notes)\n", n,
                            told ? "told of each" : "not told", ms(t), ms(t) - appendsMs);
                (told ? toldMs : aloneMs).push_back(ms(t));
                if (told) notes.push_back(ms(t) - appendsMs);
                if (told) {
                    // The notes took: the box matches the index (its records are read from the box until the
                    // next prepare indexes them).
                    auto index = search::SearchIndex::open(folder.dataFile(search::SearchIndex::fileName()), false);
                    // The box's file status is compared with the state the index holds. A mismatch
                    // is only printed.
                    struct stat st {};
                    if (!index || ::stat(QFile::encodeName(folder.mailboxPath(10)).constData(), &st) != 0 ||
                        !search::SearchIndex::matches(index->state(9), st, folder.dataFolder()))
                        std::printf("  the index does not match the box after the appends\n");
                }
                // "の" is a frequent glue word in the generated text, so a find for it in the told
                // folder must hit; otherwise the program exits with 1.
                if (told && !service->find({QStringLiteral("の")}).size()) return 1;
            }
        }
        // For an even count this takes the upper of the two middle values: with 4 values, v[2].
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("median of %d rounds: %.0f ms not told, %.0f ms told (%.0f ms of them writing the notes), "
                    "difference %.0f ms; load average %.2f\n",
                    rounds, median(aloneMs), median(toldMs), median(notes), median(toldMs) - median(aloneMs),
                    loadAverage());
        return 0;
    }
    // Counts hits per box by a plain scan and by the index limited to that box. The exit code is
    // the number of boxes where the two counts differ.
    if (args.size() >= 4 && args[1] == QStringLiteral("check")) {  // the index's hits against a plain scan
        const store::ProgramFolder folder(args[2]);
        auto service = search::openSearch(folder);
        const QStringList terms = search::splitTerms(args[3]);
        const QStringList folded = search::foldTerms(terms);
        int bad = 0;
        for (const search::Box& box : search::allBoxes()) {
            auto plain = search::scanBox(folder.dataFile(box.name), box, folded);
            if (!plain) return 1;
            const auto indexed = service->find(terms, {box.name});
            std::printf("%s: plain %zu, index %zu\n", qPrintable(box.name), plain->size(), indexed.size());
            bad += plain->size() != indexed.size();
        }
        return bad;
    }
    if (args.size() >= 4 && args[1] == QStringLiteral("query")) {  // one query 20 times, for a profiler
        // With "newest" after the terms, only the newest 200, a hundred times.
        auto service = search::openSearch(store::ProgramFolder(args[2]));
        // With "newest", the 20 finds are skipped and answer runs 100 times instead.
        const bool newestOnly = args.value(4) == QStringLiteral("newest");
        size_t hits = 0;
        QElapsedTimer t;
        t.start();
        // Processor time of the whole process, printed beside the wall time.
        const auto cpuMs = [] {
            timespec ts{};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
            return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
        };
        const double cpu0 = cpuMs();
        // The terms are split again on every pass, so splitting is part of each timed query.
        for (int i = 0; i < 20 && !newestOnly; ++i) hits = service->find(search::splitTerms(args[3])).size();
        if (!newestOnly)
            std::printf("%zu hits, %.1f ms a query (processor %.1f ms)", hits, ms(t) / 20, (cpuMs() - cpu0) / 20);
        const int rounds = newestOnly ? 100 : 20;
        search::FindOptions first;
        first.newest = 200;
        t.restart();
        for (int i = 0; i < rounds; ++i) hits = service->answer(search::splitTerms(args[3]), first).hits.size();
        std::printf("; the newest %zu: %.1f ms\n", hits, ms(t) / rounds);
        return 0;
    }
    // parts takes every argument after DIR as a typed term.
    if (args.size() >= 4 && args[1] == QStringLiteral("parts")) return parts(args[2], args.mid(3));
    if (args.size() >= 3 && args[1] == QStringLiteral("floor"))
        return floor(args[2], args.size() > 3 ? args[3].toInt() : 5000);
    if (args.size() >= 3 && args[1] == QStringLiteral("run")) {
        return run(args[2]);
    }
    std::fputs("usage: search_bench make DIR [MAILS [SENT]] | run DIR | appends DIR [N] | check DIR TERMS | "
               "query DIR TERMS [newest] | floor DIR [MAILS]\n",
               stderr);
    // An unknown or incomplete command line returns 2.
    return 2;
}
