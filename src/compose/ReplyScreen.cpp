#include "compose/ReplyScreen.h"

namespace compose {

ReplyScreen::ReplyScreen(QWidget* parent) : QFrame(parent) { setObjectName(QStringLiteral("Frame8")); }

}  // namespace compose
