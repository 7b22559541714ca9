/*
 * Turns whatever an action throws into Japanese text and gets it to the user. Guarded catches the
 * exception, currentFailureText picks the words by its type, and the caller's report or ShowError
 * delivers them; if delivery throws too, the text goes to standard error. ShowError looks at the
 * one shared sink first and opens a box only when that is empty.
 */
#include "errordisplay.h"

#include "system/apperror.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <new>

namespace {

const QString kUnexpectedError = QStringLiteral("予期しないエラーが発生しました");
const QString kOutOfMemory = QStringLiteral("メモリが不足しています");

TErrorSink &errorSink()
{
    // Made on first use and returned by reference, so what the setter assigns is what ShowError
    // later reads.
    static TErrorSink sink;
    return sink;
}

QString withDoing(const QString &doing, const QString &reason)
{
    return doing.isEmpty() ? reason : doing + QStringLiteral("に失敗しました。") + reason;
}

// The text for the exception being handled. Called inside a catch block.
QString currentFailureText(const QString &doing)
{
    try {
        // Rethrows the current exception to sort it by type; with none being handled, a bare throw
        // ends the program.
        throw;
    } catch (const TAppError &error) {
        return error.message().isEmpty() ? withDoing(doing, kUnexpectedError) : error.message();
    } catch (const std::bad_alloc &) {
        // std::bad_alloc derives from std::exception, so this handler must stay above the general
        // one.
        return withDoing(doing, kOutOfMemory);
    } catch (const std::exception &error) {
        // The library's own words, for whoever reports the fault.
        const QString detail = QString::fromLocal8Bit(error.what());
        return withDoing(doing, detail.isEmpty() ? kUnexpectedError : kUnexpectedError + QStringLiteral(" (") + detail + u')');
    } catch (...) {
        return withDoing(doing, kUnexpectedError);
    }
}

} // namespace

QString ErrorDisplayCaption(const QString &exeName)
{
    QString name = QFileInfo(exeName).fileName();
    // "/opt/MYAPP.bin.exe" gives "MYAPP.bin.exe", is cut at the first dot to "MYAPP" and ends as
    // "Myapp".
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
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
    const QString text = ErrorDisplayText(message.isEmpty() ? kUnexpectedError : message);
    if (errorSink()) {
        errorSink()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ReportOnStandardError(const QString &text) noexcept
{
    try {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    } catch (...) {
        std::fputs("予期しないエラーが発生しました\n", stderr);
    }
}

bool Guarded(const std::function<void()> &action, const QString &doing, const TErrorReport &report) noexcept
{
    QString text;
    try {
        action();
        return true;
    } catch (...) {
        try {
            text = currentFailureText(doing);
        } catch (...) {
            // Not even the text could be made (memory is short): say so with
            // what needs no allocation.
            std::fputs("メモリが不足しています\n", stderr);
            return false;
        }
    }
    // The catch block has ended, so the first exception is finished with before a report runs. A
    // second one must stop here: leaving a noexcept function would end the program.
    try {
        if (report)
            report(text);
        else
            ShowError(text);
    } catch (...) {
        // The display itself failed; the text still reaches someone.
        ReportOnStandardError(text);
    }
    return false;
}
