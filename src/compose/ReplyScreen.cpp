#include "compose/ReplyScreen.h"

ReplyScreen::ReplyScreen(QWidget* parent) : QFrame(parent) { setObjectName(QStringLiteral("Frame8")); }
