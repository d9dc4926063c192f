/*
 * Loads the listed fields of a record file into one packed byte buffer and decodes a cell only
 * when the view asks for it. load reads through the list index when the layout allows, or else
 * through readRanges, which merges nearby fields into a few byte spans read once per record. It
 * then notes where each field lies inside a packed row and swaps everything in under a model
 * reset. ListFill wraps load for the window: it renumbers the shared RowRecords, fills the count
 * box, and empties both when the load fails.
 */
#include "ui/RecordListModel.h"

#include "store/Cp932.h"
#include "store/ListIndex.h"

#include <QLineEdit>
#include <QSize>

#include <algorithm>

namespace ui {
namespace {

// Fields closer than this are read as one slice: one read per record beats two short ones.
constexpr int kJoinGap = 4096;

}  // namespace

RecordListModel::RecordListModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {
    // Keeps at least one column, so a model built without headers still shows a column before the
    // first load.
    spec_.columns = std::max<int>(1, headers_.size());
}

store::Result<int> RecordListModel::load(const store::RecordFile& file, RowSpec spec) {
    const store::RecordLayout& layout = file.layout();
    QList<const store::Field*> fields;
    for (store::FieldName name : spec.fields) fields.append(layout.field(name));

    store::ListFields rows;
    if (store::ListIndex::holds(layout, spec.fields)) {
        // Mailboxes and the sent history: through their list index, never a read per record.
        auto indexed = store::ListIndex(file).load(&lastLoad_);
        if (!indexed) return indexed.error();
        rows = std::move(indexed.value());
    } else {
        auto read = readRanges(file, fields);
        if (!read) return read.error();
        rows = std::move(read.value());
        // Resets the outcome, so lastLoad never reports an index load that did not happen on this
        // call.
        lastLoad_ = {};
    }
    QList<int> offsets;
    // offsetOf gives each field's place within a packed row; a negative offset makes fieldText
    // return an empty string for that field.
    for (const store::Field* f : fields) offsets.append(rows.offsetOf(*f));

    // Errors return before this point, so a failed read leaves the previous spec, fields and rows
    // in place and on screen.
    beginResetModel();
    spec_ = std::move(spec);
    fields_ = std::move(fields);
    offsets_ = std::move(offsets);
    // Record numbers are 16-bit, so rows past kMaxRecords are not counted or shown, though their
    // bytes stay in the buffer.
    rows.rows = std::min<int>(rows.rows, store::RecordFile::kMaxRecords);
    rows_ = std::move(rows);
    endResetModel();
    return rows_.rows;
}

store::Result<store::ListFields> RecordListModel::readRanges(const store::RecordFile& file,
                                                             const QList<const store::Field*>& fields) {
    // Group the fields into as few contiguous byte ranges as the gaps allow.
    QList<const store::Field*> sorted = fields;
    // With fields sorted by offset, each field only needs to be compared with the span built just
    // before it.
    std::sort(sorted.begin(), sorted.end(),
              [](const store::Field* a, const store::Field* b) { return a->offset < b->offset; });
    store::ListFields rows;
    for (const store::Field* f : sorted) {
        // A new span starts when the gap after the last span exceeds kJoinGap: with a last span
        // covering 0 to 100, a field at 5000 (gap 4900) starts a new span, while a 50-byte field
        // at 2000 (gap 1900) stretches the span to width 2050.
        if (rows.spans.isEmpty() || f->offset - (rows.spans.last().recordOffset + rows.spans.last().width) > kJoinGap) {
            // The third value is the span's start inside a packed row, which is the total width of
            // all spans before it.
            rows.spans.append({f->offset, f->width, rows.width});
        } else {
            auto& last = rows.spans.last();
            // max keeps the span from shrinking when a field lies wholly inside it, and a negative
            // gap from overlapping fields also joins here.
            last.width = std::max(last.width, f->offset + f->width - last.recordOffset);
        }
        // Recomputed after every field, so once the loop ends the row width is the end of the last
        // span.
        rows.width = rows.spans.last().rowOffset + rows.spans.last().width;
    }
    // A list that shows no field still lists one row per record.
    QList<QList<QByteArray>> slices;
    // count ends as the smallest slice count over all spans, so every packed row gets bytes from
    // each span.
    int count = store::RecordFile::kMaxRecords;
    if (rows.spans.isEmpty()) {
        // A zero-width read still returns one slice per record, so a list with no fields gets its
        // row count from the file.
        auto read = file.readSlices(0, 0);
        if (!read) return read.error();
        count = std::min<int>(count, read.value().size());
    }
    for (const auto& span : rows.spans) {
        auto read = file.readSlices(span.recordOffset, span.width);
        if (!read) return read.error();
        count = std::min<int>(count, read.value().size());
        slices.append(std::move(read.value()));
    }
    rows.rows = count;
    rows.bytes.reserve(qsizetype(count) * rows.width);
    // Each row is laid down as its slices in span order, matching the row offsets the spans were
    // given above.
    for (int r = 0; r < count; ++r)
        for (const auto& s : slices) rows.bytes.append(s[r]);
    return rows;
}

void RecordListModel::clear() {
    beginResetModel();
    rows_ = store::ListFields();
    endResetModel();
}

QString RecordListModel::fieldText(int row, int field) const {
    // A field index outside the listed fields, or a field with no place in the row, yields an
    // empty string.
    if (field < 0 || field >= fields_.size() || offsets_[field] < 0) return QString();
    // Decodes the field's full width, so padding stays in the text unless a cell builder trims it.
    return store::Cp932::decode(rows_.row(row) + offsets_[field], fields_[field]->width);
}

QString RecordListModel::cell(int row, int column) const {
    if (row < 0 || row >= rows_.rows || column < 0 || column >= spec_.columns) return QString();
    if (!spec_.cell) return fieldText(row, column);
    // A custom builder receives a callback that decodes any listed field of this row, so one cell
    // can join several fields.
    return spec_.cell([this, row](int i) { return fieldText(row, i); }, column);
}

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.rows; }
int RecordListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : spec_.columns; }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole) return cell(index.row(), index.column());
    // With no row height set, no size hint is given and the view keeps its own height.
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
    // Cleared before the load, so a failed load leaves only the end marker: a lone 0 for Zero, or
    // an empty list for None.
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
    // Row r shows record r + 1; for 3 rows with the Zero end, RowRecords becomes 1, 2, 3, 0.
    for (int r = 1; r <= rows; ++r) state.RowRecords.append(qint16(r));
    if (end == RowRecordsEnd::Zero) state.RowRecords.append(0);
    if (countBox) countBox->setText(QString::number(rows));
    return rows;
}

}  // namespace ui
