/*
 * Loads only the Subject, party and Date fields of every record of a box file and decodes a cell
 * only when the view asks for it. load sorts the three fields by offset, merges fields lying
 * within kJoinGap bytes of each other into contiguous byte ranges, and reads each range once per
 * record with readSlices. For each column it keeps which slice list holds its bytes and its offset
 * inside each slice. The row count is that of the shortest slice list, capped at kMaxRecords. load
 * and clear both reset the model, so attached views refetch every row.
 */
#include "browser/MailListModel.h"

#include "store/Cp932.h"

#include <algorithm>

namespace {

const QString kHeaders[3] = {QStringLiteral("Subject"), QStringLiteral("From"), QStringLiteral("Date")};

// Fields closer than this are read as one slice: one read per record beats two short ones.
constexpr int kJoinGap = 4096;

}  // namespace

MailListModel::MailListModel(QObject* parent) : QAbstractTableModel(parent) {}

store::Result<void> MailListModel::load(const store::RecordFile& file, const char* partyField) {
    const store::RecordLayout& layout = file.layout();
    const store::Field* fields[3] = {layout.field("Subject"), layout.field(partyField), layout.field("Date")};

    // Group the three fields into as few contiguous byte ranges as the gaps allow.
    int order[3] = {0, 1, 2};
    // Sorting by offset lets each field be compared only with the last range built. Example:
    // Subject at 0 (width 100), Date at 200 (width 40), party at 10000 (width 60) give the ranges
    // {0, 240} and {10000, 10060}.
    std::sort(order, order + 3, [&](int a, int b) { return fields[a]->offset < fields[b]->offset; });
    struct Range { int offset, end; };
    QList<Range> ranges;
    Column columns[3];
    for (int i : order) {
        const store::Field* f = fields[i];
        if (ranges.isEmpty() || f->offset - ranges.last().end > kJoinGap)
            ranges.append({f->offset, f->offset + f->width});
        else
            ranges.last().end = std::max(ranges.last().end, f->offset + f->width);
        // Taken after the append or extension, so ranges.last() is the range holding this field.
        // In the example above, Date gets slice 0 at offset 200 and the party gets slice 1 at
        // offset 0.
        columns[i] = {int(ranges.size() - 1), f->offset - ranges.last().offset, f->width};
    }

    QList<QList<QByteArray>> slices;
    for (const Range& r : ranges) {
        auto read = file.readSlices(r.offset, r.end - r.offset);
        // Returns before beginResetModel, so a failed read leaves the previous rows and columns in
        // place.
        if (!read) return read.error();
        slices.append(std::move(read.value()));
    }
    int rows = store::RecordFile::kMaxRecords;
    // The shortest slice list decides, so every row has bytes in every slice.
    for (const auto& s : slices) rows = std::min<int>(rows, s.size());

    beginResetModel();
    std::copy(columns, columns + 3, columns_);
    slices_ = std::move(slices);
    rows_ = rows;
    endResetModel();
    return {};
}

void MailListModel::clear() {
    beginResetModel();
    slices_.clear();
    rows_ = 0;
    endResetModel();
}

QString MailListModel::cell(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column > 2) return QString();
    const Column& c = columns_[column];
    const QByteArray& bytes = slices_[c.slices][row];
    return store::CutAtNul(store::Cp932::decode(bytes.constData() + c.offset, c.width));
}

int MailListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int MailListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant MailListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    return cell(index.row(), index.column());
}

QVariant MailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3) return kHeaders[section];
    return QVariant();
}
