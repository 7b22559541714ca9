// The writer: the update appended after the input's bytes as they are, or,
// where that cannot be sound, the whole document written anew by qpdf and
// read back before it is saved.

#include "stamppdf_p.h"

#include "pdf/blockinputsource.h"
#include "pdf/incrementalupdate.h"
#include "system/savefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// Writes to a file; a failed write ends qpdf's writing.
class TFilePipeline final : public Pipeline
{
public:
    struct Failed
    {
    };

    explicit TFilePipeline(QFile &file) : Pipeline("output", nullptr), m_file(file) {}
    void write(unsigned char const *data, size_t length) override
    {
        if (m_file.write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
            throw Failed();
    }
    void finish() override {}

private:
    QFile &m_file;
};

// qpdf writes a document anew as it read it, and may not read back what it
// wrote: an encryption key whose length the file gives oddly is read as
// one length and written as another, and then the file no longer opens, or
// its pages' content no longer decrypts. So a rewrite is read back before
// it is saved: it must open, with the pages the document has, and each page
// whose content could be read must still have it readable. The writer
// keeps the file's encryption, so the password that opened it opens this.
void checkRewrite(QPDF &pdf, const TInputFile &written, const QString &path, const std::string &password)
{
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    std::vector<bool> readable;
    for (const QPDFPageObjectHelper &page : pages)
        readable.push_back(ContentReadable(page.getObjectHandle()));
    QPDF back;
    back.setSuppressWarnings(true);
    std::vector<QPDFPageObjectHelper> backPages;
    QpdfGuarded(
        [&] {
            back.processInputSource(std::make_shared<TBlockInputSource>(written, std::string("rewritten")),
                                    password.empty() ? nullptr : password.c_str());
            backPages = QPDFPageDocumentHelper(back).getAllPages();
        },
        [&path](const std::exception &error) { return TAppError(RewriteUnreadableText(path, error)); });
    if (backPages.size() != pages.size())
        throw TAppError(RewritePageCountText(path));
    for (size_t i = 0; i < pages.size(); ++i) {
        if (readable[i] && !ContentReadable(backPages[i].getObjectHandle()))
            throw TAppError(RewriteContentText(path, int(i) + 1));
    }
}

// qpdf 11.3 writes a name as it holds it, decoded, and leaves every '#' in
// it as it is: /F#231 (the name F#1) comes out as /F#1, which a reader takes
// for another name, so a font or an image a page names that way is lost. It
// does keep a '#' followed by two hex digits, taking it for an escape: so
// where this qpdf spoils such names, each '#' is handed to it as #23, which
// it writes unchanged. A qpdf that writes names right is left alone.
bool qpdfSpoilsHashes()
{
    static const bool spoils = QPDFObjectHandle::newName("/F#1").unparse() != "/F#231"
        && QPDFObjectHandle::newName("/F#231").unparse() == "/F#231";
    return spoils;
}

std::string hashesEscaped(const std::string &name)
{
    std::string escaped;
    for (const char c : name)
        escaped += c == '#' ? std::string("#23") : std::string(1, c);
    return escaped;
}

// The names of one value and of the direct values within it; an indirect
// object is visited on its own.
void escapeHashes(QPDFObjectHandle value)
{
    if (value.isName() && value.getName().find('#') != std::string::npos) {
        value = QPDFObjectHandle::newName(hashesEscaped(value.getName()));
        return;
    }
    if (value.isStream())
        value = value.getDict();
    if (value.isArray()) {
        for (int i = 0; i < value.getArrayNItems(); ++i) {
            QPDFObjectHandle item = value.getArrayItem(i);
            if (item.isIndirect())
                continue;
            if (item.isName() && item.getName().find('#') != std::string::npos)
                value.setArrayItem(i, QPDFObjectHandle::newName(hashesEscaped(item.getName())));
            else
                escapeHashes(item);
        }
    } else if (value.isDictionary()) {
        for (const std::string &key : value.getKeys()) {
            QPDFObjectHandle item = value.getKey(key);
            if (!item.isIndirect()) {
                if (item.isName() && item.getName().find('#') != std::string::npos)
                    item = QPDFObjectHandle::newName(hashesEscaped(item.getName()));
                else
                    escapeHashes(item);
            }
            if (key.find('#') != std::string::npos) {
                value.removeKey(key);
                value.replaceKey(hashesEscaped(key), item);
            } else if (item.isName() && !item.isIndirect()) {
                value.replaceKey(key, item);
            }
        }
    }
}

// Before qpdf writes the whole document: every name it would spoil.
void keepNamesForTheWriter(QPDF &pdf)
{
    if (!qpdfSpoilsHashes())
        return;
    for (QPDFObjectHandle object : pdf.getAllObjects())
        escapeHashes(object);
    escapeHashes(pdf.getTrailer());
}

// Past this many bytes of file for each object it lists, qpdf reading every
// object costs less than scanning the bytes for references: a parse costs
// some microseconds an object, the scan about a nanosecond a byte.
constexpr qint64 kScannedBytesPerObject = 4096;

// Hands each piece of inflated data to the scan.
class TScanPipeline final : public Pipeline
{
public:
    explicit TScanPipeline(TReferenceScan &scan) : Pipeline("references", nullptr), m_scan(scan) {}
    void write(unsigned char const *data, size_t length) override
    {
        m_scan.Add(reinterpret_cast<const char *>(data), length);
    }
    void finish() override {}

private:
    TReferenceScan &m_scan;
};

void checkPages(const TStampPdfJob &job, int pageCount)
{
    for (const TStampPlacement &placement : job.Placements) {
        if (placement.Page < 1 || placement.Page > pageCount)
            throw TAppError(NoSuchPageText(job.InPath, placement.Page, pageCount));
    }
}

// The stamp drawn into the document in memory; what stamping met, and the
// update to append when it can be appended.
TPdfInfo stampInMemory(TOpenPdf &open, const TStampPdfJob &job, std::string &update, PDFVersion &needed,
                       const TPdfSignRequest *signature)
{
    QPDF &pdf = open.Pdf;
    checkPages(job, int(open.Pages.size()));
    open.Rewriting = open.Rewriting || open.RewriteReason != TRewriteReason::None;
    if (!open.Rewriting)
        FindFirstFree(open, job.InPath);
    TAffine toUnit;
    // The stamp's form is drawn as its own file has it, and blending and
    // opacity came with 1.4.
    QPDFObjectHandle form = ImportStamp(open.Added, job.StampPdf, toUnit, needed);
    if (!InkIsPlain(job.Ink))
        needed.updateIfGreater(PDFVersion(1, 4));
    TChanged changed;
    TPlacedStamp first;
    StampPages(open, job, form, toUnit, changed, signature ? &first : nullptr);
    RaiseVersion(pdf, needed, changed);
    if (signature)
        AddSignatureField(open, *signature, first, changed);
    // Known only now: reading the pages may have needed a repair.
    TPdfInfo info = InfoOf(open);
    if (info.Appended() && open.RewriteFound != TRewriteReason::None)
        info.RewriteReason = open.RewriteFound;
    if (info.Appended()) {
        // The table qpdf read is the file's own, or the update would not be
        // sound: the objects it lists are those of the table read at first.
        TObjectNumbers existing;
        existing.reserve(open.OwnTable->size());
        for (const auto &[id, entry] : *open.OwnTable)
            existing.push_back(id);
        TIncrementalUpdate appended(pdf, *open.Last, std::move(existing), open.FirstFree, &open.Linked);
        if (open.Cipher)
            appended.EncryptWith(*open.Cipher);
        for (const auto &[id, object] : changed) {
            // A copy is new: the update writes it as the objects that list
            // it reach it.
            if (!open.Copies.contains(id))
                appended.Changed(object);
        }
        if (std::optional<std::string> bytes = appended.Bytes(open.File.size()))
            update = std::move(*bytes);
        else
            info.RewriteReason = TRewriteReason::NumbersExhausted;
    }
    if (info.SignaturesBreak() && !job.AllowSignatures)
        throw TPdfSignaturesError(PdfSignaturesText(job.InPath, info));
    // The signature covers the file's bytes as they are; a rewrite has none
    // of them where they were.
    if (signature && !info.Appended())
        throw TAppError(SignNeedsAppendText(job.InPath, info));
    // Objects made for an update: the caller starts again for a rewrite.
    if (!info.Appended() && !open.Rewriting)
        return info;
    if (!info.Appended() && QPDFPageDocumentHelper(pdf).getAllPages().size() != open.Pages.size()) {
        // qpdf's own walk (safe now that the depth is known) must find what
        // ours found, or the rewritten file would lose pages.
        throw DamagedError(job.InPath, TDamage::PageCountUnsettled);
    }
    return info;
}

// The whole document written anew by qpdf, first to a temporary file of its
// own, to be read back from there (see checkRewrite), then copied inside the
// system by the save.
void writeAnew(TOpenPdf &open, const TStampPdfJob &job, const PDFVersion &minimumVersion)
{
    QPDF &pdf = open.Pdf;
    QTemporaryFile scratch(QDir::tempPath() + QStringLiteral("/soramine-XXXXXX.pdf"));
    const auto writeFailed = [&] {
        return TAppError(WriteFailedText(job.OutPath, scratch.fileName() + QStringLiteral(": ") + scratch.errorString()));
    };
    if (!scratch.open())
        throw writeFailed();
    try {
        QpdfGuarded(job.InPath, [&] {
            TFilePipeline output(scratch);
            keepNamesForTheWriter(pdf);
            QPDFWriter writer(pdf);
            writer.setOutputPipeline(&output);
            // Streams are copied as they are: nothing is inflated.
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setMinimumPDFVersion(minimumVersion);
            writer.write();
        });
    } catch (const TFilePipeline::Failed &) {
        throw writeFailed();
    }
    if (!scratch.flush())
        throw writeFailed();
    TInputFile written;
    QString errorText;
    if (!written.open(scratch.fileName(), errorText))
        throw TAppError(WriteFailedText(job.OutPath, errorText));
    QpdfGuarded(job.InPath, [&] { checkRewrite(pdf, written, job.InPath, open.Password); });
    SaveFileOrThrow(job.OutPath, [&](TSaveSink &sink) { return sink.copy(written, written.size()); });
}

} // namespace

void FindFirstFree(TOpenPdf &open, const QString &path)
{
    open.FirstFree = open.HighestListed + 1;
    QPDFObjectHandle size = open.Pdf.getTrailer().getKey("/Size");
    if (size.isInteger())
        open.FirstFree = std::max<qint64>(open.FirstFree, size.getIntValue());
    open.NextNumber = open.FirstFree;
    const qint64 listed = open.OwnTable ? qint64(open.OwnTable->size()) : qint64(open.HighestListed);
    if (open.File.size() > kScannedBytesPerObject * std::max<qint64>(1, listed)) {
        // Few objects in many bytes (pages of big scanned images): qpdf
        // reads them all sooner than the bytes are scanned, and lists with
        // them every number their references name, as null where nothing
        // has it.
        for (QPDFObjectHandle object : open.Pdf.getAllObjects())
            open.FirstFree = std::max<qint64>(open.FirstFree, qint64(object.getObjGen().getObj()) + 1);
        open.NextNumber = open.FirstFree;
        return;
    }
    TReferenceScan scan;
    std::vector<char> block(1 << 20);
    QString errorText;
    for (qint64 at = 0; at < open.File.size();) {
        const qint64 got = open.File.readAt(at, block.data(), qint64(block.size()), errorText);
        if (got <= 0)
            throw TAppError(CannotOpenText(path, got < 0 ? errorText : QString()));
        scan.Add(block.data(), size_t(got));
        at += got;
    }
    // Objects kept in object streams are read as they inflate (as the bound
    // on them has been checked already).
    for (int number : open.ObjectStreams) {
        QPDFObjectHandle stream = open.Pdf.getObjectByID(number, 0);
        if (!stream.isStream())
            continue;
        TScanPipeline scanned(scan);
        TLimitedPipeline limit(&scanned, InflateLimit());
        bool attempted = false;
        stream.pipeStreamData(&limit, &attempted, 0, qpdf_dl_generalized, true);
        if (limit.exceeded())
            throw DamagedError(path, TDamage::TooBig);
    }
    open.FirstFree = std::max(open.FirstFree, scan.Highest() + 1);
    open.NextNumber = open.FirstFree;
}

QPDFObjectHandle LinkAdded(TOpenPdf &open, QPDFObjectHandle added)
{
    if (open.Rewriting)
        return open.Pdf.copyForeignObject(added);
    auto [link, made] = open.LinkOf.try_emplace(added.getObjGen());
    if (made) {
        // Held by an empty dictionary rather than left a reference to
        // nothing, which reads as null, and qpdf leaves a key whose value
        // is null out of a dictionary's keys.
        link->second = NewIndirect(open, QPDFObjectHandle::newDictionary());
        open.Linked.emplace(link->second.getObjGen(), added);
    }
    return link->second;
}

QPDFObjectHandle NewIndirect(TOpenPdf &open, QPDFObjectHandle direct)
{
    if (open.Rewriting)
        return open.Pdf.makeIndirectObject(direct);
    const QPDFObjGen id(int(open.NextNumber++), 0);
    open.Pdf.replaceObject(id, direct);
    return open.Pdf.getObject(id);
}

TPdfInfo StampOpenPdf(TOpenPdf &open, const TStampPdfJob &job, const TPdfSignRequest *signature)
{
    std::string update;
    PDFVersion needed;
    const TPdfInfo info
        = QpdfGuarded(job.InPath, [&] { return stampInMemory(open, job, update, needed, signature); });
    if (!info.Appended() && !open.Rewriting) {
        // What rules an update out was found only while stamping (a repair
        // reading a page needed, numbers run out): the stamp's objects were
        // made for an update. The file is read again and stamped for a
        // rewrite, as one known from the start.
        std::unique_ptr<TOpenPdf> again = OpenPdf(job.InPath);
        again->Rewriting = true;
        again->RewriteFound = info.RewriteReason;
        return StampOpenPdf(*again, job, signature);
    }
    if (!info.Appended()) {
        writeAnew(open, job, needed);
        return info;
    }
    // Signed before anything is written: a signer that fails leaves no file.
    if (signature)
        SignUpdate(open, update, *signature, job.InPath);
    // The input's bytes, copied as they are, then the update.
    SaveFileOrThrow(job.OutPath, [&](TSaveSink &sink) {
        return sink.copy(open.File, open.File.size()) && sink.write(update.data(), qint64(update.size()));
    });
    return info;
}
