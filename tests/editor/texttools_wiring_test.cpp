// The text tools as the window wires them: every toolbar button and File/Edit item reaches its operation on
// the body pane rtfEd, through the window's clipboard, caption, dialogs and printer.
#include "ShellTestSupport.h"

#include "editor/CommonDialog.h"
#include "editor/TextEditor.h"
#include "editor/ToolIcons.h"
#include "shell/MainForm.h"
#include "store/Cp932.h"
#include "ui/Twips.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <map>

namespace {

// Two lines. The first line and its "\n" take 7 characters, so "検索" starts at 7.
const QString kBody = QStringLiteral("本文の一行目\n検索する二行目");

// The window is shown with one mail, with CommonDialog1 and the rtfEd body pane found and the body
// text set.
class TextToolsWiring : public FormTest {
public:
    using FormTest::form;
    using FormTest::program;

    // The server settings and one mail are written before the form is shown, so the header boxes
    // carry that mail's fields.
    void SetUp() override {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        program.addMail(1, QStringLiteral("件名"), QStringLiteral("taro@example.jp"),
                        QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"), QStringLiteral("mail body"));
        showForm();
        clickTab(*form, 7);
        dialog = child<editor::CommonDialog>(form.get(), QStringLiteral("CommonDialog1"));
        body = textEdit(form.get(), QStringLiteral("rtfEd"));
        ASSERT_TRUE(dialog && body);
        // A known body, so the probes can check positions and results.
        body->setPlainText(kBody);
    }

    // A toolbar button by its key, clicked where it shows; or a menu item by its name, chosen.
    void press(const QString& trigger) {
        auto* toolbar = child<QToolBar>(form.get(), QStringLiteral("tbToolBar"));
        ASSERT_NE(toolbar, nullptr);
        // Names starting with 'm' are menu items. Toolbar keys start with a capital.
        if (trigger.startsWith(u'm')) {
            QAction* item = action(form.get(), trigger);
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(item->isEnabled());
            // Both the File and Edit menus must be enabled. Triggering an item under a disabled
            // menu would otherwise pass unnoticed.
            for (const char* owner : {"mFile", "medit"})
                ASSERT_TRUE(menu(form.get(), owner)->menuAction()->isEnabled());
            item->trigger();
            return;
        }
        QAction* button = toolbar->findChild<QAction*>(trigger);
        ASSERT_NE(button, nullptr) << trigger.toStdString();
        QWidget* widget = toolbar->widgetForAction(button);
        ASSERT_NE(widget, nullptr);
        // A button hidden by the toolbar's overflow fails here instead of being clicked out of
        // sight.
        ASSERT_TRUE(widget->isVisible()) << trigger.toStdString();
        // A real mouse click, so the path goes through the toolbar widget rather than a direct
        // trigger.
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    void select(int from, int to) {
        QTextCursor c = body->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        body->setTextCursor(c);
    }
    // Test files go under the program's temporary root.
    QString file(const QString& name) const { return QDir(program.root()).filePath(name); }
    static QString clipboard() { return QApplication::clipboard()->text(); }

    editor::CommonDialog* dialog = nullptr;
    QTextEdit* body = nullptr;
};

// What one operation is expected to do, whichever button or item starts it.
struct Probe {
    // arrange runs before the trigger and check after it. The same pair serves the toolbar button
    // and the menu item for one operation.
    std::function<void(TextToolsWiring&)> arrange;
    std::function<void(TextToolsWiring&)> check;
};

const std::map<QString, Probe>& probes() {
    // Built once and shared by every parameterised case.
    static const std::map<QString, Probe> table = {
        {QStringLiteral("New"),
         {[](TextToolsWiring&) {},
          [](TextToolsWiring& t) {
              EXPECT_TRUE(t.body->toPlainText().isEmpty());
              EXPECT_TRUE(QFileInfo::exists(t.file(editor::kNewFileName)));
              EXPECT_EQ(t.form->windowTitle(), QStringLiteral("新規作成.TXT      新規作成.TXT"));
          }}},
        {QStringLiteral("Open"),
         {[](TextToolsWiring& t) {
              QFile f(t.file(QStringLiteral("in.txt")));
              ASSERT_TRUE(f.open(QIODevice::WriteOnly));
              f.write("\x87\x40\r\nline\r\n");
              f.close();
              // Replaces the modal open dialog with a fixed answer. The path is captured by value
              // because the QFile goes out of scope.
              t.dialog->showOpen = [path = f.fileName()] { return std::optional<QString>(path); };
          },
          [](TextToolsWiring& t) {
              EXPECT_EQ(t.body->toPlainText(), QStringLiteral("①\nline\n"));
              EXPECT_EQ(t.form->windowTitle(), t.file(QStringLiteral("in.txt")));
          }}},
        {QStringLiteral("Save"),
         {[](TextToolsWiring& t) {
              t.dialog->showSave = [path = t.file(QStringLiteral("out.txt"))] { return std::optional<QString>(path); };
          },
          [](TextToolsWiring& t) {
              const QByteArray saved = TempProgram::bytes(t.file(QStringLiteral("out.txt")));
              // The file holds the first mail's fields as the header, and every line, including
              // the last, ends in CR LF.
              EXPECT_EQ(store::Cp932::decode(saved),
                        QStringLiteral("Subject:  件名\r\nFrom:  taro@example.jp\r\nDate:  Sun, 13 Dec 2026 10:00:00 "
                                       "+0900\r\nBody:  本文の一行目\r\n検索する二行目\r\n"));
              EXPECT_EQ(t.form->windowTitle(), t.file(QStringLiteral("out.txt")));
          }}},
        {QStringLiteral("Print"),
         {[](TextToolsWiring& t) {
              // The printer writes one copy to a PDF file instead of a device.
              t.dialog->showPrinter = [path = t.file(QStringLiteral("out.pdf"))](QPrinter& printer, bool) {
                  printer.setOutputFormat(QPrinter::PdfFormat);
                  printer.setOutputFileName(path);
                  return std::optional<int>(1);
              };
          },
          [](TextToolsWiring& t) {
              EXPECT_TRUE(TempProgram::bytes(t.file(QStringLiteral("out.pdf"))).startsWith("%PDF"));
          }}},
        {QStringLiteral("Cut"),
         {[](TextToolsWiring& t) { t.select(0, 2); },
          [](TextToolsWiring& t) {
              EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("本文"));
              EXPECT_EQ(t.body->toPlainText(), kBody.mid(2));
          }}},
        {QStringLiteral("Copy"),
         {[](TextToolsWiring& t) { t.select(2, 0); },
          [](TextToolsWiring& t) {
              EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("本文"));
              EXPECT_EQ(t.body->toPlainText(), kBody);
              EXPECT_EQ(t.body->textCursor().position(), 2);
              EXPECT_FALSE(t.body->textCursor().hasSelection());
          }}},
        {QStringLiteral("Paste"),
         {[](TextToolsWiring& t) {
              // Only the surrounding spaces are dropped, and the text goes in at the start.
              QApplication::clipboard()->setText(QStringLiteral("  貼る "));
              t.select(0, 0);
          },
          [](TextToolsWiring& t) { EXPECT_EQ(t.body->toPlainText(), QStringLiteral("貼る") + kBody); }}},
        {QStringLiteral("Bold"),
         {[](TextToolsWiring&) {},
          [](TextToolsWiring& t) {
              const QFont font = t.body->document()->defaultFont();
              // Only the pressed style is on, so no button toggles another.
              EXPECT_TRUE(font.bold() && !font.italic() && !font.underline());
          }}},
        {QStringLiteral("Italic"),
         {[](TextToolsWiring&) {},
          [](TextToolsWiring& t) {
              const QFont font = t.body->document()->defaultFont();
              EXPECT_TRUE(!font.bold() && font.italic() && !font.underline());
          }}},
        {QStringLiteral("Underline"),
         {[](TextToolsWiring&) {},
          [](TextToolsWiring& t) {
              const QFont font = t.body->document()->defaultFont();
              EXPECT_TRUE(!font.bold() && !font.italic() && font.underline());
          }}},
        {QStringLiteral("SelectAll"),
         {[](TextToolsWiring& t) { t.select(3, 3); },
          [](TextToolsWiring& t) { EXPECT_EQ(t.body->textCursor().selectedText().size(), kBody.size()); }}},
        {QStringLiteral("ToStart"),
         {[](TextToolsWiring& t) { t.select(5, 5); },
          [](TextToolsWiring& t) { EXPECT_EQ(t.body->textCursor().position(), 0); }}},
        {QStringLiteral("ToEnd"),
         {[](TextToolsWiring& t) { t.select(0, 0); },
          [](TextToolsWiring& t) { EXPECT_EQ(t.body->textCursor().position(), kBody.size()); }}},
        {QStringLiteral("Find"),
         {[](TextToolsWiring& t) { lineEdit(t.form.get(), QStringLiteral("Text2"))->setText(QStringLiteral("検索")); },
          [](TextToolsWiring& t) {
              EXPECT_EQ(t.body->textCursor().selectedText(), QStringLiteral("検索"));
              // The first match of "検索" in kBody starts at 7.
              EXPECT_EQ(t.body->textCursor().selectionStart(), 7);
          }}},
    };
    return table;
}

struct Trigger {
    const char* name;       // toolbar key or menu item
    const char* operation;  // its probe
};

// gtest uses this to print the parameter by its name in failure messages.
void PrintTo(const Trigger& trigger, std::ostream* os) { *os << trigger.name; }

class EachTrigger : public TextToolsWiring, public ::testing::WithParamInterface<Trigger> {};

TEST_P(EachTrigger, ReachesItsOperationOnTheBodyPane) {
    // The operation's probe is looked up by name. at() throws if a trigger names a missing probe.
    const Probe& probe = probes().at(QString::fromLatin1(GetParam().operation));
    probe.arrange(*this);
    press(QString::fromLatin1(GetParam().name));
    probe.check(*this);
    // No message box was shown during the operation.
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
}

const Trigger kTriggers[] = {
    {"New", "New"},
    {"Open", "Open"},
    {"Save", "Save"},
    {"Print", "Print"},
    {"Cut", "Cut"},
    {"Copy", "Copy"},
    {"Paste", "Paste"},
    {"Bold", "Bold"},
    {"Italic", "Italic"},
    {"Underline", "Underline"},
    {"mnew", "New"},
    {"mopen", "Open"},
    {"msave", "Save"},
    {"mprint", "Print"},
    {"mall", "SelectAll"},
    {"matamajump", "ToStart"},
    {"mbunmatujump", "ToEnd"},
    {"mkensaku", "Find"},
    {"mcut", "Cut"},
    {"mcopy", "Copy"},
    {"mpaste", "Paste"},
};

INSTANTIATE_TEST_SUITE_P(ButtonsAndItems, EachTrigger, ::testing::ValuesIn(kTriggers),
                         [](const ::testing::TestParamInfo<Trigger>& param) {
                             // The case name is the trigger name plus its index in kTriggers.
                             return std::string(param.param.name) + "_" + std::to_string(param.index);
                         });

TEST_F(TextToolsWiring, ToolbarCarriesTenButtonsWithTooltipsAndIconsBesideTheSearchBox) {
    auto* toolbar = child<QToolBar>(form.get(), QStringLiteral("tbToolBar"));
    ASSERT_NE(toolbar, nullptr);
    QStringList buttons;
    for (QAction* a : toolbar->actions()) {
        if (a->isSeparator()) continue;
        buttons.append(a->objectName() + u'=' + a->toolTip());
        // Every button icon offers two sizes and gives a 16x16 pixmap at device pixel ratio 2.
        EXPECT_EQ(a->icon().availableSizes().size(), 2) << a->objectName().toStdString();
        EXPECT_FALSE(a->icon().pixmap(QSize(16, 16), 2.0).isNull());
    }
    EXPECT_EQ(buttons.join(u' '), QStringLiteral("New=新規作成 Open=開く Save=名前を付けて保存 Print=印刷 Cut=切り取り "
                                                 "Copy=ｺﾋﾟｰ Paste=貼り付け Bold=太字 Italic=斜体 Underline=下線"));
    // The whole toolbar fits in the window at its start-up size, and the search box lies right of its label.
    QWidget* text2 = lineEdit(form.get(), QStringLiteral("Text2"));
    QWidget* caption = label(form.get(), QStringLiteral("Label2(0)"));
    ASSERT_TRUE(text2 && caption);
    EXPECT_TRUE(text2->isVisible() && toolbar->isVisible());
    // The search box may start up to 10 pixels left of the label's right edge.
    EXPECT_GE(text2->x(), caption->x() + caption->width() - 10);
    EXPECT_LE(toolbar->x() + toolbar->sizeHint().width(), form->width());
    EXPECT_GE(toolbar->x(), text2->x() + text2->width());

    // In a narrow window the toolbar stays inside the bar; back at full width every button shows again.
    QWidget* bar = toolbar->parentWidget();
    form->resize(640, form->height());
    // Lets the layout settle after the resize before positions are read.
    QTest::qWait(20);
    EXPECT_LE(toolbar->x() + toolbar->width(), bar->width());
    // At 640 pixels the last button no longer fits and is hidden.
    EXPECT_FALSE(toolbar->widgetForAction(toolbar->actions().last())->isVisible());
    form->resize(ui::toPixels(11300), form->height());
    QTest::qWait(20);
    for (QAction* a : toolbar->actions()) {
        if (!a->isSeparator()) {
            EXPECT_TRUE(toolbar->widgetForAction(a)->isVisible()) << a->objectName().toStdString();
        }
    }

    // They are part of the mail view: gone with it on the main screen.
    clickTab(*form, 1);
    EXPECT_FALSE(text2->isVisible() || toolbar->isVisible());
}

TEST_F(TextToolsWiring, AFailedSaveShowsTheFileAndTheReason) {
    const QString target = file(QStringLiteral("no such folder/out.txt"));
    dialog->showSave = [target] { return std::optional<QString>(target); };
    press(QStringLiteral("msave"));
    // Exactly one message box, naming the target path.
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.contains(target)) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Tarnwick"));
    // The inserted header stays in the body after the failed save.
    EXPECT_TRUE(body->toPlainText().startsWith(QStringLiteral("Subject:  件名\n")));
}

TEST_F(TextToolsWiring, UnsavableCharactersAreToldInTheStatusLine) {
    body->setPlainText(QStringLiteral("Grüße 😀"));
    dialog->showSave = [this] { return std::optional<QString>(file(QStringLiteral("x.txt"))); };
    press(QStringLiteral("Save"));
    // The replaced-characters notice goes to Label17, not to a message box.
    EXPECT_EQ(label(form.get(), QStringLiteral("Label17"))->text(), editor::kReplacedCharacters);
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(TextToolsWiring, StylesStayWhenAnotherMailIsShown) {
    press(QStringLiteral("Bold"));
    press(QStringLiteral("Bold"));
    press(QStringLiteral("Bold"));
    // The first row's mail replaces the body text, and the default font keeps bold from the three
    // presses (on, off, on).
    clickRow(form.get(), 0);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("mail body"));
    EXPECT_TRUE(body->document()->defaultFont().bold());
}

// Answers the next modal file or print dialog with `answer` once it shows.
template <class Dialog>
void whenShown(const std::function<void(Dialog*)>& answer) {
    // press blocks in the dialog's modal loop, so a timer polling every 10 ms inside that loop
    // finds the dialog and answers it.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // Another kind of modal widget, or one not yet visible, is skipped until the next tick.
        if (!d || !d->isVisible()) return;
        poll->stop();
        // The timer is stopped and released while its own timeout still runs. This is why
        // deleteLater is used, and why the answer runs only once.
        poll->deleteLater();
        answer(d);
    });
    poll->start();
}

TEST_F(TextToolsWiring, FileDialogsOfferTextFilesAndOpenTheChosenOne) {
    const QString in = file(QStringLiteral("a.ini"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[x]\r\n");
    }
    QStringList filters;
    QFileDialog::FileMode mode{};
    whenShown<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        mode = d->fileMode();
        d->selectFile(in);
        static_cast<QDialog*>(d)->accept();
    });
    press(QStringLiteral("Open"));
    EXPECT_EQ(filters, QStringList{editor::kFileFilter});
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    // The chosen file is opened, and its CR LF line end becomes "\n".
    EXPECT_EQ(body->toPlainText(), QStringLiteral("[x]\n"));

    QFileDialog::AcceptMode accept{};
    whenShown<QFileDialog>([&](QFileDialog* d) {
        accept = d->acceptMode();
        filters = d->nameFilters();
        d->reject();
    });
    press(QStringLiteral("Save"));
    EXPECT_EQ(accept, QFileDialog::AcceptSave);
    EXPECT_EQ(filters, QStringList{editor::kFileFilter});
    // The header is inserted even though the save dialog was rejected.
    EXPECT_TRUE(body->toPlainText().startsWith(QStringLiteral("Subject:")));
    // The caption still shows the opened file, since nothing was saved.
    EXPECT_EQ(form->windowTitle(), in);
}

TEST_F(TextToolsWiring, PrintDialogOffersTheSelectionOnlyWhenThereIsOne) {
    QList<bool> offered;
    for (bool selected : {false, true}) {
        // Once with an empty selection, once with positions 0 to 2 selected.
        select(0, selected ? 2 : 0);
        whenShown<QPrintDialog>([&](QPrintDialog* d) {
            offered.append(d->testOption(QAbstractPrintDialog::PrintSelection));
            d->reject();
        });
        press(QStringLiteral("Print"));
    }
    EXPECT_EQ(offered, (QList<bool>{false, true}));
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(TextToolsWiring, PrintsAJapaneseBodyInTheBoxFontToPdf) {
    // 120 repeated lines make the body run over more than one page.
    body->setPlainText(QStringLiteral("①㈱髙 印刷の確認\n二行目: 全角ＡＢＣ and ASCII\n") +
                       QStringLiteral("改ページ確認の行\n").repeated(120) + QStringLiteral("最後の行"));
    press(QStringLiteral("Bold"));
    const QString pdf = file(QStringLiteral("body.pdf"));
    int jobs = 0;
    // The hook is called once per print with offerSelection false, since nothing is selected. It
    // counts how often it runs.
    dialog->showPrinter = [&](QPrinter& printer, bool offerSelection) {
        EXPECT_FALSE(offerSelection);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        ++jobs;
        return std::optional<int>(1);
    };
    press(QStringLiteral("mprint"));
    EXPECT_EQ(jobs, 1);
    const QByteArray bytes = TempProgram::bytes(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF")) << "no PDF written";
    // The box's font is embedded, and the long body runs over more than one page.
    EXPECT_TRUE(bytes.contains("IPAGothic")) << "font not embedded";
    // The three spellings of whitespace after "/Type /Page" keep "/Type /Pages" out of the count.
    EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 2);
    // If the variable names a path, the PDF is copied there, replacing any earlier copy.
    if (const QString keep = qEnvironmentVariable("TARNWICK_KEEP_PRINT"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(pdf, keep);
    }
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(TextToolsWiring, APrinterThatCannotStartSaysSo) {
    // The folder does not exist, so the printer cannot start its output file.
    const QString pdf = file(QStringLiteral("missing folder/out.pdf"));
    dialog->showPrinter = [&](QPrinter& printer, bool) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Two copies are asked for. The first fails and stops the rest.
        return std::optional<int>(2);
    };
    press(QStringLiteral("Print"));
    ASSERT_EQ(boxes.seen.size(), 1);  // one box: the second copy is not tried
    EXPECT_TRUE(boxes.seen[0].text.contains(pdf)) << boxes.seen[0].text.toStdString();
}

}  // namespace
