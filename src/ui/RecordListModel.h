#pragma once
#include "store/ListIndex.h"
#include "store/RecordFile.h"
#include "ui/ListState.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

class QLineEdit;

namespace ui {

// What a list shows of each record: the fields it reads, and how each cell is built from them.
struct RowSpec {
    // The decoded text of the row's i-th listed field, for one record.
    using FieldText = std::function<QString(int i)>;
    QList<store::FieldName> fields;
    int columns = 1;
    // Cell `column` of a row; the default is the whole text of field `column`, padding and all.
    std::function<QString(const FieldText& field, int column)> cell;
};

// The rows of a record file for a list view, one per whole record, oldest first. Holds only the bytes of
// the fields the list shows (never whole mail bodies) and decodes a cell when the view asks for it.
// Mailboxes and the sent history are read through their list index (store::ListIndex).
class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // `headers`: the column headers a table view shows, also before the first load.
    explicit RecordListModel(QStringList headers = {}, QObject* parent = nullptr);

    // Reads the listed fields of every whole record of `file`; at most RecordFile::kMaxRecords rows,
    // because record numbers are 16-bit. A missing file is created empty.
    store::Result<int> load(const store::RecordFile& file, RowSpec spec);
    void clear();
    // Rows of this height, when set (pixels).
    void setRowHeight(int pixels) { rowHeight_ = pixels; }

    QString cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // How the last load of a mailbox or the sent history went (its list index used or rebuilt).
    const store::ListIndex::Outcome& lastLoad() const { return lastLoad_; }

private:
    static store::Result<store::ListFields> readRanges(const store::RecordFile& file,
                                                       const QList<const store::Field*>& fields);
    QString fieldText(int row, int field) const;
    QStringList headers_;
    RowSpec spec_;
    QList<const store::Field*> fields_;
    QList<int> offsets_;  // where each listed field lies inside a row
    store::ListFields rows_;
    store::ListIndex::Outcome lastLoad_;
    int rowHeight_ = 0;
};

// How RowRecords ends after a fill: the tabs' fills close it with a 0, start-up's fills do not.
enum class RowRecordsEnd { Zero, None };

// The one list fill: loads `file` into `model`, rebuilds RowRecords (1 … k, then 0 unless told otherwise)
// and writes the row count into `countBox` (when given). On a failure the list and the count are empty
// and the error comes back.
store::Result<int> ListFill(RecordListModel& model, const store::RecordFile& file, RowSpec spec, QLineEdit* countBox,
                            ListState& state, RowRecordsEnd end = RowRecordsEnd::Zero);

}  // namespace ui
