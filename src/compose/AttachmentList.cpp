/*
 * The view's boxes hold all the attachment state, and each method applies the screen's rules to
 * them.
 */
#include "compose/AttachmentList.h"

namespace compose {

void AttachmentList::attach() {
    if (rules_.hasPaste) view_.setPasteEnabled(true);
    const QString path = view_.chooseFile();
    if (!path.isEmpty()) {
        view_.setAttachText(path);
        view_.addListPath(path);
    }
    // The button is used up whether a file was chosen or not.
    view_.setAttachEnabled(false);
}

void AttachmentList::add() {
    view_.setListVisible(true);
    if (rules_.addUsesUpAttach) view_.setAttachEnabled(false);
    // Without a first attachment, add only shows the list.
    if (view_.attachText().isEmpty()) return;
    const QString path = view_.chooseFile();
    if (path.isEmpty()) return;
    view_.setAttachText(view_.attachText() + u',' + path);
    view_.addListPath(path);
}

void AttachmentList::drop() {
    clear();
    // On the reply screen the chooser opens again at once.
    if (rules_.dropChoosesAgain) attach();
}

void AttachmentList::clear() {
    view_.setAttachText(QString());
    view_.clearList();
    view_.setListVisible(false);
    if (rules_.hasPaste) view_.setPasteEnabled(false);
    view_.setAttachEnabled(true);
}

void AttachmentList::beforeSend() {
    if (rules_.hasPaste) view_.setPasteEnabled(false);
    view_.setListVisible(false);
    view_.setAttachEnabled(true);
}

}  // namespace compose
