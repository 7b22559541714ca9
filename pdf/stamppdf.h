#pragma once

#include "system/apperror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Stamping an existing PDF: the stamp's own one-page PDF goes in once, as a
// form XObject, and every chosen page draws it with a matrix. Nothing of the
// document is rendered; the rest of it is written back as qpdf read it.

struct TPdfInfo
{
    int PageCount = 0;
    QStringList Warnings;    // qpdf's own words about what it repaired
    // qpdf had to repair the file to read it.
    bool Repaired() const { return !Warnings.isEmpty(); }
    bool HasSignatures = false; // a signed signature field, which a change invalidates
};

// Reads the file and tells what stamping it would meet; with bytes, also
// hands back the file as read, for a viewer. Throws TAppError when it is not
// a PDF or is damaged beyond repair, is encrypted with a user password, or
// its permissions forbid changes.
TPdfInfo InspectPdf(const QString &path, QByteArray *bytes = nullptr);

struct TStampPlacement
{
    int Page = 1;    // 1-based
    double XMm = 0;  // from the shown page's top-left corner to the square's
    double YMm = 0;

    friend bool operator==(const TStampPlacement &, const TStampPlacement &) = default;
};

struct TStampPdfJob
{
    QString InPath, OutPath;
    QByteArray StampPdf;   // one page whose media box is the stamp's square, any size in points
    double SizeMm = 15;    // the circle's outer diameter; the square's side is SizeMm * 256 / 254 mm
    std::vector<TStampPlacement> Placements;
    bool AllowSignatures = false;
};

// A signed document, stamped without AllowSignatures: the caller may ask
// the user and try again with it.
class TPdfSignaturesError final : public TAppError
{
public:
    using TAppError::TAppError;
};

// Writes InPath with the stamps to OutPath through the checked atomic save.
// Throws TAppError (nothing written) for everything InspectPdf refuses, for
// OutPath naming InPath, for a page the file does not have and for a failed
// write; TPdfSignaturesError for signatures without AllowSignatures.
TPdfInfo StampPdfDocument(const TStampPdfJob &job);

// The text for a signed document, shared by the refusal and the question.
QString PdfSignaturesText(const QString &path);
