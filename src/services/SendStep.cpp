#include "services/SendStep.h"

#include "store/Cp932.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

namespace services {
namespace {

// Trim as the screens trim: spaces only, tabs and line breaks stay.
QString trimSpaces(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && text.at(start) == u' ') ++start;
    while (end > start && text.at(end - 1) == u' ') --end;
    return text.mid(start, end - start);
}

QString trimTrailingSpaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ') --end;
    return text.left(end);
}

// Flushes the history on a thread of its own whenever marks were written since its last flush.
class HistoryFlusher {
public:
    explicit HistoryFlusher(const store::RecordFile& history) : history_(history), thread_([this] { run(); }) {}
    ~HistoryFlusher() { finish(); }
    void marked() {
        std::lock_guard lock(mutex_);
        dirty_ = true;
        wake_.notify_one();
    }
    // Flushes what is still unflushed and ends the thread; the first error seen, if any.
    QString finish() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            wake_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
        return error_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return dirty_ || stop_; });
            if (dirty_) {
                dirty_ = false;
                lock.unlock();
                const store::Result<void> synced = history_.sync();
                lock.lock();
                if (!synced && error_.isEmpty()) error_ = synced.error().message();
                // At most a few flushes a second: each one waits for the disk the server may be writing to as
                // well. A mark not yet flushed is in the file all the same; only a power cut can lose it.
                wake_.wait_for(lock, kFlushGap, [this] { return stop_; });
                continue;
            }
            return;
        }
    }

    static constexpr std::chrono::milliseconds kFlushGap{200};
    const store::RecordFile& history_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool dirty_ = false;
    bool stop_ = false;
    QString error_;
    std::thread thread_;  // last: starts once the rest is there
};

bool isControl(QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); }

}  // namespace

store::Record SentRecordOf(const SentFields& fields, store::SentOutcome outcome) {
    store::Record record(store::kSentRecord);  // LineEnd CR LF, Flag 1, the rest NUL
    record.setText(store::fields::Subject, trimSpaces(fields.subject));
    record.setText(store::fields::To, trimSpaces(fields.to));
    record.setText(store::fields::Body, trimSpaces(fields.body));
    record.setText(store::fields::Date, trimSpaces(fields.date));
    store::setSentOutcome(record, outcome);
    return record;
}

store::Result<void> WriteSentRecord(const store::RecordFile& history, int k, const SentFields& fields) {
    return history.write(k, SentRecordOf(fields, store::SentOutcome::Pending));
}

store::Result<void> MarkSentOutcome(const store::RecordFile& history, int k, const store::Record& written,
                                    store::SentOutcome outcome, bool flush) {
    // The window stays usable during a send, so the history may have been compacted meanwhile: the mark
    // goes only to a record that is still byte for byte the one written.
    int at = 0;
    auto same = [&](int r) -> store::Result<bool> {
        auto read = history.read(r);
        if (!read) return read.error();
        return read->has_value() && (*read)->bytes() == written.bytes();
    };
    auto atK = same(k);
    if (!atK) return atK.error();
    if (*atK) {
        at = k;
    } else {
        for (int r = std::min(k, history.wholeCount()); r >= 1 && at == 0; --r) {
            auto here = same(r);
            if (!here) return here.error();
            if (*here) at = r;
        }
    }
    if (at == 0) return {};
    store::Record marked = written;
    store::setSentOutcome(marked, outcome);
    if (auto w = history.write(at, marked); !w) return w;
    return flush ? history.sync() : store::Result<void>{};
}

store::Result<QStringList> BroadcastRecipients(const store::ProgramFolder& folder, const QList<int>& rowRecords) {
    const store::RecordFile book = folder.addressBook();
    QStringList recipients;
    for (int k : rowRecords) {
        auto record = book.read(k);
        if (!record) return record.error();
        if (!record->has_value())
            return store::StoreError{book.path(), QStringLiteral("レコード %1 がありません").arg(k)};
        recipients << trimTrailingSpaces((*record)->text(store::fields::Address));
    }
    return recipients;
}

QString SendingText() { return QStringLiteral("メールを送信中です。しばらくお待ち下さい。"); }

QString SendingProgressText(int done, int count) {
    return SendingText() + QStringLiteral(" %1/%2").arg(done).arg(count);
}

QString SendFailedText(int failed, int passes) {
    if (passes <= 1) return QStringLiteral("送信に失敗しました。");
    return QStringLiteral("送信に失敗しました。（失敗 %1/%2 件）").arg(failed).arg(passes);
}

QString RefuseHeaderText(const QString& to, const QString& subject) {
    for (QChar c : to)
        if (isControl(c)) return QStringLiteral("宛先に改行や制御文字は使えません。");
    for (QChar c : subject)
        if (isControl(c)) return QStringLiteral("件名に改行や制御文字は使えません。");
    return {};
}

SendStep::SendStep(MailService& service, const store::ProgramFolder& folder, const store::ServerSettings& settings,
                   SendView& view)
    : service_(service), folder_(folder), settings_(settings), view_(view) {}

SendReport SendStep::send(const ComposeFields& fields, const QStringList& recipients) {
    view_.setStatus(SendingText());
    const QStringList passes = fields.broadcast ? recipients : QStringList{fields.to};
    const store::RecordFile history = folder_.sentHistory();
    QStringList attachments;
    for (const QString& path : fields.attachText.split(u',', Qt::SkipEmptyParts)) attachments << path;

    SendReport report;
    report.passes = int(passes.size());
    const int count = int(passes.size());
    // The history record of each pass in flight: where it was written and what it holds.
    struct Written {
        int k = 0;
        store::Record record{store::kSentRecord};
    };
    std::vector<std::optional<Written>> written(size_t(passes.size()));

    auto failed = [&](const QString& error) {
        ++report.failed;
        report.lastError = error;
        view_.sendError(error);
    };
    // The marks are flushed by a helper thread while the passes go on (one flush covers every mark written
    // before it started), and the last before this click ends: the network loop never waits for the disk.
    HistoryFlusher flusher(history);
    // The mark of a pass that has ended; a mark that could not be written is told, but a mail that went out
    // still counts as sent.
    auto mark = [&](int i, QString error) {
        const Written& w = *written[size_t(i)];
        const auto marked = MarkSentOutcome(history, w.k, w.record,
                                            error.isEmpty() ? store::SentOutcome::Sent : store::SentOutcome::Failed,
                                            /*flush=*/false);
        written[size_t(i)].reset();
        if (marked) flusher.marked();
        if (!marked) {
            if (error.isEmpty())
                view_.sendError(marked.error().message());
            else
                error += u'\n' + marked.error().message();
        }
        if (!error.isEmpty()) failed(error);
        view_.yieldToEvents();
    };

    service_.sendEach(
        settings_, count,
        [&](int i) -> std::optional<OutgoingMail> {
            const QString& to = passes[i];
            if (count > 1) view_.setStatus(SendingProgressText(i + 1, count));
            // The history records the attempt before anything goes out, with the address of this pass, marked
            // Pending; once the send has ended the mark says how.
            Written w;
            w.record =
                SentRecordOf(SentFields{fields.subject, to, fields.body, view_.clock()}, store::SentOutcome::Pending);
            w.k = history.nextRecordNumber();
            if (const store::Result<void> write = history.write(w.k, w.record); !write) {
                failed(write.error().message());
                view_.yieldToEvents();
                return std::nullopt;
            }
            written[size_t(i)] = w;
            if (const QString refused = RefuseHeaderText(to, fields.subject); !refused.isEmpty()) {
                mark(i, refused);
                return std::nullopt;
            }
            return OutgoingMail{to, fields.subject, fields.body, attachments};
        },
        [&](int i, const SendOutcome& outcome) { mark(i, outcome.ok() ? QString() : outcome.reason); });
    // As a mark that could not be written: told, but the passes keep their outcome.
    if (const QString error = flusher.finish(); !error.isEmpty()) view_.sendError(error);
    service_.sendsDone();
    view_.setStatus(report.ok() ? QStringLiteral("送信完了です。") : SendFailedText(report.failed, report.passes));
    return report;
}

}  // namespace services
