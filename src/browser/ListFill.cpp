/*
 * Clears the list, reads the file whole, builds each row's text through the callback and adds all
 * rows in one call. It records in state.RowRecords the one-based record number of each row, ending
 * in 0. On a read failure the list stays empty, the count shows 0 and the error is returned.
 */
#include "browser/ListFill.h"

#include <QLineEdit>
#include <QListWidget>

store::Result<int> ListFill(const store::RecordFile& file, QListWidget* list,
                            const std::function<QString(const store::Record&)>& row, QLineEdit* countBox,
                            ListState& state) {
    list->clear();
    state.RowRecords = {0};
    auto records = file.readAll();
    if (!records) {
        countBox->setText(QStringLiteral("0"));
        return records.error();
    }
    QStringList rows;
    int r = 0;
    for (const store::Record& record : records.value()) {
        if (r == store::RecordFile::kMaxRecords) break;
        rows.append(row(record));
        // After three records, RowRecords is {1, 2, 3, 0}.
        state.RowRecords.last() = qint16(++r);
        state.RowRecords.append(0);
    }
    list->addItems(rows);
    countBox->setText(QString::number(list->count()));
    return r;
}
