// Feeds arbitrary bytes to the MIME entry points: decoding, header text, charsets and attachment
// extraction into a scratch folder. Inputs may hold several mails separated by a marker line, so
// that one extractor sees the parts of a split message one after another.
#include "maillib/MimeDecoder.h"
#include "store/Blob.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray kNextMail = "\n--mime-fuzz-next--\n";

void require(bool condition) {
    if (!condition) abort();
}

// Texts for the caller's NUL-terminated buffers must carry no NUL, and header fields no line breaks.
void checkMail(const maillib::DecodedMail& mail) {
    for (const QString* text : {&mail.subject, &mail.date, &mail.from, &mail.header, &mail.body})
        require(!text->contains(QChar(0)));
    for (const QString* field : {&mail.subject, &mail.date, &mail.from})
        require(!field->contains(QChar('\r')) && !field->contains(QChar('\n')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir* scratch = new QTemporaryDir;  // lives for the whole run
    static const QString folder = QFileInfo(scratch->path() + QStringLiteral("/att")).absoluteFilePath();
    QDir().mkpath(folder);

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    const maillib::DecodedMail inMemory = maillib::MimeDecoder::decode(input);
    checkMail(inMemory);
    // The same bytes from a spool file (as a large mail is handled) decode to the same mail.
    {
        auto spooled = store::Blob::temporaryIn(scratch->path());
        require(spooled.ok());
        require(spooled.value().append(input).ok());
        const maillib::DecodedMail fromFile = maillib::MimeDecoder::decode(*spooled);
        require(fromFile.subject == inMemory.subject && fromFile.from == inMemory.from &&
                fromFile.date == inMemory.date && fromFile.header == inMemory.header &&
                fromFile.body == inMemory.body && fromFile.multipart == inMemory.multipart);
    }
    const QString header = maillib::MimeDecoder::decodeHeaderText(input.left(8192));
    require(!header.contains(QChar(0)) && !header.contains(QChar('\n')));
    static const char* const charsets[] = {"ISO-2022-JP", "EUC-JP", "Shift_JIS", "UTF-8", "", "ISO-8859-1", "utf-7"};
    const char* charset = charsets[size ? data[0] % 7 : 0];
    require(!maillib::MimeDecoder::decodeText(input.mid(1), charset).contains(QChar(0)));

    maillib::AttachmentExtractor extractor;
    qsizetype start = 0;
    int saved = 0;
    for (int mails = 0; start <= input.size() && mails < 4; ++mails) {
        qsizetype end = input.indexOf(kNextMail, start);
        if (end < 0) end = input.size();
        const auto result = extractor.extract(input.mid(start, end - start), folder);
        checkMail(result.mail);
        require(result.status == 1 || result.status == 0 || result.status == -6 || result.status == -5 ||
                result.status == -7);
        require((result.status == 1) == (!result.savedFiles.isEmpty() && result.status != -5));
        require(result.status != -7 || result.savedFiles.isEmpty());  // a failed write keeps nothing
        for (const QString& path : result.savedFiles) {
            const QFileInfo info(path);
            require(info.absolutePath() == folder);  // never outside the folder
            require(!info.fileName().startsWith(QChar('.')));
            require(info.isFile() && !info.isSymLink());
        }
        saved += int(result.savedFiles.size());
        start = end + kNextMail.size();
    }

    // Exactly the reported files were written; then start clean for the next input.
    QDir dir(folder);
    const QStringList written = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    require(written.size() == saved);
    for (const QString& name : written) dir.remove(name);
    return 0;
}
