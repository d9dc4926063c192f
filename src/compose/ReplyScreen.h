#pragma once
#include <QFrame>

namespace compose {

// The reply screen Frame8; it covers the whole window when shown. Its controls come with the reply work.
class ReplyScreen : public QFrame {
    Q_OBJECT
public:
    explicit ReplyScreen(QWidget* parent = nullptr);
};

}  // namespace compose
