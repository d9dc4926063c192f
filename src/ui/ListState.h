#pragma once
#include <QList>

namespace ui {

// The list state every list fill and the mail view share; the main window owns the one instance.
struct ListState {
    // The box shown in the mail view: 1…10 mailboxes, 11 the sent history, 0 before the first box tab.
    qint16 CurrentBox = 0;
    // Record number of each row of the list filled last, then a final 0.
    QList<qint16> RowRecords;
};

}  // namespace ui
