/*
 * Reads the record files at start-up and puts them on the main screen and the hidden boxes. The
 * registry is read once, and its first nine records give the tab captions and the sorting
 * addresses. The tenth record goes onto the card. A missing mailbox file is made, and each box's
 * record count goes into its Past counter. Failures go to report, and loading continues after
 * them.
 */
#include "shell/StartUpLoad.h"
#include "store/Cp932.h"

#include "registries/RegistryCard.h"
#include "shell/HiddenBoxes.h"
#include "shell/Icons.h"
#include "shell/MainScreen.h"
#include "shell/TabStrip.h"
#include "ui/RecordListModel.h"
#include "ui/TextTools.h"

#include <QFileInfo>
#include <QLineEdit>

namespace shell {
namespace {

struct TabDef {
    const char* caption;
    int image;
};
// Tabs 7…15 take their captions from the registry.
constexpr TabDef kTabs[17] = {
    {"メイン画面", 1},
    {"新規作成", 7},
    {"受信", 3},
    {"アドレス帳", 4},
    {"Spam/迷惑撃退", 5},
    {"設定（ID・PASS・サーバー)", 6},
    {"", 8},
    {"", 8},
    {"", 8},
    {"", 8},
    {"", 8},
    {"", 8},
    {"", 8},
    {"", 8},
    {"", 8},
    {"着信 その他", 2},
    {"送信履歴", 6},
};
// Registry names longer than 16 characters are cut to this length for the tab captions.
constexpr int kCaptionLength = 16;

}  // namespace

QStringList loadRecords(const store::ProgramFolder& folder, MainScreen& main, HiddenBoxes& hidden, ui::ListState& state,
                        const std::function<void(const store::StoreError&)>& report) {
    // The registry is ten short records: read once, used by the card, the slots and the tabs.
    QList<store::Record> registry;
    if (auto read = folder.registry().readAll(); read)
        registry = read.value();
    else
        report(read.error());
    // With fewer than ten records the card is left as it was.
    if (registry.size() >= 10) main.Card->show(registry[9]);

    state.RowRecords.clear();
    ui::RowSpec names;
    names.fields = {store::fields::PersonName};
    if (auto filled =
            ui::ListFill(*hidden.masterNames, folder.master(), names, hidden.Text1, state, ui::RowRecordsEnd::None);
        !filled)
        report(filled.error());

    for (int k = 1; k <= 10; ++k) {
        const store::RecordFile box = folder.mailbox(k);
        if (!QFileInfo::exists(box.path()))
            if (auto created = box.readSlices(0, 0); !created) report(created.error());
        main.Text19[k - 1]->setText(QString::number(box.count()));
    }
    // With fewer than ten registry records, a failure to fill List2 is not reported.
    if (auto filled = main.fillRegistry(folder.registry(), state); !filled && registry.size() >= 10)
        report(filled.error());

    QStringList captions;
    for (int k = 1; k <= 9; ++k) {
        // captions always has nine entries: with 4 records, entries 5 to 9 and their sort address
        // boxes are set to empty.
        const bool present = k <= registry.size();
        captions.append(present ? registry[k - 1].text(store::fields::Name).left(kCaptionLength) : QString());
        hidden.SortAddressBoxes[k - 1]->setText(
            present ? store::trimSpaces(registry[k - 1].text(store::fields::Address)) : QString());
    }
    return captions;
}

void addTabs(TabStrip& strip, const QStringList& mailboxCaptions) {
    // Zero-based t from 6 to 14 covers tabs 7 to 15; value() gives an empty caption past the
    // list's end.
    for (int t = 0; t < 17; ++t)
        strip.addTab(t >= 6 && t <= 14 ? mailboxCaptions.value(t - 6) : QString::fromUtf8(kTabs[t].caption),
                     Icons::tabImage(kTabs[t].image));
    // Tab numbers start at 1, so this selects メイン画面.
    strip.setSelectedIndex(1);
}

}  // namespace shell
