#pragma once

#include "pdf/pdfsign.h"
#include "pdf/placement.h"
#include "pdf/stamppdf.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

struct TOpenPdf;

// One stamping of one PDF, in the order a front-end meets it: the file is
// read once (Open), what it holds is told (Info, the size of a page as
// shown), a rule of where the stamp goes becomes placements or a refusal
// (Plan), and the stamped document is saved (Save). The command line and the
// dialog stamp through it; InspectPdf and StampPdfDocument are a session
// each.

// Where the stamp goes, as the command line and the dialog's "apply to
// pages" give it: the same margins from the same corner of every page listed.
struct TPlacementRule
{
    TPageList Pages{{1, 1}};
    TCorner From = TCorner::TopLeft;
    double XMm = 0; // margins, kMinMarginMm .. kMaxMarginMm
    double YMm = 0;
    double SizeMm = 15; // within TExportOptions::SizeInRange
    TInk Ink;       // angle within ±kMaxAngleDeg, opacity above 0 up to 1
};

// The stamps to save: each placement on its page, all of one size and ink.
struct TStampPlan
{
    double SizeMm = 15;
    std::vector<TStampPlacement> Placements;
    TInk Ink;
};

class TPdfStampSession final
{
public:
    TPdfStampSession();
    ~TPdfStampSession();
    Q_DISABLE_COPY_MOVE(TPdfStampSession)

    // Reads the file, one parse by qpdf; throws TAppError for everything
    // InspectPdf refuses, TPdfPasswordError for a file that needs a
    // password the one given (UTF-8; empty for none) is not. The session
    // holds the password only while it holds the document, for a second
    // Save and the viewer, and wipes it when it lets the document go.
    void Open(const QString &path, const QByteArray &password = {});
    const QString &Path() const { return m_path; }
    // The password the document was opened with, for a viewer of the same
    // file; empty for none.
    QByteArray Password() const;

    // What stamping the file would meet, as InspectPdf tells it.
    const TPdfInfo &Info() const { return m_info; }

    // The page (1-based, of Info().PageCount) as shown, in millimetres: its
    // crop box within its media box, turned by /Rotate, at its /UserUnit.
    // Worked out when asked for.
    QSizeF PageSizeMm(int page) const;
    TPageGeometry PageGeometry(int page) const;

    // The rule's placements on this document, or a TAppError that says why
    // there are none: a page the document lacks (NoSuchPageText), a stamp of
    // which nothing would show on a page (OffPageText), a margin, angle,
    // opacity or size out of bounds.
    TStampPlan Plan(const TPlacementRule &rule) const;

    // Saves the document with the plan's stamps to outPath, as
    // StampPdfDocument does, and tells how (appended or written anew,
    // repaired). The plan may come from Plan or be made by the caller; its
    // placements are checked again. A second Save reads the file anew.
    TPdfInfo Save(const QString &outPath, const TStampPlan &plan, const QByteArray &stampPdf,
                  bool allowSignatures);
    // The same, signed in the same appended update (pdf/pdfsign.h); a document
    // that can only be written anew is refused. Nothing is written when the
    // signer fails.
    TPdfInfo SaveSigned(const QString &outPath, const TStampPlan &plan, const QByteArray &stampPdf,
                        bool allowSignatures, const TPdfSignRequest &signature);

private:
    void open(const QString &path, std::string &password);
    TPdfInfo save(const QString &outPath, const TStampPlan &plan, const QByteArray &stampPdf, bool allowSignatures,
                  const TPdfSignRequest *signature);

    QString m_path;
    std::unique_ptr<TOpenPdf> m_open;
    TPdfInfo m_info;
    bool m_spent = false; // Save changed the document in memory
};
