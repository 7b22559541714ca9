#pragma once

// The engine's own header: the state of one stamping, shared by the files it
// is split across, and the test seam. Only the engine and its tests include
// this.

#include "pdf/incrementalupdate.h" // TLastSection
#include "pdf/stamppdf.h"
#include "system/fileio.h" // TInputFile

#include <QStringList>
#include <QtGlobal>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// What one stream may inflate to while it is read; tests lower it so that
// a small fixture shows what a big one would. Below 1 the built-in bound.
void SetPdfInflateLimitForTesting(qint64 bytes);

// Where the page tree lists a page: the /Kids array, the place in it, and
// the object that holds the array (the array itself when it is indirect).
struct TPagePlace
{
    QPDFObjectHandle Kids;
    int Index = 0;
    QPDFObjectHandle Holder;
};

// One document, read through qpdf from the open file: only the parts it
// asks for are read, never the whole file into memory.
struct TOpenPdf
{
    TInputFile File;
    QPDF Pdf;
    std::vector<QPDFObjectHandle> Pages;
    std::vector<TPagePlace> Places; // one for each of Pages
    // How many places of the tree list each page object.
    std::map<QPDFObjGen, int> Uses;
    // Page objects made here, which the file does not have yet.
    std::set<QPDFObjGen> Copies;
    qint64 Header = 0; // where "%PDF-" starts, which offsets count from
    // The table the file's own sections give, read without recovery;
    // nullopt when they cannot be read so.
    std::optional<std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>>> OwnTable;
    std::optional<TLastSection> Last;
    QString RewriteReason;
    // qpdf's warnings so far: its own list empties each time it is read.
    QStringList Warnings;
};


// Reads the file through qpdf with every bound and check InspectPdf names.
// Throws TAppError.
std::unique_ptr<TOpenPdf> OpenPdfChecked(const QString &path);

// What stamping the open document would meet. Throws TAppError.
TPdfInfo InfoOfChecked(TOpenPdf &open, const QString &path);

// The page's boxes, turn and unit, inherited where the page has none.
TPageGeometry PageGeometryOf(QPDFObjectHandle page);

// Stamps the open document as the job says and saves it to job.OutPath;
// the document is changed in memory and serves no second stamping.
TPdfInfo StampOpenPdf(TOpenPdf &open, const TStampPdfJob &job);
