// 電子署名 in a build without NSS (the Windows one): the dialog offers no
// signing and tells a signed file's signatures in a sentence, unchecked.
#include "pdfdialogsign.h"

struct TPdfDialogSigning::TData
{};

TPdfDialogSigning::TPdfDialogSigning(const TPdfStampRequest &)
{}

TPdfDialogSigning::~TPdfDialogSigning() = default;

QWidget *TPdfDialogSigning::Group() const
{
    return nullptr;
}

QList<QWidget *> TPdfDialogSigning::Controls() const
{
    return {};
}

bool TPdfDialogSigning::Wanted() const
{
    return false;
}

std::optional<TPdfSignRequest> TPdfDialogSigning::Open(QWidget *, const QDateTime &)
{
    return std::nullopt;
}

void TPdfDialogSigning::Close()
{}

std::optional<QStringList> TPdfDialogSigning::SignatureLines(const QString &, const QDateTime &, const QByteArray &) const
{
    return std::nullopt;
}
