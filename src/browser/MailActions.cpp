/*
 * Carries out the mail view's commands through a MailActionsView, which supplies the shown mail,
 * the selection, the dialogs and the screens; the current box comes from the shared ListState.
 * Each command returns at once while refusing_ is set, and then checks the selection with
 * mailChecked or the box with isBox. Deletions mark records in the box file, compact it, then
 * refill the list and the per-box counts. Reply, enlarge and sender registration switch screens
 * and fill them from the shown mail. Quick save writes the shown mail as a Shift_JIS text file
 * named after its subject.
 */
#include "browser/MailActions.h"

#include "browser/BoxTable.h"
#include "store/Cp932.h"
#include "store/RegistryRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <unistd.h>

namespace browser {

const QString MailActions::kNoSelection = QStringLiteral("データが選択されていません");
const QString MailActions::kNothingToSelect = QStringLiteral("選択するデータがありません。");
const QString MailActions::kConfirmDeleteOne =
    QStringLiteral("選択された（行、青色）データを削除します。よろしいですか");
const QString MailActions::kConfirmDeleteAll = QStringLiteral("すべてのデータを削除して良いですか？");
const QString MailActions::kConfirmOverwrite = QStringLiteral("同名のファイルが既に存在します。上書きしますか？ ");
const QString MailActions::kCharactersReplaced =
    QStringLiteral("Shift_JIS で保存できない文字がありました。その文字は「・」として保存しました。");
const QString MailActions::kUntitled = QStringLiteral("(無題)");

namespace {

const QString kReplyPrefix = QStringLiteral("Re: ");
const QString kTextSuffix = QStringLiteral(".txt");
// The bounds nextFontSize keeps, which are also the sizes the enlarged view can reach.
constexpr int kSmallestFont = 8;
constexpr int kLargestFont = 200;

// The longest name the quick-save folder takes, in bytes; 255 where the system does not say.
int nameLimit(const QString& folder) {
    // pathconf returns -1 when it has no limit or fails. Its answer is capped at 1024 so an
    // unusually large value does not allow very long names.
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? int(std::min<long>(limit, 1024)) : 255;
}

// Slashes would split the name into folders; the C0 controls, DEL and the C1 controls are replaced
// too. Every other character is kept.
bool unsafeInName(QChar c) {
    return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F ||
           (c.unicode() >= 0x80 && c.unicode() <= 0x9F);
}

}  // namespace

MailActions::MailActions(store::ProgramFolder folder, ui::ListState& state, MailActionsView& view)
    : folder_(std::move(folder)), state_(state), view_(view) {}

bool MailActions::isBox() const { return BoxTable::isBox(state_.CurrentBox); }

// An empty selection mark means no row is chosen. With count set, a count box reading 0, or text
// that toInt cannot read (which gives 0), also refuses.
bool MailActions::mailChecked(bool count) {
    if (view_.selectionMark().isEmpty()) {
        view_.message(kNoSelection);
        return false;
    }
    if (count && view_.countText().toInt() == 0) {
        view_.message(kNothingToSelect);
        return false;
    }
    return true;
}

void MailActions::OneDelete() {
    if (refusing_ || !isBox()) return;
    // A record number of 0 is treated the same as having no selection.
    const int i = view_.selectedRecord();
    if (view_.selectionMark().isEmpty() || i == 0) {
        view_.message(kNoSelection);
        return;
    }
    // Only the sent history checks the count box here.
    if (state_.CurrentBox == BoxTable::kSentHistory && view_.countText().toInt() == 0) {
        view_.message(kNothingToSelect);
        return;
    }
    const bool yes = view_.confirm(kConfirmDeleteOne);
    // The mark is cleared whether or not the user agrees.
    view_.setSelectionMark(QString());
    if (!yes) return;

    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    // markDeleted only marks the record; CompactFile then drops marked records. If marking fails,
    // the view is left untouched.
    if (auto marked = file.markDeleted(i); !marked) {
        view_.fileError(marked.error());
        return;
    }
    // The view is cleared before compacting, so it is emptied even when compaction fails and the
    // error is shown.
    view_.clearView();
    if (auto compacted = file.CompactFile(); !compacted) view_.fileError(compacted.error());
    // Only mailboxes 1 to 10 keep a past count. It copies the count box as it stands after the
    // refill.
    if (view_.refillList() && state_.CurrentBox <= 10) view_.setPastCount(state_.CurrentBox, view_.countText());
}

void MailActions::AllDelete() {
    if (refusing_ || !isBox()) return;
    if (!view_.confirm(kConfirmDeleteAll)) return;

    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    // Opening creates a missing box file, so the compaction below has a file to work on.
    if (auto opened = file.readSlices(0, 0); !opened) {
        view_.fileError(opened.error());
        return;
    }
    // Every record from 1 to k is marked; the first failure stops the loop before any compaction.
    const int k = file.wholeCount();
    for (int i = 1; i <= k; ++i) {
        if (auto marked = file.markDeleted(i); !marked) {
            view_.fileError(marked.error());
            return;
        }
    }
    if (auto compacted = file.CompactFile(); !compacted) {
        view_.fileError(compacted.error());
        return;
    }
    view_.emptyList();
    // Both counts are set to zero only for mailboxes; the sent history has neither.
    if (state_.CurrentBox <= 10) {
        view_.setPastCount(state_.CurrentBox, QStringLiteral("0"));
        view_.setNewCount(state_.CurrentBox, QStringLiteral("0"));
    }
    view_.clearView();
}

void MailActions::reply() {
    if (refusing_ || !mailChecked(true)) return;
    view_.setMenusEnabled(false);
    view_.showScreen(ui::ScreenState::Reply);
    const ShownMail mail = view_.shown();
    // The whole sender text, display name included; the prefix even when the subject has one already.
    view_.fillReply(mail.party, kReplyPrefix + mail.subject, view_.clipboardRoundTrip(mail.body));
    view_.setSelectionMark(QString());
}

QString MailActions::quickSaveName(const QString& subject, int maxBytes) {
    QString name = subject;
    for (QChar& c : name)
        if (unsafeInName(c)) c = u'_';
    // "." and ".." would name a folder, and a leading dot hides the file.
    for (qsizetype i = 0; i < name.size() && name.at(i) == u'.'; ++i) name[i] = u'_';
    // An empty subject gives "(無題).txt".
    if (name.isEmpty()) name = kUntitled;
    // The bytes left for the name once ".txt" (4 bytes) is counted. With 255 that leaves 251, so
    // at most 83 Japanese characters of 3 UTF-8 bytes each.
    const int room = maxBytes - int(kTextSuffix.toUtf8().size());
    while (!name.isEmpty() && name.toUtf8().size() > room) {
        // Cut whole characters only: a surrogate pair goes as one.
        const qsizetype n = name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1;
        name.chop(n);
    }
    return name + kTextSuffix;
}

QString MailActions::quickSaveText(const ShownMail& mail, const QString& lineEnd, bool finalLineEnd) {
    QString body = mail.body;
    // All line-break forms become \n first, so a \r\n is not doubled when lineEnd is \r\n. For
    // example "a\r\nb\rc" with "\r\n" gives "a\r\nb\r\nc".
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n').replace(QChar(0x2029), u'\n');
    body.replace(QStringLiteral("\n"), lineEnd);
    // The body begins on the "Body:" line itself, after the two spaces.
    QString text = QStringLiteral("Subject:  ") + mail.subject + lineEnd + QStringLiteral("From:  ") + mail.party +
                   lineEnd + QStringLiteral("Date:  ") + mail.date + lineEnd + QStringLiteral("Body:  ") + body;
    if (finalLineEnd) text += lineEnd;
    return text;
}

void MailActions::quickSave() {
    if (refusing_ || !mailChecked(false)) return;
    const ShownMail mail = view_.shown();
    const QString folder = folder_.quickSaveFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        view_.fileError(store::StoreError{folder, QStringLiteral("フォルダを作成できません")});
        return;
    }
    // Exactly this name: the subject's characters are never patterns.
    const QString path = QDir(folder).filePath(quickSaveName(mail.subject, nameLimit(folder)));
    // exists() is false for a link whose target is missing, so such a link is also counted here
    // and the user is asked before replacing it.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        if (!view_.confirm(kConfirmOverwrite)) {
            view_.setSelectionMark(QString());
            return;
        }
    }
    const QString text = quickSaveText(mail, QStringLiteral("\r\n"), true);
    // Written whole or not at all: a failed write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(store::Cp932::encode(text)) < 0 || !file.commit()) {
        view_.fileError(store::StoreError{path, file.errorString()});
        return;
    }
    // Checked only after the file was written, so the note never follows a failed save; the
    // characters Shift_JIS cannot hold were written as "・".
    if (!store::Cp932::canEncode(text)) view_.message(kCharactersReplaced);
    // The body box then shows the saved text with \n breaks and no final line end.
    view_.setBody(quickSaveText(mail, QStringLiteral("\n"), false));
    view_.setSelectionMark(QString());
}

void MailActions::enlarge() {
    if (refusing_) return;
    // The menus go off first, so they stay off also when a check refuses.
    view_.setMenusEnabled(false);
    if (!mailChecked(true)) return;
    view_.showScreen(ui::ScreenState::Enlarged);
    ShownMail mail = view_.shown();
    // The body goes through the same clipboard round trip as a reply's body.
    mail.body = view_.clipboardRoundTrip(mail.body);
    view_.fillEnlarged(mail);
}

void MailActions::leaveEnlarged() {
    // Back to the main screen, not to the mail view.
    view_.setMenusEnabled(true);
    view_.showScreen(ui::ScreenState::Main);
}

// Needs no selection and is not stopped by refusing_.
void MailActions::copyField() { view_.setClipboard(view_.copyField()); }

void MailActions::registerSender() {
    if (refusing_ || !mailChecked(true)) return;
    view_.showScreen(ui::ScreenState::AddressBook);
    view_.fillAddressBook();
    // The bare address goes into the address box, the display name (if any) into the name box.
    const store::SenderParts sender = store::splitSender(view_.shown().party);
    view_.setAddressBookEntry(sender.address, sender.name);
    view_.setSelectionMark(QString());
}

// Trims surrounding spaces before reading the number. For example "12" with +1 gives 13, and " 9 "
// with −1 gives 8. "8" with −1, "200" with +1, "abc", or a direction of 0 give no value.
std::optional<int> MailActions::nextFontSize(const QString& current, int direction) {
    bool ok = false;
    const int size = current.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    if (direction < 0 && size > kSmallestFont) return size - 1;
    if (direction > 0 && size < kLargestFont) return size + 1;
    return std::nullopt;
}

}  // namespace browser
