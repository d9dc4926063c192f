#pragma once
#include <QFrame>

class QPlainTextEdit;

namespace browser {

// The enlarged mail view Frame6; it covers the whole window when shown. Its controls come with the mail actions.
class EnlargedView : public QFrame {
    Q_OBJECT
public:
    explicit EnlargedView(QWidget* parent = nullptr);

    QPlainTextEdit* Text15;  // body, enlarged
};

}  // namespace browser
