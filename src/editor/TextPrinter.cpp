/*
 * Lays out the text in a QTextDocument sized to one device page, then paints the document page by
 * page, asking the device for a new page between them. A failure to begin, to add a page or to
 * finish becomes a StoreError naming the target.
 */
#include "editor/TextPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>

namespace editor {
namespace {

const QString kNotStarted = QStringLiteral("印刷を開始できませんでした");
const QString kNoNewPage = QStringLiteral("次のページを始められませんでした");
const QString kNotFinished = QStringLiteral("印刷を終えられませんでした");

}  // namespace

store::Result<void> printText(QPagedPaintDevice& device, const QString& text, const QFont& font,
                              const QString& target) {
    QPainter painter;
    if (!painter.begin(&device)) return store::StoreError{target, kNotStarted};

    // Laid out for the device itself, so the font's size in points is its size on paper.
    QTextDocument document;
    document.documentLayout()->setPaintDevice(&device);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setPlainText(text);
    const QSizeF page(device.width(), device.height());
    // With the page size set, pageCount splits the text into bands one device page high.
    document.setPageSize(page);

    const int pages = document.pageCount();
    for (int p = 0; p < pages; ++p) {
        if (p > 0 && !device.newPage()) {
            // The painter is ended before returning, so the job is closed even when it fails.
            painter.end();
            return store::StoreError{target, kNoNewPage};
        }
        // Page p is the band from p × height. Moving the painter up by its top puts that band at
        // the origin; e.g. the second of 1000-pixel pages draws document y 1000–2000 at 0–1000.
        const QRectF area(0, p * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -area.top());
        document.drawContents(&painter, area);
        painter.restore();
    }
    if (!painter.end()) return store::StoreError{target, kNotFinished};
    return {};
}

}  // namespace editor
