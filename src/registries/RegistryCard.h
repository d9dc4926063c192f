#pragma once
#include "store/RecordFile.h"
#include "store/RegistryRecords.h"

#include <QGroupBox>
#include <QList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace registries {

// The registry card 担当者データ of the main screen: one box per field of a sorting registry record.
// One table says, for every box, its caption, its control name and the record field it shows.
class RegistryCard : public QGroupBox {
    Q_OBJECT
public:
    struct Row {
        const char* caption;
        const char* control;     // object name of the box
        store::FieldName field;  // field of the registry record
        bool required;           // marked with ※
    };
    static const QList<Row>& rows();

    explicit RegistryCard(QWidget* parent = nullptr);

    // Shows `record` in the boxes, trimmed of spaces.
    void show(const store::Record& record);
    void show(const store::SorterCard& card);
    // The boxes' texts as typed, the remarks with their line breaks.
    store::SorterCard card() const;
    // The box that shows `field` (nullptr for a field the card has no box for).
    QLineEdit* box(store::FieldName field) const;

    QPlainTextEdit* txtMemo = nullptr;  // remarks; lives beside the card on the main screen

private:
    QList<QLineEdit*> boxes_;  // in the order of rows()
};

}  // namespace registries
