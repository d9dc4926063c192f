#include "shell/MainScreen.h"

#include "browser/HoverHelp.h"
#include "browser/Twips.h"
#include "shell/AuthorHomePage.h"
#include "shell/Icons.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString kCountersCaption = QStringLiteral("Past/New/Name");
const QString kRegistryLimit = QStringLiteral("登録件数 Max 10");
const QString kCardCaption = QStringLiteral("   担当者データ");
const QString kMemoCaption = QStringLiteral("備考");
const QString kRequiredMark = QStringLiteral("※");
const QString kRequiredNote = QStringLiteral("※印は入力必至です。");
const QString kCardNote = QStringLiteral(
    "担当者データは必要と思われる項目のみ入力して下さい。自動仕分け機能を使用する場合は、名称・メールアドレスは不可欠です。");
const QString kChangeCaption = QStringLiteral("変更");
const QString kClearCaption = QStringLiteral("クリア");
const QString kShowExplanation = QStringLiteral("説明表示");
const QString kHideExplanation = QStringLiteral("説明非表示");
const QString kProductName = QStringLiteral("Tarnwick");
const QString kVersion = QStringLiteral("Ver  1.05");

const QString kExitHelp = QStringLiteral("終了します。");
const QString kMinimiseHelp = QStringLiteral("フォーム（画面）を最小化します。");
const QString kAquariumHelp = QStringLiteral(
    "「Fennaro」を鑑賞できます。起動するとTarnwickは最小化されますので、使用する場合はタスクバーのTarnwickをクリックして下さい。");
const QString kChangeHelp = QStringLiteral("自動仕分けでの設定を行った後、クリックするとその設定が保存されます。");
const QString kClearHelp = QStringLiteral("自動仕分けの設定を行う際、全ての項目を空白にします。");

// Labels of the card, top to bottom; -1 stands for Text38, 0 for Text16, n for Text57(n).
struct CardRow { const char* label; int box; };
constexpr CardRow kCardRows[] = {
    {"名称", -1}, {"氏名", 1}, {"フリガナ", 2}, {"所属", 3}, {"役職名", 4}, {"メールアドレス", 0}, {"〒", 5},
    {"住所（都・道・府・県）", 6}, {"住所（市・区）", 7}, {"住所（町）", 8}, {"番地及びマンション名", 9},
};

const char* const kExplanation[] = {
    "■ここはメイン画面です。",
    "■メイン画面での登録を行わない場合、通常のメーラーとして使用できます。受信データは、「着信履歴（その他）」に全て格納されます。",
    "■自動仕分けを使用したい場合は、必ず、名称およびメールアドレスを入力し、変更ボタンを押して下さい。  ※（個人での登録は、名称欄に氏名を入力し、氏名欄は空白にして下さい。）",
    "■現在ご覧になっているのは初期状態です。初期状態（ヤフーオークション、ベクター等）を変更したい時は、右のリストから変更したいデータを選択し、新たなデータを入力した後変更をクリックして下さい。クリアをクリックすると、全ての項目が空白になります。）",
    "■変更は必ずひとつ毎（例えばヤフーに関する情報を変更した後、続けてASCIIに移らずに変更をクリック）にクリックして下さい。）",
    "■自動仕分けは完全一致性です。＜＞付きのメールの場合は、必ず＜＞付きにしなければ検索にかかりませんのでご注意下さい。受信したメールのアドレスをご確認下さい。",
    "■自動仕分けでデータを変更した後、一度終了させ再度起動して下さい。変更した名称（名前）がタブに反映されます。",
    "■自動仕分けでのデータの入力は、すべて入力する必要はありません。名称とメールアドレスだけでも機能します。仕事で使用される場合は、取引先や担当者のデータも入力しておいた方が便利でしょう。備考欄に予定等を記入しておくと更に便利です。",
    "■メニューバーに表示される「ファイル」他の操作は、着信・送信の画面でのみ使用出来ます。",
    "■リストの横に表示される数字は、左がこれまでのメールの数（削除すると残った数）、右には新着のメール数が表示されています。着信データは、見たい名称（氏名）に相当するタブをクリックするとご覧になれます。登録していないメールはすべてその他に自動的に格納されています。",
    "■送信や着信の状態は、画面中央の「RUV3000」の緑のバーに表示されます。例；「メールを送信中です・・・」「新着メールがあります」等",
    "■歓迎できないメールに困っている方は、「Spam/迷惑撃退」での設定を行って下さい。非常に協力な検索機能を使用していますので、まったく目に触れることなく、そして安全（ユーザーの設定通り）に自動削除してくれます。",
    "■自動仕分け機能やSpam/迷惑撃退を使用する場合、機能を理解出来るまでは、自分宛にメールを送信して確認して下さい。（例：迷惑で登録（変更可能）されている「未承諾広告」を含むメールを自分宛に送信）",
    "■初回使用時は必ず「設定 ID,PASS,サーバー」のタブをクリックして、設定を行って下さい。これを行わないと、「送信エラー」が発生します。",
    "■迷惑撃退でのキーワードは、変更・削除・追加が自由に出来ます。あなた用に設定して下さい。メールアドレス、件名、本文から検索・削除を行う徹底した強力機能です。うまく使用するコツとしては、特定している相手ならメールアドレスを登録。特定されない相手なら、なるべく具体的なキーワードを登録することです。例えば、単に「広告」と登録すると、友人から「今日、○○デパートで安いという「広告」が入っていたよ」というメールが来ても、削除されてしまいます。ですから、「超過激なアダルトサイトの広告」、と登録する方が良いのです。「未承諾広告」はすべて拒否、という場合は、「未承諾広告」を登録しておけば、「未承諾広告」の文字を含むメールは、それが件名・本文中に含まれるに関わらず、すべてあなたの目に触れることなく削除されます。",
    "■メイン画面で表示されている「Past」は過去の着信数（削除した場合は残りの数）、「New」は新着メールの数を表しています。",
    "■製作・公開に関しましては極力万全を尽くすように心がけてはいますが、万一バグを見つけられた方は、メールにてご一報下さい。参考にさせて戴きます。「新規作成」のタブをクリックして戴くと、管理人として登録されています。「管理人」をクリックするとメールアドレスが自動で入力されます。",
    "■メニューバーに表示されているファイル(&F)等は使用出来るフォームが限定されています。着信履歴（全１０）、送信履歴でのフォームだけです。",
    "■疑問、サポートは作者のホームページ、メールにてお受けします。　",
};

// Image3 starts at 2500 and steps up by 212 while above 1559, drawn 120 twips higher.
constexpr int kImage3Start = 2500, kImage3Step = 212, kImage3Floor = 1559, kImage3Lift = 120;

// Rows of the registry list and of the counters beside it share one height, so they line up.
constexpr int kRowTwips = 315;

QLineEdit* counter(QWidget* parent, const QString& name, const char* colours) {
    auto* box = new QLineEdit(QStringLiteral("0"), parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setStyleSheet(QString::fromLatin1(colours));
    return box;
}

QPushButton* pictureButton(QWidget* parent, const char* name, const QIcon& icon) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon);
    b->setIconSize(QSize(32, 32));
    return b;
}

QLabel* picture(QWidget* parent, const char* name, int n) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setPixmap(Icons::decoration(n));
    return l;
}

}  // namespace

QString MainScreen::ExplanationText() {
    QStringList paragraphs;
    for (const char* p : kExplanation) paragraphs.append(QString::fromUtf8(p));
    paragraphs.last() += kAuthorHomePage;
    return paragraphs.join(QStringLiteral("\r\n\r\n"));
}

int MainScreen::image3Top(int step) {
    const int steps = (kImage3Start - kImage3Floor - 1) / kImage3Step + 1;  // 5 tops per sequence
    return kImage3Start - (step % steps) * kImage3Step - kImage3Lift;
}

MainScreen::MainScreen(HoverHelp& help, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame5"));

    // The registry list with its counters.
    Label11 = new QLabel(kCountersCaption, this);
    Label11->setObjectName(QStringLiteral("Label11"));
    twips::place(Label11, 120, 60, 3600, 240);
    for (int i = 0; i < 10; ++i) {
        Text19.append(counter(this, QStringLiteral("Text19(%1)").arg(i),
                              "QLineEdit { color: yellow; background: black; border: 1px solid #404040; }"));
        Text21.append(counter(this, QStringLiteral("Text21(%1)").arg(i),
                              "QLineEdit { color: white; background: black; border: 1px solid #404040; }"));
        twips::place(Text19[i], 120, 330 + i * kRowTwips, 600, kRowTwips);
        twips::place(Text21[i], 750, 330 + i * kRowTwips, 600, kRowTwips);
    }
    List2 = new QListWidget(this);
    List2->setObjectName(QStringLiteral("List2"));
    List2->setUniformItemSizes(true);
    // Names are stored padded with blanks: no sideways scrolling, and ten rows fit beside the counters.
    List2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List2->setTextElideMode(Qt::ElideNone);
    List2->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    List2->setFrameShape(QFrame::NoFrame);
    List2->setStyleSheet(QStringLiteral("QListWidget { background: white; border: 1px solid #808080; }"));
    twips::place(List2, 1380, 315, 2400, 10 * kRowTwips + 30);
    Label10 = new QLabel(kRegistryLimit, this);
    Label10->setObjectName(QStringLiteral("Label10"));
    twips::place(Label10, 1380, 3600, 2400, 240);

    MemoLabel = new QLabel(kMemoCaption, this);
    twips::place(MemoLabel, 120, 3900, 1000, 240);
    txtMemo = new QPlainTextEdit(this);
    txtMemo->setObjectName(QStringLiteral("txtMemo"));
    twips::place(txtMemo, 120, 4150, 3660, 1400);
    Command24 = new QPushButton(kChangeCaption, this);
    Command24->setObjectName(QStringLiteral("Command24"));
    twips::place(Command24, 120, 5650, 1100, 360);
    Command26 = new QPushButton(kClearCaption, this);
    Command26->setObjectName(QStringLiteral("Command26"));
    twips::place(Command26, 1300, 5650, 1100, 360);
    Label6_2 = new QLabel(kRequiredNote, this);
    Label6_2->setObjectName(QStringLiteral("Label6(2)"));
    twips::place(Label6_2, 120, 6080, 3660, 240);
    Label14 = new QLabel(kCardNote, this);
    Label14->setObjectName(QStringLiteral("Label14"));
    Label14->setWordWrap(true);
    Label14->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    twips::place(Label14, 120, 6330, 3660, 1000);

    // The card.
    Frame4_0 = new QGroupBox(kCardCaption, this);
    Frame4_0->setObjectName(QStringLiteral("Frame4(0)"));
    twips::place(Frame4_0, 3900, 60, 3750, 7250);
    Text57.append(nullptr);
    for (int n = 1; n <= 9; ++n) Text57.append(nullptr);
    int row = 0;
    for (const CardRow& r : kCardRows) {
        const int top = 300 + row++ * 620;
        auto* label = new QLabel(QString::fromUtf8(r.label), Frame4_0);
        twips::place(label, 150, top, 3100, 240);
        auto* box = new QLineEdit(Frame4_0);
        twips::place(box, 150, top + 240, 3450, 330);
        if (r.box == -1) {
            Text38 = box;
            box->setObjectName(QStringLiteral("Text38"));
            Label6_0 = new QLabel(kRequiredMark, Frame4_0);
            Label6_0->setObjectName(QStringLiteral("Label6(0)"));
            twips::place(Label6_0, 3300, top, 300, 240);
        } else if (r.box == 0) {
            Text16 = box;
            box->setObjectName(QStringLiteral("Text16"));
            Label6_1 = new QLabel(kRequiredMark, Frame4_0);
            Label6_1->setObjectName(QStringLiteral("Label6(1)"));
            twips::place(Label6_1, 3300, top, 300, 240);
        } else {
            Text57[r.box] = box;
            box->setObjectName(QStringLiteral("Text57(%1)").arg(r.box));
        }
    }

    // The window's buttons, the explanation switch, the clock and the pictures.
    Command2 = pictureButton(this, "Command2", Icons::exitPicture());
    twips::place(Command2, 7800, 60, 600, 600);
    Command21 = pictureButton(this, "Command21", Icons::minimisePicture());
    twips::place(Command21, 8460, 60, 600, 600);
    Command22 = pictureButton(this, "Command22", Icons::aquariumPicture());
    twips::place(Command22, 9120, 60, 600, 600);
    Label9 = new QLabel(kProductName, this);
    Label9->setObjectName(QStringLiteral("Label9"));
    QFont big = Label9->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    Label9->setFont(big);
    twips::place(Label9, 9800, 60, 1300, 360);
    Label13 = new QLabel(kVersion, this);
    Label13->setObjectName(QStringLiteral("Label13"));
    twips::place(Label13, 9800, 420, 1300, 240);
    Command19 = new QPushButton(kShowExplanation, this);
    Command19->setObjectName(QStringLiteral("Command19"));
    twips::place(Command19, 7800, 750, 1600, 360);
    Command20 = new QPushButton(kHideExplanation, this);
    Command20->setObjectName(QStringLiteral("Command20"));
    twips::place(Command20, 9480, 750, 1620, 360);
    Text27 = new QLineEdit(this);
    Text27->setObjectName(QStringLiteral("Text27"));
    Text27->setReadOnly(true);
    twips::place(Text27, 7800, 1170, 3300, 330);
    Image1 = picture(this, "Image1", 1);
    twips::place(Image1, 7800, 1800, 480, 480);
    Image3 = picture(this, "Image3", 3);
    twips::place(Image3, 9060, image3Top(0), 480, 480);
    Image2 = picture(this, "Image2", 2);
    twips::place(Image2, 10320, 1800, 480, 480);
    Text45 = new QPlainTextEdit(this);
    Text45->setObjectName(QStringLiteral("Text45"));
    Text45->setReadOnly(true);
    twips::place(Text45, 7800, 2950, 3300, 1000);
    Frame7 = new QFrame(this);
    Frame7->setObjectName(QStringLiteral("Frame7"));
    Frame7->setFrameShape(QFrame::StyledPanel);
    twips::place(Frame7, 7800, 4050, 3300, 3250);
    MonthView1 = new QCalendarWidget(Frame7);
    MonthView1->setObjectName(QStringLiteral("MonthView1"));
    MonthView1->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    MonthView1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    twips::place(MonthView1, 45, 45, 3210, 3160);

    Text18 = new QPlainTextEdit(this);
    Text18->setObjectName(QStringLiteral("Text18"));
    Text18->setReadOnly(true);
    twips::place(Text18, 120, 60, 7530, 7250);

    connect(Command19, &QPushButton::clicked, this, &MainScreen::showExplanation);
    connect(Command20, &QPushButton::clicked, this, &MainScreen::hideExplanation);

    help.add(Command2, Text45, kExitHelp);
    help.add(Command21, Text45, kMinimiseHelp);
    help.add(Command22, Text45, kAquariumHelp);
    help.add(Command24, Text45, kChangeHelp);
    help.add(Command26, Text45, kClearHelp);
    help.addHider(this, Text45);
}

int MainScreen::registryRowHeight() { return twips::toPixels(kRowTwips); }

void MainScreen::showExplanation() {
    Text18->setVisible(true);
    Text18->raise();
    Text18->setPlainText(ExplanationText());
    Command19->setEnabled(false);
    Command20->setEnabled(true);
}

void MainScreen::hideExplanation() {
    Text18->setVisible(false);
    Command19->setEnabled(true);
    Command20->setEnabled(false);
}
