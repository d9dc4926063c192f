#pragma once
#include "store/RecordFile.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>

// The rows of a box file for MailListView: Subject, From (or To) and Date of every record.
// Holds only the bytes of those three fields and decodes a cell when the view asks for it.
class MailListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MailListModel(QObject* parent = nullptr);

    // Reads the three list fields of every whole record of `file` (never the bodies); at most
    // RecordFile::kMaxRecords rows, because record numbers are 16-bit.
    store::Result<void> load(const store::RecordFile& file, const char* partyField);
    void clear();

    // CutAtNul of the field, as the list shows it.
    QString cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Where a column's bytes lie: which slice list, and the offset and width inside each slice.
    struct Column {
        int slices = 0;
        int offset = 0;
        int width = 0;
    };
    Column columns_[3];
    QList<QList<QByteArray>> slices_;  // one list per contiguous byte range read
    int rows_ = 0;
};
