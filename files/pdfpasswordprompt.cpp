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
    text.fill(u'\0');
    text.clear();
}

} // namespace

bool OpenAskingPassword(QWidget *parent, TPdfStampSession &session, const QString &path)
{
    std::optional<TPasswordFault> fault;
    try {
        session.Open(path);
        return true;
    } catch (const TPdfPasswordError &error) {
        fault = error.Fault();
    }
    for (;;) {
        QInputDialog box(parent);
        box.setObjectName(QStringLiteral("PdfPasswordPrompt"));
        box.setWindowTitle(QStringLiteral("PDF のパスワード"));
        box.setLabelText(PasswordPromptText(QFileInfo(path).fileName(), *fault));
        box.setTextEchoMode(QLineEdit::Password);
        box.setOkButtonText(QStringLiteral("開く"));
        box.setCancelButtonText(QStringLiteral("キャンセル"));
        box.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
        if (box.exec() != QDialog::Accepted)
            return false;
        QString typed = box.textValue();
        box.setTextValue(QString());
        QByteArray utf8 = typed.toUtf8();
        wipeText(typed);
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
