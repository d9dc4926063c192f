#include "ui/RecordListModel.h"

#include "store/Cp932.h"

#include <QLineEdit>
#include <QSize>

#include <algorithm>
#include <numeric>

namespace ui {
namespace {

// Fields closer than this are read as one slice: one read per record beats two short ones.
constexpr int kJoinGap = 4096;

}  // namespace

RecordListModel::RecordListModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {
    spec_.columns = std::max<int>(1, headers_.size());
}

store::Result<int> RecordListModel::load(const store::RecordFile& file, RowSpec spec) {
    const store::RecordLayout& layout = file.layout();
    QList<const store::Field*> fields;
    for (store::FieldName name : spec.fields) fields.append(layout.field(name));

    // Group the fields into as few contiguous byte ranges as the gaps allow.
    QList<int> order(fields.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return fields[a]->offset < fields[b]->offset; });
    struct Range {
        int offset, end;
    };
    QList<Range> ranges;
    QList<Column> columns(fields.size());
    for (int i : order) {
        const store::Field* f = fields[i];
        if (ranges.isEmpty() || f->offset - ranges.last().end > kJoinGap)
            ranges.append({f->offset, f->offset + f->width});
        else
            ranges.last().end = std::max(ranges.last().end, f->offset + f->width);
        columns[i] = {int(ranges.size() - 1), f->offset - ranges.last().offset, f->width};
    }

    QList<QList<QByteArray>> slices;
    int rows = ranges.isEmpty() ? 0 : store::RecordFile::kMaxRecords;
    if (ranges.isEmpty()) {
        // A list that shows no field still lists one row per record.
        auto read = file.readSlices(0, 0);
        if (!read) return read.error();
        rows = std::min<int>(store::RecordFile::kMaxRecords, read.value().size());
    }
    for (const Range& r : ranges) {
        auto read = file.readSlices(r.offset, r.end - r.offset);
        if (!read) return read.error();
        rows = std::min<int>(rows, read.value().size());
        slices.append(std::move(read.value()));
    }

    beginResetModel();
    spec_ = std::move(spec);
    fields_ = std::move(columns);
    slices_ = std::move(slices);
    rows_ = rows;
    endResetModel();
    return rows;
}

void RecordListModel::clear() {
    beginResetModel();
    slices_.clear();
    rows_ = 0;
    endResetModel();
}

QString RecordListModel::fieldText(int row, int field) const {
    if (field < 0 || field >= fields_.size()) return QString();
    const Column& c = fields_[field];
    const QByteArray& bytes = slices_[c.slices][row];
    return store::Cp932::decode(bytes.constData() + c.offset, c.width);
}

QString RecordListModel::cell(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= spec_.columns) return QString();
    if (!spec_.cell) return fieldText(row, column);
    return spec_.cell([this, row](int i) { return fieldText(row, i); }, column);
}

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int RecordListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : spec_.columns; }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole) return cell(index.row(), index.column());
    if (role == Qt::SizeHintRole && rowHeight_ > 0) return QSize(0, rowHeight_);
    return QVariant();
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
        return headers_[section];
    return QVariant();
}

store::Result<int> ListFill(RecordListModel& model, const store::RecordFile& file, RowSpec spec, QLineEdit* countBox,
                            ListState& state, RowRecordsEnd end) {
    state.RowRecords.clear();
    if (end == RowRecordsEnd::Zero) state.RowRecords.append(0);
    auto loaded = model.load(file, std::move(spec));
    if (!loaded) {
        model.clear();
        if (countBox) countBox->setText(QStringLiteral("0"));
        return loaded.error();
    }
    const int rows = loaded.value();
    // Row i shows record i + 1: every record is a row, in file order.
    state.RowRecords.clear();
    state.RowRecords.reserve(rows + 1);
    for (int r = 1; r <= rows; ++r) state.RowRecords.append(qint16(r));
    if (end == RowRecordsEnd::Zero) state.RowRecords.append(0);
    if (countBox) countBox->setText(QString::number(rows));
    return rows;
}

}  // namespace ui
