/*
 * Builds the reply frame's labels, boxes and buttons at fixed places, then wires each button to
 * the matching ReplyStep action. ReplyStep never touches a widget: it works through WidgetView,
 * which maps each ReplyView call onto this frame's widgets or onto the Window callbacks that the
 * main window installs with setWindow. fill hands the answer to the step, which writes it back
 * through the view. A callback left unset turns the matching call into nothing, and a missing send
 * yields nullopt.
 */
#include "compose/ReplyScreen.h"

#include "store/Result.h"
#include "ui/Make.h"
#include "ui/Messages.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace compose {
namespace {
const QString kHeading = QStringLiteral("返事");
const QString kToCaption = QStringLiteral("宛先");
const QString kSubjectCaption = QStringLiteral("題名");
const QString kAttachCaption = QStringLiteral("添付File");
}  // namespace

// The step's view: this screen's boxes, and the window's parts through Window.
class ReplyScreen::WidgetView : public ui::MessageBoxesOver<ReplyView> {
public:
    // Holds the screen by reference; the screen owns this view through view_, so the view never
    // outlives the widgets it touches.
    explicit WidgetView(ReplyScreen& s) : MessageBoxesOver(&s), s_(s) {}
    QString chooseFile() override {
        // A chooser set through setFileChooser replaces the dialog entirely; otherwise Qt's open
        // dialog over this frame is used, and its cancel gives an empty text.
        if (s_.chooser_) return s_.chooser_(&s_);
        return QFileDialog::getOpenFileName(&s_);
    }
    QString attachText() const override { return s_.Text26->text(); }
    void setAttachText(const QString& text) override { s_.Text26->setText(text); }
    void addListPath(const QString& path) override { s_.List6->addItem(path); }
    void clearList() override { s_.List6->clear(); }
    void setListVisible(bool visible) override { s_.List6->setVisible(visible); }
    void setAttachEnabled(bool enabled) override { s_.Command32->setEnabled(enabled); }
    // The reply frame has no paste button, so there is nothing to enable or disable.
    void setPasteEnabled(bool) override {}  // no paste button here
    void setAnswer(const QString& to, const QString& subject, const QString& body) override {
        s_.Text41->setText(to);
        s_.Text40->setText(subject);
        s_.Text42->setPlainText(body);
        // Puts the caret at the start of both lines, so a long recipient or subject shows its
        // beginning rather than its end.
        for (QLineEdit* box : {s_.Text41, s_.Text40}) box->setCursorPosition(0);
    }
    services::ComposeFields fields() const override {
        return {s_.Text41->text(), s_.Text40->text(), s_.Text42->toPlainText(), s_.Text26->text(), false};
    }
    void setMenusEnabled(bool enabled) override {
        if (s_.window_.setMenusEnabled) s_.window_.setMenusEnabled(enabled);
    }
    void showMainScreen() override {
        if (s_.window_.showMainScreen) s_.window_.showMainScreen();
    }
    std::optional<services::SendReport> send(const services::ComposeFields& fields) override {
        // Without a send callback nothing is sent, and the send button keeps its state.
        if (!s_.window_.send) return std::nullopt;
        // The send button is greyed out only while the window's send runs, and is usable again
        // once it returns, whatever the report says.
        s_.Command34->setEnabled(false);
        auto report = s_.window_.send(fields);
        s_.Command34->setEnabled(true);
        return report;
    }
    void resetCompose() override {
        if (s_.window_.resetCompose) s_.window_.resetCompose();
    }
    void setStatus(const QString& text) override {
        if (s_.window_.setStatus) s_.window_.setStatus(text);
    }

private:
    ReplyScreen& s_;
};

ReplyScreen::ReplyScreen(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame8"));
    setAutoFillBackground(true);
    ui::make<QLabel>(this, "Label8", {120, 90, 3000, 300}, kHeading);
    ui::make<QLabel>(this, "ToLabel", {120, 540, 800, 300}, kToCaption);
    Text41 = ui::make<QLineEdit>(this, "Text41", {960, 480, 7000, 380});
    ui::make<QLabel>(this, "SubjectLabel", {120, 980, 800, 300}, kSubjectCaption);
    Text40 = ui::make<QLineEdit>(this, "Text40", {960, 920, 7000, 380});
    Text42 = ui::make<QPlainTextEdit>(this, "Text42", {120, 1400, 10900, 3600});
    ui::make<QLabel>(this, "AttachLabel", {120, 5180, 900, 300}, kAttachCaption);
    Text26 = ui::make<QLineEdit>(this, "Text26", {1080, 5120, 5900, 380});
    Command32 = ui::make<QPushButton>(this, "Command32", {7080, 5120, 1000, 380}, QStringLiteral("添付"));
    Command30 = ui::make<QPushButton>(this, "Command30", {8160, 5120, 1000, 380}, QStringLiteral("追加"));
    Command31 = ui::make<QPushButton>(this, "Command31", {9240, 5120, 1300, 380}, QStringLiteral("取り消し"));
    List6 = ui::make<QListWidget>(this, "List6", {1080, 5560, 5900, 1000});
    // The list starts hidden; only the step's setListVisible shows it.
    List6->setVisible(false);
    Command33 = ui::make<QPushButton>(this, "Command33", {7080, 6000, 1300, 460}, QStringLiteral("戻る"));
    Command34 = ui::make<QPushButton>(this, "Command34", {8480, 6000, 1300, 460}, QStringLiteral("送信"));

    // view_ is made before step_ because the step keeps a reference to it; unique_ptr members are
    // destroyed in reverse order, so step_ goes first.
    view_ = std::make_unique<WidgetView>(*this);
    step_ = std::make_unique<ReplyStep>(*view_);
    // Each lambda uses this frame as its context, so the connection ends when the frame is
    // destroyed.
    connect(Command32, &QPushButton::clicked, this, [this] { step_->attach(); });
    connect(Command30, &QPushButton::clicked, this, [this] { step_->add(); });
    connect(Command31, &QPushButton::clicked, this, [this] { step_->drop(); });
    connect(Command33, &QPushButton::clicked, this, [this] { step_->back(); });
    connect(Command34, &QPushButton::clicked, this, [this] { step_->send(); });
}

// Defined here, where WidgetView is a complete type, so the unique_ptr can delete it.
ReplyScreen::~ReplyScreen() = default;

void ReplyScreen::fill(const QString& to, const QString& subject, const QString& body) {
    step_->open(to, subject, body);
}

}  // namespace compose
