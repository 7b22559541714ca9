// Reading: the file opened as ours (a regular file, never a FIFO), its
// header found, its cross-reference sections and object streams held to
// bounds before qpdf takes them into memory, then read by qpdf; and whether
// what qpdf read was a repair.

#include "stamppdf_p.h"

#include "pdf/blockinputsource.h"
#include "pdf/incrementalupdate.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>

namespace {

// What one stream may inflate to while it is read: a page's content, or an
// object stream, which qpdf holds whole in memory to parse it. Real ones are
// far smaller; a few kilobytes of deflated zeros can claim gigabytes.
constexpr qint64 kMaxInflatedBytes = qint64(256) << 20;

qint64 &inflateLimitOverride()
{
    static qint64 bytes = 0;
    return bytes;
}

// Where the "%PDF-" header may start: readers accept leading junk up to here.
constexpr qsizetype kHeaderWindow = 1024;

// Sections followed through /Prev and /XRefStm: a file updated this often
// is not one a person stamps, and a chain that loops ends here too.
constexpr int kMaxSections = 10000;

// Where readers look for the last "startxref": this near the end.
constexpr qint64 kTailWindow = 1024 + 30;

// The offset the last "startxref" of the file names, as readers find it;
// nullopt when there is none.
std::optional<qint64> startXref(const TInputFile &file)
{
    const qint64 start = std::max<qint64>(0, file.size() - kTailWindow);
    QByteArray tail(file.size() - start, Qt::Uninitialized);
    QString errorText;
    const qint64 got = file.readAt(start, tail.data(), tail.size(), errorText);
    if (got < 0)
        return std::nullopt;
    tail.truncate(got);
    const qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const QByteArray line = tail.mid(at + 9).trimmed().split('\n').value(0).split('\r').value(0);
    const qint64 offset = line.trimmed().toLongLong(&ok);
    return ok ? std::optional(offset) : std::nullopt;
}

// How many objects a cross-reference stream's dictionary says it lists:
// the counts of its /Index, or its /Size; huge counts stay huge.
qint64 listedBy(QPDFObjectHandle dict)
{
    QPDFObjectHandle index = dict.getKey("/Index");
    if (!index.isArray()) {
        QPDFObjectHandle size = dict.getKey("/Size");
        return size.isInteger() ? std::max<long long>(0, size.getIntValue()) : 0;
    }
    qint64 listed = 0;
    for (int i = 1; i < index.getArrayNItems(); i += 2) {
        QPDFObjectHandle count = index.getArrayItem(i);
        if (count.isInteger())
            listed = std::min(listed + std::clamp<long long>(count.getIntValue(), 0, kMaxListedObjects + 1),
                              kMaxListedObjects + 1);
    }
    return listed;
}

// The cross-reference sections, read here before qpdf reads them: only
// their dictionaries, the subsection headers of a table, and the /Index or
// /Size of a stream. A file whose sections list more objects than a
// document has is refused before qpdf would take each into memory. A
// section that cannot be read here (a table whose entries are not the 20
// bytes each they should be, say) is left to qpdf, which says what is wrong
// or rebuilds the table from the objects, as it does for the sections that
// section leads to.
void boundCrossReference(TOpenPdf &open, const QString &path)
{
    const std::optional<qint64> start = startXref(open.File);
    if (!start)
        return;
    const auto source = std::make_shared<TBlockInputSource>(open.File, std::string("sections"));
    // Only to parse into: the references in a section's dictionary are
    // never followed.
    QPDF scratch;
    scratch.emptyPDF();
    const auto integer = [](const QPDFTokenizer::Token &token) {
        return token.getType() == QPDFTokenizer::tt_integer
            ? std::clamp<qint64>(QByteArray::fromStdString(token.getValue()).toLongLong(), 0, kMaxListedObjects + 1)
            : -1;
    };
    std::vector<qint64> pending{*start};
    std::set<qint64> seen;
    qint64 listed = 0;
    while (!pending.empty() && int(seen.size()) < kMaxSections && listed <= kMaxListedObjects) {
        const qint64 offset = pending.back();
        pending.pop_back();
        if (offset <= 0 || open.Header + offset >= open.File.size() || !seen.insert(offset).second)
            continue;
        QPDFObjectHandle dict;
        try {
            source->seek(open.Header + offset, SEEK_SET);
            QPDFTokenizer tokenizer;
            const QPDFTokenizer::Token first = tokenizer.readToken(source, "section", true);
            if (first.isWord("xref")) {
                // Subsections, "first count" then count entries, up to the trailer.
                for (;;) {
                    const QPDFTokenizer::Token next = tokenizer.readToken(source, "section", true);
                    if (next.isWord("trailer"))
                        break;
                    const qint64 count = integer(tokenizer.readToken(source, "section", true));
                    if (integer(next) < 0 || count < 0)
                        throw std::runtime_error("not a cross-reference table");
                    listed += count;
                    if (listed > kMaxListedObjects)
                        break;
                    source->findAndSkipNextEOL();
                    source->seek(20 * count, SEEK_CUR);
                }
            } else if (integer(first) < 0 || integer(tokenizer.readToken(source, "section", true)) < 0
                       || !tokenizer.readToken(source, "section", true).isWord("obj")) {
                continue;
            }
            if (listed > kMaxListedObjects)
                break;
            bool empty = false;
            dict = QPDFObjectHandle::parse(source, "section", tokenizer, empty, nullptr, &scratch);
            if (!dict.isDictionary())
                continue;
            if (!first.isWord("xref"))
                listed += listedBy(dict);
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            continue;
        }
        for (const char *key : {"/Prev", "/XRefStm"}) {
            QPDFObjectHandle next = dict.getKey(key);
            if (next.isInteger())
                pending.push_back(next.getIntValue());
        }
    }
    if (listed > kMaxListedObjects)
        throw TAppError(TooManyObjectsText(path));
}

// The object streams the file has: qpdf inflates one whole as soon as it
// needs an object in it. Each is inflated here first, into nothing, to see
// that it stays within the bound.
void boundObjectStreams(QPDF &pdf, const std::set<int> &streams, const QString &path)
{
    for (int number : streams) {
        QPDFObjectHandle stream = pdf.getObjectByID(number, 0);
        if (!stream.isStream())
            continue; // qpdf says what is wrong when it needs the objects
        Pl_Discard discard;
        TLimitedPipeline limit(&discard, InflateLimit());
        bool attempted = false;
        stream.pipeStreamData(&limit, &attempted, 0, qpdf_dl_generalized, true);
        if (limit.exceeded())
            throw DamagedError(path, TDamage::TooBig);
    }
}

// The table the file's own sections give, read by qpdf without recovery;
// nullopt when that fails. Read again only for a file qpdf warned of, so
// that it can be told from one it rebuilt.
std::optional<std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>>> ownTable(const TInputFile &file, const char *password)
{
    QPDF strict;
    strict.setSuppressWarnings(true);
    strict.setAttemptRecovery(false);
    try {
        strict.processInputSource(std::make_shared<TBlockInputSource>(file, std::string("sections")), password);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const std::map<QPDFObjGen, QPDFXRefEntry> table = strict.getXRefTable();
    return std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>>(table.begin(), table.end());
}

} // namespace

void SetPdfInflateLimitForTesting(qint64 bytes)
{
    inflateLimitOverride() = bytes;
}

qint64 InflateLimit()
{
    return inflateLimitOverride() > 0 ? inflateLimitOverride() : kMaxInflatedBytes;
}

bool IsPdfSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

TOpenPdf::~TOpenPdf()
{
    WipePassword(Password);
}

void WipePassword(std::string &password)
{
    // sign/'s WipeBytes is out of this library's reach (pdf/ links no
    // NSS); writes through a volatile pointer are ones the compiler may not
    // leave out, which is all it does too.
    volatile char *bytes = password.data();
    for (size_t i = 0; i < password.size(); ++i)
        bytes[i] = 0;
    password.clear();
}

std::unique_ptr<TOpenPdf> OpenPdf(const QString &path, const std::string &password)
{
    auto open = std::make_unique<TOpenPdf>();
    open->Password = password;
    // qpdf takes no password as the empty one, which opens a file that has
    // an owner password only.
    const char *given = open->Password.empty() ? nullptr : open->Password.c_str();
    QString errorText;
    // Our checked open: only a regular file, never a FIFO or a device.
    if (!open->File.open(path, errorText))
        throw TAppError(CannotOpenText(path, errorText));
    // The header first: nothing else of a file that is not a PDF is read.
    QByteArray head(std::min<qint64>(kHeaderWindow, open->File.size()), Qt::Uninitialized);
    const qint64 got = open->File.readAt(0, head.data(), head.size(), errorText);
    if (got < 0)
        throw TAppError(CannotOpenText(path, errorText));
    head.truncate(got);
    const qsizetype header = head.indexOf("%PDF-");
    if (header < 0)
        throw TAppError(NotPdfText(path));
    open->Header = header;
    open->Added.emptyPDF();
    // The stamping's objects are copied from it when the document is written
    // anew: their data goes with them.
    open->Added.setImmediateCopyFrom(true);
    QPDF &pdf = open->Pdf;
    pdf.setSuppressWarnings(true);
    QpdfGuarded(path, [&] {
        boundCrossReference(*open, path);
        try {
            pdf.processInputSource(std::make_shared<TBlockInputSource>(open->File, EncodeFileName(path).toStdString()),
                                   given);
        } catch (const QPDFExc &error) {
            // qpdf tries the password as the user's and as the owner's; it
            // says only that neither opens the file.
            if (error.getErrorCode() == qpdf_e_password)
                throw TPdfPasswordError(path, given ? TPasswordFault::Wrong : TPasswordFault::Needed);
            throw;
        }
        // Read without a word, the table qpdf took is the file's own, as a
        // reading without recovery gives it: the file is read once.
        const bool warned = pdf.anyWarnings();
        {
            const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
            for (const auto &[id, entry] : table) {
                if (entry.getType() == 2)
                    open->ObjectStreams.insert(entry.getObjStreamNumber());
            }
            if (!table.empty())
                open->HighestListed = table.rbegin()->first.getObj();
            if (!warned)
                open->OwnTable.emplace(table.begin(), table.end());
        }
        if (warned)
            open->OwnTable = ownTable(open->File, given);
        // Permissions are a request the writer of the file made; qpdf leaves
        // honouring them to us. Stamping changes the pages' contents.
        if (pdf.isEncrypted() && !pdf.allowModifyOther())
            throw TAppError(ChangesForbiddenText(path));
        boundObjectStreams(pdf, open->ObjectStreams, path);
        WalkPages(*open, path);
        if (header != 0) {
            // Offsets in the file then count from its header, which an
            // update of ours would have to follow; not worth the risk.
            open->RewriteReason = TRewriteReason::DataBeforeHeader;
        } else if (pdf.isEncrypted()) {
            // The update's objects are encrypted with the file's key, as
            // qpdf found it with the password; a handler an update cannot
            // follow leaves a rewrite, which qpdf encrypts as it read.
            open->Cipher = TObjectCipher::Of(pdf);
            if (!open->Cipher)
                open->RewriteReason = TRewriteReason::Encrypted;
        }
        QString why;
        open->Last = FindLastSection(open->File, why);
        if (open->Last) {
            // A startxref a little short of its section (on the blank line
            // before "xref", say) is read past by readers; the update's
            // /Prev names where the section starts.
            char ahead[64];
            const qint64 got = open->File.readAt(open->Last->Offset, ahead, sizeof ahead, why);
            qint64 blank = 0;
            while (blank < got && IsPdfSpace(ahead[blank]))
                ++blank;
            if (blank < got)
                open->Last->Offset += blank;
        } else if (open->RewriteReason == TRewriteReason::None) {
            open->RewriteReason = TRewriteReason::LastSectionUnread;
        }
    });
    return open;
}

namespace {

// The "n g obj" that begins an object, after any white space.
bool objectStartsAt(TBlockInputSource &source, qint64 offset, QPDFObjGen id)
{
    char text[64];
    source.seek(offset, SEEK_SET);
    const size_t got = source.read(text, sizeof text);
    size_t i = 0;
    const auto skipSpace = [&] {
        const size_t from = i;
        while (i < got && IsPdfSpace(text[i]))
            ++i;
        return i > from;
    };
    const auto number = [&](int want) {
        long long value = 0;
        const size_t from = i;
        while (i < got && text[i] >= '0' && text[i] <= '9' && i - from < 12)
            value = value * 10 + (text[i++] - '0');
        return i > from && value == want;
    };
    skipSpace();
    return number(id.getObj()) && skipSpace() && number(id.getGen()) && skipSpace() && i + 3 <= got
        && std::string_view(text + i, 3) == "obj";
}

} // namespace

// qpdf reads past small faults with a warning (a /Size that is too large,
// a startxref on the blank line before its "xref") and rebuilds the
// cross-reference from the objects themselves where the file's own cannot
// be used. Only a rebuild is a repair an update cannot rest on: its /Prev
// would lead readers to the sections qpdf gave up on. Told apart by the
// file's own sections, read without recovery: they must give the table
// qpdf used, and every object they place must begin where they place it.
bool CrossReferenceRebuilt(TOpenPdf &open)
{
    if (!open.OwnTable)
        return true;
    const auto &own = *open.OwnTable;
    const std::map<QPDFObjGen, QPDFXRefEntry> used = open.Pdf.getXRefTable();
    const auto same = [](const auto &a, const auto &b) {
        const QPDFXRefEntry &x = a.second, &y = b.second;
        if (a.first != b.first || x.getType() != y.getType())
            return false;
        if (x.getType() == 1)
            return x.getOffset() == y.getOffset();
        return x.getType() != 2
            || (x.getObjStreamNumber() == y.getObjStreamNumber() && x.getObjStreamIndex() == y.getObjStreamIndex());
    };
    if (!std::equal(used.begin(), used.end(), own.begin(), own.end(), same))
        return true;
    // In the order of the file, so that the blocks read serve the next.
    std::vector<std::pair<qint64, QPDFObjGen>> placed;
    for (const auto &[id, entry] : own) {
        if (entry.getType() == 1)
            placed.emplace_back(entry.getOffset(), id);
    }
    std::sort(placed.begin(), placed.end());
    TBlockInputSource source(open.File, std::string("objects"));
    for (const auto &[offset, id] : placed) {
        if (!objectStartsAt(source, open.Header + offset, id))
            return true;
    }
    return false;
}
