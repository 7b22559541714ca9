/*
 * Writes results to standard output and complaints to standard error, each text encoded and
 * flushed by one shared function.
 */
#include "commandreport.h"

#include "commandhelp.h"
#include "system/fileio.h"

#include <cstdio>

namespace {

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = EncodeFileName(text);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Flushed at once, so that results and complaints keep their order when both streams end in
    // one place.
    std::fflush(stream);
}

void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        TReporter::Passed(message);
}

} // namespace

void TReporter::Result(const QString &text)
{
    write(stdout, text);
}

void TReporter::Complaint(const QString &text)
{
    write(stderr, QStringLiteral("soramine: ") + text + u'\n');
}

void TReporter::UsageError(const QString &reason)
{
    // Complaint adds a newline itself, so the usage gives up its last character.
    Complaint(reason + u'\n' + UsageText().chopped(1));
}

void TReporter::Passed(const QString &text)
{
    write(stderr, text + u'\n');
}

void QuietQtMessages()
{
    qInstallMessageHandler(quietQtMessages);
}
