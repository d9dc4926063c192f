#pragma once
#include "store/RecordFile.h"
#include "ui/StepView.h"

#include <QString>

namespace registries {

// What the spam keyword editor may touch on its screen.
class SpamView : public ui::StepView {
public:
    // The keyword box Text43, as typed.
    virtual QString typedKeyword() const = 0;
    virtual void clearTypedKeyword() = 0;
    // Rebuilds the list and its count from the keyword file; the selection goes.
    virtual void refillList() = 0;
};

// The spam keyword editor: "登録" adds the typed keyword at the end of the list, "削除" deletes the selected
// one after asking. Rows are 0-based, records 1-based, in the same order.
class SpamEditor {
public:
    static const QString kNoKeyword;
    static const QString kNoSelection;
    static const QString kDeleteQuestion;
    // The keyword box takes at most this many bytes of code page 932.
    static constexpr int kKeywordMaxBytes = 200;

    SpamEditor(store::RecordFile keywords, SpamView& view);

    // "登録". A keyword of spaces alone is refused like an empty one: it would remove every mail.
    void add();
    // "削除" with `row` selected (-1 for none).
    void remove(int row);

private:
    store::RecordFile keywords_;
    SpamView& view_;
};

}  // namespace registries
