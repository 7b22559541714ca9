/*
 * Opens a PDF session without a password first, then asks for one in a loop until the file opens,
 * the user cancels or a different error is thrown. AskSecretText turns the typed text into UTF-8
 * bytes; OpenAskingPassword hands them to the session and overwrites its own copy however the
 * attempt ends. The fault in the latest TPdfPasswordError words the next prompt.
 */
#include "pdfpasswordprompt.h"

#include "pdf/stampsession.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>

#include <optional>

namespace {

// Overwrites the text's characters where it lives. QLineEdit and Qt's own
// copies are beyond reach; this is the copy the prompt owns.
void wipeText(QString &text)
{
    // clear() alone would let go of the buffer with the characters still in it.
    text.fill(u'\0');
    text.clear();
}

} // namespace

std::optional<QByteArray> AskSecretText(QWidget *parent, const QString &objectName, const QString &title,
                                        const QString &text, const QString &okText)
{
    QInputDialog box(parent);
    box.setObjectName(objectName);
    box.setWindowTitle(title);
    box.setLabelText(text);
    box.setTextEchoMode(QLineEdit::Password);
    box.setOkButtonText(okText);
    box.setCancelButtonText(QStringLiteral("キャンセル"));
    box.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    QString typed = box.textValue();
    // Emptied before the wipe: the box may share its string with typed, and fill() on a shared
    // QString detaches and overwrites a fresh copy.
    box.setTextValue(QString());
    QByteArray utf8 = typed.toUtf8();
    wipeText(typed);
    return utf8;
}

bool OpenAskingPassword(QWidget *parent, TPdfStampSession &session, const QString &path)
{
    std::optional<TPasswordFault> fault;
    try {
        session.Open(path);
        return true;
    } catch (const TPdfPasswordError &error) {
        fault = error.Fault();
    }
    // A fault is set here, since success and other errors have already left the function.
    for (;;) {
        std::optional<QByteArray> typed = AskSecretText(
            parent, QStringLiteral("PdfPasswordPrompt"), QStringLiteral("PDF のパスワード"),
            PasswordPromptText(QFileInfo(path).fileName(), *fault), QStringLiteral("開く"));
        if (!typed)
            return false;
        QByteArray utf8 = std::move(*typed);
        try {
            session.Open(path, utf8);
            utf8.fill('\0');
            return true;
        } catch (const TPdfPasswordError &error) {
            utf8.fill('\0');
            fault = error.Fault();
        } catch (...) {
            utf8.fill('\0');
            throw;
        }
    }
}
