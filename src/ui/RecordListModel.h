#pragma once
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

private:
    // Where a field's bytes lie: which slice list, and the offset and width inside each slice.
    struct Column {
        int slices = 0;
        int offset = 0;
        int width = 0;
    };
    QString fieldText(int row, int field) const;
    QStringList headers_;
    RowSpec spec_;
    QList<Column> fields_;
    QList<QList<QByteArray>> slices_;  // one list per contiguous byte range read
    int rows_ = 0;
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
