#pragma once

// The engine's own header: the state of one stamping, shared by the files it
// is cut into, and the test seam. Only the engine and its tests include
// this. The stamping runs in phases, each in its file:
//   pdfread.cpp        the file read through qpdf, within bounds; repairs told
//   pdfpages.cpp       the page tree, each page's boxes, turn and unit
//   pdfsignatures.cpp  signatures, certification and locks: what stamping meets
//   pdfcontent.cpp     each stamped page's content and resources
//   pdfform.cpp        the stamp's form, its ink, the version it needs
//   pdfwriter.cpp      the update appended, or the document written anew
//   pdfencrypt.cpp     an encrypted file's objects as an update writes them
//   pdfsign.cpp        the signature field, its dictionary, and the signing
//   pdfverify.cpp      the signatures a file holds, for their check
//   pdfmessages.cpp    every sentence the engine says

#include "pdf/affine.h"
#include "pdf/incrementalupdate.h" // TLastSection
#include "pdf/pdfencrypt_p.h"
#include "pdf/pdfsign.h"
#include "pdf/stamppdf.h"
#include "system/apperror.h"
#include "system/fileio.h" // TInputFile

#include <QRectF>
#include <QStringList>
#include <QtGlobal>

#include <qpdf/PDFVersion.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What one stream may inflate to while it is read; tests lower it so that
// a small fixture shows what a big one would. Below 1 the built-in bound.
void SetPdfInflateLimitForTesting(qint64 bytes);

// Far deeper than any page tree a program writes (a balanced tree of a
// million pages is some twenty levels deep), and shallow enough that qpdf's
// recursive walk of the tree, which a full rewrite runs, fits on any stack.
inline constexpr int kMaxTreeDepth = 1000;
// The objects the cross-reference sections of one file may list, all
// sections together. qpdf keeps an entry in memory for each, and some 300
// bytes more for each once a document is changed (half a gigabyte for a
// million); a stream section of a few kilobytes of deflated zeros can list
// tens of millions. A book of twenty thousand scanned pages lists some
// hundred thousand objects.
inline constexpr qint64 kMaxListedObjects = 500'000;

// What one stream may inflate to: a page's content, or an object stream,
// which qpdf holds whole in memory to parse it.
qint64 InflateLimit();

// PDF's white space.
bool IsPdfSpace(char c);

// Passes data on until more than a limit has gone through, then stops the
// read with an exception (which qpdf's stream reading turns into failure).
class TLimitedPipeline final : public Pipeline
{
public:
    TLimitedPipeline(Pipeline *next, qint64 limit) : Pipeline("limit", next), m_limit(limit) {}

    void write(unsigned char const *data, size_t length) override
    {
        m_total += qint64(length);
        if (m_total > m_limit) {
            m_exceeded = true;
            throw std::length_error("inflates beyond the limit");
        }
        getNext()->write(data, length);
    }
    void finish() override { getNext()->finish(); }
    bool exceeded() const { return m_exceeded; }

private:
    qint64 m_limit;
    qint64 m_total = 0;
    bool m_exceeded = false;
};

// The objects of the document the stamping changed in memory.
using TChanged = std::map<QPDFObjGen, QPDFObjectHandle>;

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
    TOpenPdf() = default;
    ~TOpenPdf();
    Q_DISABLE_COPY_MOVE(TOpenPdf)

    TInputFile File;
    // The password the file was opened with (empty for none): a rewrite is
    // read back with it, and a second stamping reads the file anew with it.
    // Held no longer than the document is, and wiped when it goes.
    std::string Password;
    // Where the objects a stamping adds are made (the stamp's form, the
    // pages' new content): making an object in a document has qpdf read
    // every object that document has first, to number it past them all,
    // which for a file of thousands of pages costs far more than the stamp.
    // This one holds nothing else. Declared before Pdf, which may draw on it
    // until it is gone.
    QPDF Added;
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
    // The object streams the table lists objects in, and the highest
    // number it lists, as qpdf read it.
    std::set<int> ObjectStreams;
    int HighestListed = 0;
    std::optional<TLastSection> Last;
    TRewriteReason RewriteReason = TRewriteReason::None;
    // How an update encrypts its objects, for an encrypted file.
    std::optional<TObjectCipher> Cipher;
    // qpdf's warnings so far: its own list empties each time it is read.
    QStringList Warnings;
    // The document is to be written anew by qpdf: objects of Added are then
    // copied into it. Otherwise they are written by the update from Added,
    // and the document names each by a number nothing in the file has,
    // which Linked maps to it.
    bool Rewriting = false;
    // Why it is written anew when what made that known (numbers run out)
    // was learnt in an earlier try, not in this reading.
    TRewriteReason RewriteFound = TRewriteReason::None;
    std::map<QPDFObjGen, QPDFObjectHandle> Linked;
    std::map<QPDFObjGen, QPDFObjectHandle> LinkOf; // an object of Added -> the document's reference to it
    // The first number no object of the file has and none of its objects
    // refers to (see TReferenceScan), and the next one to give in memory.
    qint64 FirstFree = 0;
    qint64 NextNumber = 0;
};

// ---- Turning qpdf's exceptions into ours --------------------------------

// qpdf's word on a file it could not read, as our sentence says it: a
// password it lacks, or damage and what qpdf found.
TAppError QpdfError(const QString &path, const std::exception &error);

// Runs work, the one place where what qpdf throws becomes a TAppError. Ours
// pass as they are, and so does running out of memory; any other exception
// is qpdf's (objects are read as they are reached, so damage can show up
// in any phase), and `fail` makes it the TAppError thrown.
template <class Work, class Fail>
decltype(auto) QpdfGuarded(Work &&work, Fail &&fail)
{
    try {
        return std::forward<Work>(work)();
    } catch (const TAppError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        throw std::forward<Fail>(fail)(error);
    }
}

// The same, for qpdf failing to read the file at path.
template <class Work>
decltype(auto) QpdfGuarded(const QString &path, Work &&work)
{
    return QpdfGuarded(std::forward<Work>(work), [&path](const std::exception &error) { return QpdfError(path, error); });
}

// ---- Reading (pdfread.cpp) ----------------------------------------------

// Reads the file through qpdf with every bound and check InspectPdf names,
// and its page tree, with the password when it asks for one (UTF-8; empty
// for none). Throws TAppError, TPdfPasswordError when the file needs a
// password the one given is not.
std::unique_ptr<TOpenPdf> OpenPdf(const QString &path, const std::string &password = {});

// Overwrites the password's bytes and empties it.
void WipePassword(std::string &password);

// Whether qpdf rebuilt the cross-reference from the objects themselves
// rather than read past a small fault.
bool CrossReferenceRebuilt(TOpenPdf &open);

// ---- The page tree and each page's geometry (pdfpages.cpp) ---------------

// Lists the pages in order as readers count them; throws TAppError for a
// tree that cannot be read.
void WalkPages(TOpenPdf &open, const QString &path);

// The page at this index (0-based), its own object: a page object listed at
// several places of the tree is copied for the place being stamped.
QPDFObjectHandle OwnPage(TOpenPdf &open, size_t index, TChanged &changed);

// A key a page takes from its ancestors when it has none itself; holder
// gets the object that holds it.
QPDFObjectHandle Inherited(QPDFObjectHandle page, const std::string &key, QPDFObjectHandle *holder = nullptr);

QRectF RectOf(QPDFObjectHandle box);

// The page's boxes, turn and unit, inherited where the page has none.
TPageGeometry GeometryOf(QPDFObjectHandle page);

// ---- What stamping meets (pdfsignatures.cpp) -----------------------------

// Signatures, certification, locks, repairs and the rewrite reason, as the
// document is read so far.
TPdfInfo InfoOf(TOpenPdf &open);

// The signed signature fields: /FT /Sig (which a field may inherit) with a
// signature dictionary as their value, as the field tree lists them.
std::vector<QPDFObjectHandle> SignedFields(QPDF &pdf);

// ---- Page content (pdfcontent.cpp) ----------------------------------------

std::vector<QPDFObjectHandle> ContentStreamsOf(QPDFObjectHandle page);

// Whether every content stream of the page inflates, within the bound.
bool ContentReadable(QPDFObjectHandle page);

// The first of a job's placements as drawn: its page's own object, the
// stamp's form, and the matrix that takes the form's space to the page's.
struct TPlacedStamp
{
    QPDFObjectHandle Page;
    QPDFObjectHandle Form;
    TAffine Matrix;
};

// Draws the stamp's form (its box taken to 0,0 .. 1,1 by toUnit), in the
// job's ink, at each of the job's placements; refuses a stamp of which
// nothing would show on its page. first, when given, gets the first
// placement as drawn.
void StampPages(TOpenPdf &open, const TStampPdfJob &job, QPDFObjectHandle form, const TAffine &toUnit,
                TChanged &changed, TPlacedStamp *first = nullptr);

// ---- Objects a stamping adds (pdfwriter.cpp) -----------------------------

// Reads what FirstFree says from the file (and its object streams).
// Throws TAppError.
void FindFirstFree(TOpenPdf &open, const QString &path);

// The document's reference to an object made in open.Added.
QPDFObjectHandle LinkAdded(TOpenPdf &open, QPDFObjectHandle added);

// A direct object of the document made an indirect one.
QPDFObjectHandle NewIndirect(TOpenPdf &open, QPDFObjectHandle direct);

// ---- The stamp's form and ink (pdfform.cpp) --------------------------------

// The stamp page as a form XObject of pdf (a stamping's TOpenPdf::Added,
// linked into the document by LinkAdded), the matrix that takes its box to
// 0,0 .. 1,1, and the version its file declares.
QPDFObjectHandle ImportStamp(QPDF &pdf, const QByteArray &stampPdf, TAffine &toUnit, PDFVersion &version);

// Normal and opaque ink changes nothing of how the stamp is drawn.
bool InkIsPlain(const TInk &ink);

// What the pages draw: the form itself, or one of ours around it that
// carries the ink, made in the form's own document.
QPDFObjectHandle InkedForm(QPDF &pdf, const TInk &ink, QPDFObjectHandle form);

// Says the document is of at least `needed` in its catalog.
void RaiseVersion(QPDF &pdf, const PDFVersion &needed, TChanged &changed);

// ---- The writer (pdfwriter.cpp) ---------------------------------------------

// Stamps the open document as the job says and saves it to job.OutPath,
// signed in the same update when a signature is asked for; the document is
// changed in memory and serves no second stamping.
TPdfInfo StampOpenPdf(TOpenPdf &open, const TStampPdfJob &job, const TPdfSignRequest *signature = nullptr);

// ---- Signing (pdfsign.cpp) ------------------------------------------------

// The signature field on the first stamp, its widget drawing that stamp,
// listed in the page's annotations and the form's fields, and its signature
// dictionary with the placeholders SignUpdate fills in.
void AddSignatureField(TOpenPdf &open, const TPdfSignRequest &request, const TPlacedStamp &first, TChanged &changed);

// Fills in the placeholders of the update to be appended to the open file:
// the byte range, then the signature over the bytes it covers. Throws
// TAppError (the signer's own, or for a file that cannot be read).
void SignUpdate(const TOpenPdf &open, std::string &update, const TPdfSignRequest &request, const QString &path);

// ---- Sentences (pdfmessages.cpp) --------------------------------------------

// "message (reason)", or the message alone when there is no reason.
QString WithReason(const QString &message, const QString &reason);

// What the reader found wrong with the document's structure.
enum class TDamage { NoPageList, TreeShape, TreeLoops, TreeTooDeep, TooBig, PageCountUnsettled };
TAppError DamagedError(const QString &path, TDamage damage);
TAppError DamagedError(const QString &path, const QString &reason);

QString CannotOpenText(const QString &path, const QString &reason);
QString NotPdfText(const QString &path);
QString ChangesForbiddenText(const QString &path);
QString TooManyObjectsText(const QString &path);
QString PageUnreadableText(const QString &path, int page);
QString TooBigText();
// What a certification (signer may be empty) or a field's lock (field may
// be empty) allows at its level of document permissions.
QString CertificationText(const QString &signer, int level);
QString LockText(const QString &field, int level);
QString ContentTooBigText(const QString &path, int page);
QString ContentUnreadableText(const QString &path, int page);
QString StampPdfUnusableText();
QString RewriteUnreadableText(const QString &path, const std::exception &error);
QString RewritePageCountText(const QString &path);
QString RewriteContentText(const QString &path, int page);
QString WriteFailedText(const QString &outPath, const QString &reason);
QString NoOutputText();
QString SameFileText(const QString &outPath);
QString SignatureTooBigText(const QString &path, qsizetype size, qsizetype reserved);
// A document that can only be written anew: a signature in an appended
// update cannot be made.
QString SignNeedsAppendText(const QString &path, const TPdfInfo &info);
// Why a signature's /ByteRange cannot be the bytes it covers.
enum class TRangeFault { Malformed, NotFromStart, PastEnd, GapNotContents };
QString SignatureRangeText(TRangeFault fault);
