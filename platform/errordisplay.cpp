/*
 * Turns a message into the caption and text of an error box, then shows it modally or hands both
 * to the sink when one is set.
 */
#include "errordisplay.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

TErrorSink &errorSink()
{
    static TErrorSink sink;
    return sink;
}

} // namespace

QString ErrorDisplayText(const QString &message)
{
    // "Failed" gains a full stop; "Failed!" stays, as "!" sorts below ".".
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

QString ErrorDisplayCaption(const QString &exeName)
{
    QString name = QFileInfo(exeName).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    // "MyApp.bin.exe" is cut to "MyApp" above and becomes "Myapp" here.
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

void SetErrorSinkForTesting(TErrorSink sink)
{
    errorSink() = std::move(sink);
}

void ShowError(const QString &message)
{
    const QString caption = ErrorDisplayCaption(QCoreApplication::applicationFilePath());
    const QString text = ErrorDisplayText(message);
    if (errorSink()) {
        errorSink()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
