#include "services/SendStep.h"

#include "store/Cp932.h"

#include <algorithm>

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
                                    store::SentOutcome outcome) {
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
    return history.sync();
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
    int done = 0;
    for (const QString& to : passes) {
        if (passes.size() > 1) view_.setStatus(SendingProgressText(done + 1, int(passes.size())));
        QString error;
        // The history records the attempt before anything goes out, with the address of this pass, marked
        // Pending; once the send has ended the mark says how.
        const store::Record record =
            SentRecordOf(SentFields{fields.subject, to, fields.body, view_.clock()}, store::SentOutcome::Pending);
        const int k = history.nextRecordNumber();
        const store::Result<void> written = history.write(k, record);
        if (!written) {
            error = written.error().message();
        } else {
            if (const QString refused = RefuseHeaderText(to, fields.subject); !refused.isEmpty()) {
                error = refused;
            } else {
                const SendOutcome outcome =
                    service_.send(settings_, OutgoingMail{to, fields.subject, fields.body, attachments});
                if (!outcome.ok()) error = outcome.reason;
            }
            const auto marked = MarkSentOutcome(history, k, record,
                                                error.isEmpty() ? store::SentOutcome::Sent : store::SentOutcome::Failed);
            // A mark that could not be written is told, but a mail that went out still counts as sent.
            if (!marked) {
                if (error.isEmpty())
                    view_.sendError(marked.error().message());
                else
                    error += u'\n' + marked.error().message();
            }
        }
        if (!error.isEmpty()) {
            ++report.failed;
            report.lastError = error;
            view_.sendError(error);
        }
        ++done;
        view_.yieldToEvents();
    }
    service_.sendsDone();
    view_.setStatus(report.ok() ? QStringLiteral("送信完了です。") : SendFailedText(report.failed, report.passes));
    return report;
}

}  // namespace services
