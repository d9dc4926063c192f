/*
 * Turns the address book screen's button presses into edits of the address book file: each handler
 * reads the boxes through AddressBookView, calls a store function on the RecordFile, then reports
 * errors and refreshes the screen through the same view. Only the view and the store's record
 * functions are touched, so the rules can run against any AddressBookView.
 */
#include "registries/AddressBook.h"

#include "store/Cp932.h"
#include "store/RegistryRecords.h"

namespace registries {

const QString AddressBook::kNoSelection = QStringLiteral("データが選択されていません");
const QString AddressBook::kDeleteQuestion = QStringLiteral("選択された（行、青色）データを削除します。よろしいですか");
const QString AddressBook::kNoAddress = QStringLiteral("メールアドレスが入力されていません。");

AddressBook::AddressBook(store::RecordFile book, AddressBookView& view) : book_(std::move(book)), view_(view) {}

void AddressBook::registerEntry() {
    // The list is refilled even when adding failed, so it always shows what the file now holds.
    auto added = store::addAddress(book_, view_.name(), view_.address());
    if (!added) view_.fileError(added.error());
    view_.refillList();
    if (!added) return;  // what was typed stays for another try
    view_.setName(QString());
    view_.setAddress(QString());
    view_.setCard(QString());
}

// A record number of 0 means no row is selected, and it is caught before the question is asked.
// The answer is handed to deleteAddress along with the record number.
void AddressBook::deleteEntry() {
    const int r = view_.selectedRecord();
    if (r == 0) {
        view_.warnNoSelection(kNoSelection);
        return;
    }
    const bool yes = view_.confirm(kDeleteQuestion);
    if (auto deleted = store::deleteAddress(book_, r, yes); !deleted) view_.fileError(deleted.error());
    view_.refillList();
    // Only the name and address boxes are emptied; the card text stays for the next entry.
    view_.setName(QString());
    view_.setAddress(QString());
}

void AddressBook::rowPressed() {
    const int r = view_.selectedRecord();
    if (r == 0) {
        view_.warnNoSelection(kNoSelection);
        return;
    }
    // Two failures are told apart: the read itself failing, and a read that succeeds but finds no
    // record at that number.
    auto read = book_.read(r);
    if (!read) {
        view_.fileError(read.error());
        return;
    }
    if (!read.value()) {
        view_.fileError(store::StoreError{book_.path(), QStringLiteral("レコード %1 がありません").arg(r)});
        return;
    }
    const store::AddressBoxes boxes = store::addressBoxes(*read.value());
    view_.setName(boxes.name);
    view_.setAddress(boxes.address);
}

void AddressBook::pasteAddress() { view_.setAddress(view_.clipboardText()); }

void AddressBook::insertCard() {
    const QString address = view_.address();
    if (address.isEmpty()) {
        view_.message(kNoAddress);
        return;
    }
    // An address already wrapped by an earlier press gets the new card instead of a second pair of brackets.
    const store::SenderParts parts = store::splitSender(address);
    // A new card replaces an old one. For example, "旧 <a@b>" gives splitSender's address, and the
    // new card is put in front of that, not in front of the whole text.
    const QString bare = parts.wrapped ? parts.address : address;
    // The result is cut to the address box's length, so a long card can push the end off, closing
    // bracket included.
    view_.setAddress((view_.card() + QStringLiteral(" <") + bare + u'>').left(store::kAddressChars));
}

}  // namespace registries
