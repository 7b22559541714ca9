#include "pdfpagerenderer.h"

#include "pdf/stampsession.h"
#include "system/apperror.h"
#include "system/fileio.h"

#include <QIODevice>
#include <QPdfDocument>

#include <algorithm>

namespace {

// The opened file as Qt PDF reads it: a part at a time, where the page being
// drawn needs it, so that a file of hundreds of megabytes never sits in
// memory whole. The file was opened through the checked layer (a FIFO, a
// device or the program itself refused) and is never looked up by its path
// again. Qt reads a QIODevice through read(); nothing in fileio.h is one.
class TOpenFileDevice final : public QIODevice
{
public:
    bool Open(const QString &path, QString &errorText)
    {
        return m_file.open(path, errorText) && QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        QString errorText;
        const qint64 read = m_file.readAt(pos(), data, std::min(maxSize, std::max<qint64>(0, size() - pos())),
                                          errorText);
        if (read < 0)
            setErrorString(errorText);
        return read;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    TInputFile m_file;
};

// The pages as Qt PDF draws them. Only their pictures come from it: their
// sizes are the session's (Qt PDF knows nothing of /UserUnit), and Qt PDF
// draws a page into whatever shape it is given.
class TQtPdfPageRenderer final : public IPdfPageRenderer
{
public:
    void Open(const TPdfStampSession &session) override
    {
        const QString &path = session.Path();
        QString errorText;
        if (!m_file.Open(path, errorText))
            throw TAppError(path + QStringLiteral(" を開けません (") + errorText + u')');
        // The password the session opened the file with, if any.
        QByteArray password = session.Password();
        m_document.setPassword(QString::fromUtf8(password));
        password.fill('\0');
        m_document.load(&m_file);
        if (m_document.status() != QPdfDocument::Status::Ready || m_document.pageCount() < 1)
            throw TAppError(path + QStringLiteral(" を表示できません"));
    }

    QImage Render(int page, const QSize &pixels) override { return m_document.render(page, pixels); }

    QString Notice() const override { return QString(); }

private:
    // The file lives as long as the document that reads it.
    TOpenFileDevice m_file;
    QPdfDocument m_document;
};

} // namespace

std::unique_ptr<IPdfPageRenderer> NewQtPdfPageRenderer()
{
    return std::make_unique<TQtPdfPageRenderer>();
}
