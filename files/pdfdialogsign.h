#pragma once

#include "files/stampfiles.h"
#include "pdf/pdfsign.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

// 電子署名 in PDFに押印…: whether the copy saved is signed, by one of the
// NSS database's certificates or by a PKCS#12 file, with what reason and
// timestamp; and the lines that tell the signatures of a file opened. A
// build without NSS has none of it (pdfdialogsign_nosign.cpp): no group,
// nothing signed, no lines.
class TPdfDialogSigning final
{
public:
    // The request's AskSecret and AskSignerPath left empty are the masked
    // box and the system's open dialog.
    explicit TPdfDialogSigning(const TPdfStampRequest &request);
    ~TPdfDialogSigning();
    Q_DISABLE_COPY_MOVE(TPdfDialogSigning)

    // The 電子署名 group to lay out, which the layout then owns, with its
    // controls in their tab order; null and none where the build cannot sign.
    QWidget *Group() const;
    QList<QWidget *> Controls() const;
    // 署名する is checked.
    bool Wanted() const;

    // Opens the signer chosen, its password or PIN asked for in the masked
    // box and asked again after a wrong one, and gives what a save signs
    // with, valid until Close(). A PKCS#12 file's certificate is shown for
    // the user to accept first. nullopt when the user cancelled. Throws
    // TAppError for every other failure, nothing chosen included.
    std::optional<TPdfSignRequest> Open(QWidget *parent, const QDateTime &now);
    // Lets the signer go, its key with it.
    void Close();

    // A line for each signature of the file (a locked one opened with
    // password), as --verify-pdf prints them; nullopt where the build cannot
    // check them. Throws TAppError.
    std::optional<QStringList> SignatureLines(const QString &path, const QDateTime &now,
                                              const QByteArray &password) const;

private:
    struct TData;
    std::unique_ptr<TData> m_data;
};
