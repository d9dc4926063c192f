#pragma once
#include <QString>

namespace compose {

// The attachment boxes of a screen as the attachment rules see them: the path box (paths joined by ","),
// the list of paths one per line, the button of the first attachment, and the file chooser.
class AttachmentView {
public:
    virtual ~AttachmentView() = default;
    // The file chooser: a path, or an empty text when cancelled.
    virtual QString chooseFile() = 0;
    virtual QString attachText() const = 0;
    virtual void setAttachText(const QString& text) = 0;
    virtual void addListPath(const QString& path) = 0;
    virtual void clearList() = 0;
    virtual void setListVisible(bool visible) = 0;
    // The button of the first attachment ("添付File" on the compose screen, "添付" on the reply screen).
    virtual void setAttachEnabled(bool enabled) = 0;
    // The compose screen's "貼付け"; a screen without one ignores it.
    virtual void setPasteEnabled(bool enabled) = 0;
};

// Where the compose and reply screens' attachment buttons differ.
struct AttachmentRules {
    bool hasPaste;          // "貼付け" exists: the first attachment enables it, dropping disables it
    bool addUsesUpAttach;   // "追加" also disables the first-attachment button
    bool dropChoosesAgain;  // "取り消し" opens the chooser for a new first attachment at once
};
inline constexpr AttachmentRules kComposeAttachments{true, false, false};
inline constexpr AttachmentRules kReplyAttachments{false, true, true};

// The attachment buttons of both screens. The first attachment always comes through the first-attachment
// button, which is then used up (chosen or not) until the list is dropped; further paths are appended with
// "追加" (or "貼付け"), each after a ",". The boxes of the view hold the state.
class AttachmentList {
public:
    AttachmentList(AttachmentView& view, AttachmentRules rules) : view_(view), rules_(rules) {}

    void attach();  // the first attachment, replacing what the path box held
    void add();     // a further attachment; without a first one it only shows the list
    void drop();    // 取り消し
    // Nothing attached: path box and list empty, list hidden, the first-attachment button usable,
    // nothing to paste.
    void clear();
    // Before a send: the list hidden, the first-attachment button usable, nothing to paste; the paths stay.
    void beforeSend();

private:
    AttachmentView& view_;
    AttachmentRules rules_;
};

}  // namespace compose
