#include <QApplication>
#include <QWidget>

// Placeholder window until the aquarium is built.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("アジアアロワナ・・・幸福を呼ぶという観賞魚。"));
    w.show();
    return app.exec();
}
