#pragma once

#include "pdf/placement.h" // TCorner
#include "system/apperror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Stamping an existing PDF: the stamp's own one-page PDF goes in once, as a
// form XObject, and every chosen page draws it with a matrix. Nothing of the
// document is rendered. The stamped file is the input's bytes as they are,
// followed by an update that holds the stamp and the pages it changes, so
// signatures stay valid and a big file costs little more than its copy.
// An encrypted file is appended to as well, the update's objects encrypted
// with its key. Where such an update cannot be sound (a file whose
// cross-reference qpdf had to rebuild, one encrypted in a way the update
// cannot follow) the whole document is written anew instead, as qpdf read
// it.

// Why a stamp cannot be appended and the document is written anew (then
// every signature becomes invalid); None when it is appended.
enum class TRewriteReason {
    None,
    PageTreeShape,     // a page listed directly in /Kids, not as an object of its own
    DataBeforeHeader,  // offsets would count from a header past the file's start
    Encrypted,         // encrypted in a way an update cannot follow
    LastSectionUnread, // no usable last cross-reference section to follow
    Repaired,          // qpdf rebuilt the cross-reference
    NumbersExhausted,  // new objects would be numbered past kMaxPdfObjectNumber
};

// The reason as the notes say it, the clause before "ため".
QString RewriteReasonText(TRewriteReason reason);

struct TPdfInfo
{
    int PageCount = 0;
    QStringList Warnings;    // qpdf's own words about what it found amiss
    // qpdf had to rebuild the cross-reference from the objects themselves
    // to read the file; a warning alone (a /Size too large, say) is none.
    bool Rebuilt = false;
    bool Repaired() const { return Rebuilt; }
    bool HasSignatures = false; // a signed signature field
    TRewriteReason RewriteReason = TRewriteReason::None;
    bool Appended() const { return RewriteReason == TRewriteReason::None; }
    // A certification signature, or the lock of a signed field, that forbids
    // changing the pages' content, in words that name it; empty when there
    // is none.
    QString Certification;
    bool Locked = false; // Certification names a lock
    // Stamping would leave a signature or the certification invalid.
    bool SignaturesBreak() const { return (HasSignatures && !Appended()) || !Certification.isEmpty(); }
};

// Reads the file and tells what stamping it would meet; with bytes, also
// hands back the file as read, for a viewer. Throws TAppError when it is not
// a PDF or is damaged beyond repair (a page that cannot be read, a page tree
// too deep or with a loop, data that would inflate beyond reason included),
// lists more objects than a document has, is encrypted with a user
// password, or its permissions forbid changes.
TPdfInfo InspectPdf(const QString &path, QByteArray *bytes = nullptr);

struct TStampPlacement
{
    int Page = 1;    // 1-based
    double XMm = 0;  // from the shown page's corner `From` to the square's nearest corner
    double YMm = 0;
    TCorner From = TCorner::TopLeft;

    friend bool operator==(const TStampPlacement &, const TStampPlacement &) = default;
};

// How the stamp's ink meets the page. Multiply darkens as ink does: the
// page's black stays black under it and white takes the stamp's colour;
// Normal paints the stamp over what is there. The stamp is composited as
// one group, so where its own strokes overlap they do not darken twice.
enum class TBlend { Multiply, Normal };

struct TInk
{
    TBlend Blend = TBlend::Multiply;
    double Opacity = 1;   // 0 .. 1
    double AngleDeg = 0;  // counter-clockwise as shown, about the stamp's centre
    friend bool operator==(const TInk &, const TInk &) = default;
};

struct TStampPdfJob
{
    QString InPath, OutPath;
    QByteArray StampPdf;   // one page whose media box is the stamp's square, any size in points
    double SizeMm = 15;    // the circle's outer diameter; the square's side is SizeMm * 256 / 254 mm
    std::vector<TStampPlacement> Placements;
    TInk Ink;
    // Stamp also where that leaves a signature or a certification invalid.
    bool AllowSignatures = false;
};

// Stamping would leave a signature or a certification invalid and
// AllowSignatures was not given: the caller may ask the user and try again
// with it.
class TPdfSignaturesError final : public TAppError
{
public:
    using TAppError::TAppError;
};

// Why a document asking for a password did not open: none was given, or
// the one given opens it neither as its user nor as its owner. A front-end
// asks on Needed and again on Wrong.
enum class TPasswordFault { Needed, Wrong };

// The file needs a password to be read, and the one given (if any) is not it.
class TPdfPasswordError final : public TAppError
{
public:
    TPdfPasswordError(const QString &path, TPasswordFault fault);
    TPasswordFault Fault() const { return m_fault; }

private:
    TPasswordFault m_fault;
};

// The sentence of a password fault; it names the file.
QString PasswordFaultText(const QString &path, TPasswordFault fault);
// What a front-end asks the password with after that fault.
QString PasswordPromptText(const QString &path, TPasswordFault fault);

// Writes InPath with the stamps to OutPath through the checked atomic save.
// Throws TAppError (nothing written) for everything InspectPdf refuses, for
// OutPath naming InPath, for a page the file does not have, for a stamp of
// which nothing would show on its page, for a document written anew that
// would not read back as it was read, and for a failed write;
// TPdfSignaturesError where info.SignaturesBreak() without AllowSignatures.
TPdfInfo StampPdfDocument(const TStampPdfJob &job);

// The text for a page number the document lacks; it names the file and
// how many pages it has.
QString NoSuchPageText(const QString &path, int page, int pageCount);

// Whether any of the stamp's ring, of outer diameter sizeMm, shows on the
// page as shown at this placement.
bool StampShows(const TPageGeometry &page, const TStampPlacement &placement, double sizeMm);

// The text for a stamp of which nothing would show on its page; it names the
// file, the page and its size as shown.
QString OffPageText(const QString &path, const TPageGeometry &page, const TStampPlacement &placement);

// The texts for a placement rule out of its bounds (pdf/placement.h): each
// names the value and the range.
QString MarginOutOfRangeText(double xMm, double yMm);
QString AngleOutOfRangeText(double degrees);
QString OpacityOutOfRangeText(double opacity);
QString SizeOutOfRangeText(double sizeMm);

// OutPath names a file to save to that is not InPath; throws TAppError.
void CheckStampOutput(const QString &inPath, const QString &outPath);

// The text for a document whose signatures stamping would leave invalid,
// shared by the refusal and the question; it says why.
QString PdfSignaturesText(const QString &path, const TPdfInfo &info);

// The note for a document that was written anew rather than appended to
// (info.Appended() is false); it says why.
QString PdfRewriteText(const QString &path, const TPdfInfo &info);
