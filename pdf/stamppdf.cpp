#include "stamppdf.h"
#include "stamppdf_p.h"

#include "pdf/blockinputsource.h"
#include "pdf/contentstate.h"
#include "pdf/incrementalupdate.h"
#include "pdf/placement.h"
#include "system/fileio.h"
#include "system/savefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <qpdf/PDFVersion.hh>
#include <qpdf/Pl_Concatenate.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Where the "%PDF-" header may start: readers accept leading junk up to here.
constexpr qsizetype kHeaderWindow = 1024;
// Far deeper than any page tree a program writes (a balanced tree of a
// million pages is some twenty levels deep), and shallow enough that qpdf's
// recursive walk of the tree, which a full rewrite runs, fits on any stack.
constexpr int kMaxTreeDepth = 1000;
// What one stream may inflate to while it is read: a page's content, or an
// object stream, which qpdf holds whole in memory to parse it. Real ones are
// far smaller; a few kilobytes of deflated zeros can claim gigabytes.
constexpr qint64 kMaxInflatedBytes = qint64(256) << 20;
// Form fields looked at for signatures, and their nesting: bounds for a
// field tree that loops or is absurdly large.
constexpr int kMaxFields = 100000;
// The objects the cross-reference sections of one file may list, all
// sections together. qpdf keeps an entry in memory for each, and some 300
// bytes more for each once a document is changed (half a gigabyte for a
// million); a stream section of a few kilobytes of deflated zeros can list
// tens of millions. A book of twenty thousand scanned pages lists some
// hundred thousand objects.
constexpr qint64 kMaxListedObjects = 500'000;
// Sections followed through /Prev and /XRefStm: a file updated this often
// is not one a person stamps, and a chain that loops ends here too.
constexpr int kMaxSections = 10000;
// Where readers look for the last "startxref": this near the end.
constexpr qint64 kTailWindow = 1024 + 30;

qint64 &inflateLimitOverride()
{
    static qint64 bytes = 0;
    return bytes;
}

qint64 inflateLimit()
{
    return inflateLimitOverride() > 0 ? inflateLimitOverride() : kMaxInflatedBytes;
}

bool isPdfSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

QString withReason(const QString &message, const QString &reason)
{
    // Concatenated, so that a "%1" in a path is taken literally.
    return reason.isEmpty() ? message : message + QStringLiteral(" (") + reason + u')';
}

QString qpdfText(const std::exception &error)
{
    // qpdf names the file ("<path>: ...") where it can; its detail alone
    // reads better after our own sentence, which names the file.
    if (const auto *exc = dynamic_cast<const QPDFExc *>(&error)) {
        if (!exc->getMessageDetail().empty())
            return QString::fromStdString(exc->getMessageDetail());
    }
    return QString::fromLocal8Bit(error.what());
}

TAppError damaged(const QString &path, const QString &reason)
{
    return TAppError(withReason(path + QStringLiteral(" は壊れているため読めません"), reason));
}

[[noreturn]] void throwUnreadable(const QString &path, const std::exception &error)
{
    if (const auto *exc = dynamic_cast<const QPDFExc *>(&error); exc && exc->getErrorCode() == qpdf_e_password)
        throw TAppError(path + QStringLiteral(" はパスワードで保護されているため開けません"));
    throw damaged(path, qpdfText(error));
}

QString tooBigText()
{
    return QStringLiteral("展開すると %1 MiB を超えるデータがあります").arg(inflateLimit() >> 20);
}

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
};

// The objects of the document the stamping changed in memory.
using TChanged = std::map<QPDFObjGen, QPDFObjectHandle>;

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
        throw TAppError(path + QStringLiteral(" は相互参照に %1 個を超えるオブジェクトがあるため読めません")
                                   .arg(kMaxListedObjects));
}

// The object streams the file has: qpdf inflates one whole as soon as it
// needs an object in it. Each is inflated here first, into nothing, to see
// that it stays within the bound.
void boundObjectStreams(QPDF &pdf, const QString &path)
{
    std::set<int> streams;
    for (const auto &[id, entry] : pdf.getXRefTable()) {
        if (entry.getType() == 2)
            streams.insert(entry.getObjStreamNumber());
    }
    for (int number : streams) {
        QPDFObjectHandle stream = pdf.getObjectByID(number, 0);
        if (!stream.isStream())
            continue; // qpdf says what is wrong when it needs the objects
        Pl_Discard discard;
        TLimitedPipeline limit(&discard, inflateLimit());
        bool attempted = false;
        stream.pipeStreamData(&limit, &attempted, 0, qpdf_dl_generalized, true);
        if (limit.exceeded())
            throw damaged(path, tooBigText());
    }
}

// A page as readers tell it from a node of the tree: one that says it is a
// page is one, whatever /Kids it carries as well; one that does not say is a
// page unless it has kids.
bool isPage(QPDFObjectHandle node)
{
    return node.getKey("/Type").isNameAndEquals("/Page") || !node.getKey("/Kids").isArray();
}

// The pages in order, walked by us rather than by qpdf: its walk recurses
// once per level and overflows the stack on a tree thousands deep, and it
// mends what it finds odd, which an appended update would not carry.
void walkPages(TOpenPdf &open, const QString &path)
{
    QPDFObjectHandle top = open.Pdf.getRoot().getKey("/Pages");
    if (!top.isDictionary() || !top.isIndirect())
        throw damaged(path, QStringLiteral("ページの一覧がありません"));
    struct Node
    {
        QPDFObjectHandle Kids;
        int Next = 0;
        QPDFObjGen Id;
        QPDFObjectHandle Holder; // of Kids
    };
    const auto nodeOf = [](QPDFObjectHandle node) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        return Node{kids, 0, node.getObjGen(), kids.isIndirect() ? kids : node};
    };
    std::vector<Node> path_{nodeOf(top)};
    std::set<QPDFObjGen> onPath{top.getObjGen()};
    while (!path_.empty()) {
        Node &node = path_.back();
        if (!node.Kids.isArray() || node.Next >= node.Kids.getArrayNItems()) {
            onPath.erase(node.Id);
            path_.pop_back();
            continue;
        }
        const int index = node.Next++;
        QPDFObjectHandle kid = node.Kids.getArrayItem(index);
        // qpdf reads an object it cannot parse (one nested too deep, say)
        // as null; such a page would be dropped or written empty.
        if (!kid.isDictionary())
            throw TAppError(path + QStringLiteral(" の ") + QString::number(open.Pages.size() + 1)
                            + QStringLiteral(" ページ目が読めません"));
        if (!isPage(kid)) {
            if (!kid.isIndirect())
                throw damaged(path, QStringLiteral("ページの木の形が不正です"));
            if (!onPath.insert(kid.getObjGen()).second)
                throw damaged(path, QStringLiteral("ページの木が循環しています"));
            if (path_.size() >= size_t(kMaxTreeDepth))
                throw damaged(path, QStringLiteral("ページの木が %1 段より深くなっています").arg(kMaxTreeDepth));
            path_.push_back(nodeOf(kid));
            continue;
        }
        // Kids on a page mean nothing to readers, but qpdf's own walk,
        // which a rewrite runs, would take the page for a node and lose it.
        // Dropped in memory: a page the stamp changes is written without them.
        if (kid.hasKey("/Kids"))
            kid.removeKey("/Kids");
        if (kid.isIndirect())
            ++open.Uses[kid.getObjGen()];
        else
            open.RewriteReason = QStringLiteral("ページの木の形が不正な");
        open.Pages.push_back(kid);
        open.Places.push_back({node.Kids, index, node.Holder});
    }
}

// The page at this place, its own object: one page object that the tree
// lists at several places is drawn at each, so a stamp on it would show on
// all of them. The place being stamped then gets a copy of the page (as
// qpdf's own walk would make), which its /Kids lists instead; the places
// left keep the object. The holder of that /Kids is changed.
QPDFObjectHandle ownPage(TOpenPdf &open, size_t index, TChanged &changed)
{
    QPDFObjectHandle page = open.Pages[index];
    if (!page.isIndirect())
        return page;
    int &uses = open.Uses[page.getObjGen()];
    if (uses < 2)
        return page;
    --uses;
    QPDFObjectHandle copy = QPDFPageObjectHelper(page).shallowCopyPage().getObjectHandle();
    TPagePlace &place = open.Places[index];
    place.Kids.setArrayItem(place.Index, copy);
    changed[place.Holder.getObjGen()] = place.Holder;
    open.Copies.insert(copy.getObjGen());
    open.Pages[index] = copy;
    return copy;
}

// The table the file's own sections give, read by qpdf without recovery;
// nullopt when that fails. Read before the document is (and the memory it
// takes given back), so that a file qpdf warns of can be told from one it
// rebuilt without two tables held at once.
std::optional<std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>>> ownTable(const TInputFile &file)
{
    QPDF strict;
    strict.setSuppressWarnings(true);
    strict.setAttemptRecovery(false);
    try {
        strict.processInputSource(std::make_shared<TBlockInputSource>(file, std::string("sections")));
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const std::map<QPDFObjGen, QPDFXRefEntry> table = strict.getXRefTable();
    return std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>>(table.begin(), table.end());
}

std::unique_ptr<TOpenPdf> openPdf(const QString &path)
{
    auto open = std::make_unique<TOpenPdf>();
    QString errorText;
    // Our checked open: only a regular file, never a FIFO or a device.
    if (!open->File.open(path, errorText))
        throw TAppError(withReason(path + QStringLiteral(" を開けません"), errorText));
    // The header first: nothing else of a file that is not a PDF is read.
    QByteArray head(std::min<qint64>(kHeaderWindow, open->File.size()), Qt::Uninitialized);
    const qint64 got = open->File.readAt(0, head.data(), head.size(), errorText);
    if (got < 0)
        throw TAppError(withReason(path + QStringLiteral(" を開けません"), errorText));
    head.truncate(got);
    const qsizetype header = head.indexOf("%PDF-");
    if (header < 0)
        throw TAppError(path + QStringLiteral(" は PDF ファイルではありません"));
    open->Header = header;
    QPDF &pdf = open->Pdf;
    pdf.setSuppressWarnings(true);
    try {
        boundCrossReference(*open, path);
        open->OwnTable = ownTable(open->File);
        pdf.processInputSource(std::make_shared<TBlockInputSource>(open->File, EncodeFileName(path).toStdString()));
        // Permissions are a request the writer of the file made; qpdf leaves
        // honouring them to us. Stamping changes the pages' contents.
        if (pdf.isEncrypted() && !pdf.allowModifyOther())
            throw TAppError(path + QStringLiteral(" は変更が許可されていないため押印できません"));
        boundObjectStreams(pdf, path);
        walkPages(*open, path);
        if (header != 0) {
            // Offsets in the file then count from its header, which an
            // update of ours would have to follow; not worth the risk.
            open->RewriteReason = QStringLiteral("PDF の前に別のデータがある");
        } else if (pdf.isEncrypted()) {
            // Our new objects would need the file's key.
            open->RewriteReason = QStringLiteral("暗号化されている");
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
            while (blank < got && isPdfSpace(ahead[blank]))
                ++blank;
            if (blank < got)
                open->Last->Offset += blank;
        } else if (open->RewriteReason.isEmpty()) {
            open->RewriteReason = QStringLiteral("末尾の相互参照が読めない");
        }
    } catch (const TAppError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        throwUnreadable(path, error);
    }
    return open;
}

// A key a page takes from its ancestors when it has none itself; holder is
// the object that holds it.
QPDFObjectHandle inherited(QPDFObjectHandle page, const std::string &key, QPDFObjectHandle *holder = nullptr)
{
    QPDFObjectHandle node = page;
    for (int level = 0; level <= kMaxTreeDepth && node.isDictionary(); ++level) {
        if (node.hasKey(key)) {
            if (holder)
                *holder = node;
            return node.getKey(key);
        }
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

// The signed signature fields: /FT /Sig (which a field may inherit) with a
// signature dictionary as their value. Walked without recursion: field trees
// come from the file and may be deep or loop.
std::vector<QPDFObjectHandle> signedFields(QPDF &pdf)
{
    std::vector<QPDFObjectHandle> found;
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary())
        return found;
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray())
        return found;
    std::vector<std::pair<QPDFObjectHandle, bool>> pending;
    for (QPDFObjectHandle field : fields.getArrayAsVector())
        pending.emplace_back(field, false);
    std::set<QPDFObjGen> seen;
    int visited = 0;
    while (!pending.empty() && ++visited <= kMaxFields) {
        auto [field, parentIsSig] = pending.back();
        pending.pop_back();
        if (!field.isDictionary() || (field.isIndirect() && !seen.insert(field.getObjGen()).second))
            continue;
        QPDFObjectHandle type = field.getKey("/FT");
        const bool isSig = type.isName() ? type.getName() == "/Sig" : parentIsSig;
        if (isSig && field.getKey("/V").isDictionary())
            found.push_back(field);
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (kids.isArray()) {
            for (QPDFObjectHandle kid : kids.getArrayAsVector())
                pending.emplace_back(kid, isSig);
        }
    }
    return found;
}

// What document permissions of this level (/P of a certification or of a
// lock) leave allowed of the pages.
QString allowedChanges(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("どんな変更も許していません");
    case 3:
        return QStringLiteral("フォームへの入力、注釈と署名のほかは許していません");
    default:
        return QStringLiteral("フォームへの入力と署名のほかは許していません");
    }
}

// /P of the first transform of this method among a signature's references.
std::optional<int> referenceLevel(QPDFObjectHandle signature, const std::string &method)
{
    QPDFObjectHandle references = signature.getKey("/Reference");
    if (!references.isArray())
        return std::nullopt;
    for (QPDFObjectHandle reference : references.getArrayAsVector()) {
        if (!reference.isDictionary() || !reference.getKey("/TransformMethod").isNameAndEquals(method))
            continue;
        QPDFObjectHandle params = reference.getKey("/TransformParams");
        QPDFObjectHandle p = params.isDictionary() ? params.getKey("/P") : QPDFObjectHandle::newNull();
        if (p.isInteger())
            return p.getIntValueAsInt();
    }
    return std::nullopt;
}

// A certification signature (/Perms /DocMDP) allows at most filling in
// forms, signing and annotating: a stamp in the pages' content is none of
// these, whatever its level.
QString certificationOf(QPDF &pdf)
{
    QPDFObjectHandle perms = pdf.getRoot().getKey("/Perms");
    QPDFObjectHandle signature = perms.isDictionary() ? perms.getKey("/DocMDP") : QPDFObjectHandle::newNull();
    if (!signature.isDictionary())
        return QString();
    // 2 is the level when none is given.
    const QString allowed = allowedChanges(referenceLevel(signature, "/DocMDP").value_or(2));
    QPDFObjectHandle name = signature.getKey("/Name");
    const QString by = name.isString() ? QStringLiteral("「") + QString::fromStdString(name.getUTF8Value())
            + QStringLiteral("」による") : QString();
    return by + QStringLiteral("作成者の証明 (DocMDP) 付きの文書で、証明はページの") + allowed;
}

// A signed field whose lock sets document permissions (/Lock /P, or the
// same in the FieldMDP transform the signature carries, which is the part
// its signer signed) forbids changes after signing at the levels of a
// certification, and the same holds: none of them allows a stamp in the
// pages' content. A lock without /P, of all fields or of the fields it
// names (/Action /All, /Include, /Exclude), keeps only the values of form
// fields from changing; a stamp changes none, so such a signature stays
// valid after an appended stamp, as one without a lock does.
QString lockOf(const std::vector<QPDFObjectHandle> &fields)
{
    for (QPDFObjectHandle field : fields) {
        QPDFObjectHandle lock = field.getKey("/Lock");
        std::optional<int> level;
        if (lock.isDictionary() && lock.getKey("/P").isInteger())
            level = lock.getKey("/P").getIntValueAsInt();
        else
            level = referenceLevel(field.getKey("/V"), "/FieldMDP");
        if (!level)
            continue;
        const std::string name = QPDFFormFieldObjectHelper(field).getFullyQualifiedName();
        const QString of = name.empty() ? QString()
                                        : QStringLiteral("「") + QString::fromStdString(name) + QStringLiteral("」の");
        return of + QStringLiteral("署名のロック (/Lock) 付きの文書で、ロックは署名後のページの") + allowedChanges(*level);
    }
    return QString();
}

// The "n g obj" that begins an object, after any white space.
bool objectStartsAt(TBlockInputSource &source, qint64 offset, QPDFObjGen id)
{
    char text[64];
    source.seek(offset, SEEK_SET);
    const size_t got = source.read(text, sizeof text);
    size_t i = 0;
    const auto skipSpace = [&] {
        const size_t from = i;
        while (i < got && isPdfSpace(text[i]))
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

// qpdf reads past small faults with a warning (a /Size that is too large,
// a startxref on the blank line before its "xref") and rebuilds the
// cross-reference from the objects themselves where the file's own cannot
// be used. Only a rebuild is a repair an update cannot rest on: its /Prev
// would lead readers to the sections qpdf gave up on. Told apart by the
// file's own sections, read without recovery: they must give the table
// qpdf used, and every object they place must begin where they place it.
bool crossReferenceRebuilt(TOpenPdf &open)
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

TPdfInfo infoOf(TOpenPdf &open)
{
    TPdfInfo info;
    info.PageCount = int(open.Pages.size());
    const std::vector<QPDFObjectHandle> fields = signedFields(open.Pdf);
    info.HasSignatures = !fields.empty();
    info.Certification = certificationOf(open.Pdf);
    if (info.Certification.isEmpty()) {
        info.Certification = lockOf(fields);
        info.Locked = !info.Certification.isEmpty();
    }
    for (const QPDFExc &warning : open.Pdf.getWarnings())
        info.Warnings << QString::fromLocal8Bit(warning.what());
    info.Rebuilt = !info.Warnings.isEmpty() && crossReferenceRebuilt(open);
    info.RewriteReason = open.RewriteReason;
    if (info.Repaired())
        info.RewriteReason = QStringLiteral("壊れていた箇所を修復して読み込んだ");
    return info;
}

QRectF rectOf(QPDFObjectHandle box)
{
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return PdfRect(r.llx, r.lly, r.urx, r.ury);
}

TPageGeometry geometryOf(QPDFObjectHandle page)
{
    TPageGeometry geometry;
    QPDFObjectHandle media = inherited(page, "/MediaBox");
    // A page without a usable medium, one of no area included, is shown
    // on US Letter by readers.
    const QRectF mediaBox = media.isRectangle() ? rectOf(media) : QRectF();
    geometry.MediaBox = mediaBox.width() > 0 && mediaBox.height() > 0 ? mediaBox : QRectF(0, 0, 612, 792);
    QPDFObjectHandle crop = inherited(page, "/CropBox");
    if (crop.isRectangle())
        geometry.CropBox = rectOf(crop);
    QPDFObjectHandle rotate = inherited(page, "/Rotate");
    if (rotate.isInteger())
        geometry.Rotate = rotate.getIntValueAsInt();
    QPDFObjectHandle unit = page.getKey("/UserUnit");
    if (unit.isNumber() && unit.getNumericValue() > 0)
        geometry.UserUnit = unit.getNumericValue();
    return geometry;
}

std::vector<QPDFObjectHandle> contentStreamsOf(QPDFObjectHandle page)
{
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream())
        return {contents};
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray()) {
        for (QPDFObjectHandle item : contents.getArrayAsVector()) {
            if (item.isStream())
                streams.push_back(item);
        }
    }
    return streams;
}

// Whether every content stream of the page inflates, within the bound.
bool contentReadable(QPDFObjectHandle page)
{
    for (QPDFObjectHandle stream : contentStreamsOf(page)) {
        Pl_Discard discard;
        TLimitedPipeline limit(&discard, inflateLimit());
        bool attempted = false;
        try {
            if (!stream.pipeStreamData(&limit, &attempted, 0, qpdf_dl_specialized, true)
                || !(attempted || !stream.getDict().hasKey("/Filter")))
                return false;
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            return false;
        }
    }
    return true;
}

// qpdf writes a document anew as it read it, and may not read back what it
// wrote: an encryption key whose length the file gives oddly is read as
// one length and written as another, and then the file no longer opens, or
// its pages' content no longer decrypts. So a rewrite is read back before
// it is saved: it must open, with the pages the document has, and each page
// whose content could be read must still have it readable.
void checkRewrite(QPDF &pdf, const TInputFile &written, const QString &path)
{
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    std::vector<bool> readable;
    for (const QPDFPageObjectHelper &page : pages)
        readable.push_back(contentReadable(page.getObjectHandle()));
    QPDF back;
    back.setSuppressWarnings(true);
    std::vector<QPDFPageObjectHelper> backPages;
    try {
        back.processInputSource(std::make_shared<TBlockInputSource>(written, std::string("rewritten")));
        backPages = QPDFPageDocumentHelper(back).getAllPages();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        throw TAppError(withReason(path + QStringLiteral(" は書き直すと開けなくなるため押印できません"), qpdfText(error)));
    }
    if (backPages.size() != pages.size())
        throw TAppError(path + QStringLiteral(" は書き直すとページ数が変わるため押印できません"));
    for (size_t i = 0; i < pages.size(); ++i) {
        if (readable[i] && !contentReadable(backPages[i].getObjectHandle()))
            throw TAppError(path + QStringLiteral(" は書き直すと ") + QString::number(i + 1)
                            + QStringLiteral(" ページ目の内容が読めなくなるため押印できません"));
    }
}

// Reads the page's content as it inflates, within the bound on what it
// may inflate to.
void countStates(QPDFObjectHandle page, TContentState &counter, const QString &path, int pageNumber)
{
    const QString where = path + QStringLiteral(" の ") + QString::number(pageNumber) + QStringLiteral(" ページ目");
    TLimitedPipeline limit(&counter, inflateLimit());
    // Streams of one page are one content; Pl_Concatenate keeps each
    // stream's end from ending the reading.
    Pl_Concatenate all("contents", &limit);
    for (QPDFObjectHandle stream : contentStreamsOf(page)) {
        bool attempted = false;
        const bool ok = stream.pipeStreamData(&all, &attempted, 0, qpdf_dl_specialized, true);
        if (limit.exceeded())
            throw TAppError(withReason(where + QStringLiteral("の内容が大きすぎるため押印できません"), tooBigText()));
        const bool filtered = attempted || !stream.getDict().hasKey("/Filter");
        if (!ok || !filtered)
            throw TAppError(where + QStringLiteral("の内容が読めないため押印できません"));
        all.write(reinterpret_cast<const unsigned char *>("\n"), 1);
    }
    all.manualFinish();
}

// The stamp page as a form XObject of this document, the matrix that takes
// its box to 0,0 .. 1,1, and the version its file declares.
QPDFObjectHandle importStamp(QPDF &pdf, const QByteArray &stampPdf, QTransform &toUnit, PDFVersion &version)
{
    try {
        QPDF stamp;
        stamp.setSuppressWarnings(true);
        // The copies read their stream data now: this document is gone by
        // the time the output is written.
        stamp.setImmediateCopyFrom(true);
        stamp.processMemoryFile("stamp", stampPdf.constData(), size_t(stampPdf.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(stamp).getAllPages();
        if (pages.empty())
            throw TAppError(QString());
        QPDFObjectHandle form = pages.front().getFormXObjectForPage(false);
        const QRectF box = rectOf(form.getDict().getKey("/BBox"));
        if (box.width() <= 0 || box.height() <= 0)
            throw TAppError(QString());
        toUnit = QTransform::fromTranslate(-box.left(), -box.top()) * QTransform::fromScale(1 / box.width(), 1 / box.height());
        version = stamp.getVersionAsPDFVersion();
        return pdf.copyForeignObject(form);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        throw TAppError(QStringLiteral("押印の PDF を作れません"));
    }
}

// The name under which the page's resources hold the stamp: one already
// there (resources shared between pages) or a new one.
std::string stampResourceName(QPDFObjectHandle page, QPDFObjectHandle form, TChanged &changed)
{
    // The dictionary itself, also when pages share it or inherit it: the
    // one stamp under one name serves them all, and no page's resources
    // are copied. What changes is the object that holds it.
    QPDFObjectHandle holder = page;
    QPDFObjectHandle resources = inherited(page, "/Resources", &holder);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", resources);
        holder = page;
        changed[page.getObjGen()] = page;
    }
    if (resources.isIndirect())
        holder = resources;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
        xobjects = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
    }
    if (xobjects.isIndirect())
        holder = xobjects;
    for (auto [name, object] : xobjects.getDictAsMap()) {
        if (object.isIndirect() && object.getObjGen() == form.getObjGen())
            return name;
    }
    int suffix = 0;
    const std::string name = resources.getUniqueResourceName("/SoramineStamp", suffix);
    xobjects.replaceKey(name, form);
    changed[holder.getObjGen()] = holder;
    return name;
}

// Normal and opaque ink changes nothing of how the stamp is drawn.
bool inkIsPlain(const TInk &ink)
{
    return ink.Blend == TBlend::Normal && ink.Opacity >= 1;
}

// What the pages draw: the stamp's form itself when the ink changes nothing
// (normal and opaque), or else a form of ours around it whose resources hold
// the graphics state (blend and opacity) it is drawn with. The pages then
// change no more than for a plain stamp: one form under one name. The
// stamp's form becomes a transparency group, so that blend and opacity
// apply to it as a whole and its own strokes do not darken each other.
QPDFObjectHandle inkedForm(QPDF &pdf, const TInk &ink, QPDFObjectHandle form)
{
    if (inkIsPlain(ink))
        return form;
    const double opacity = std::clamp(ink.Opacity, 0.0, 1.0);
    QPDFObjectHandle group = QPDFObjectHandle::newDictionary();
    group.replaceKey("/Type", QPDFObjectHandle::newName("/Group"));
    group.replaceKey("/S", QPDFObjectHandle::newName("/Transparency"));
    form.getDict().replaceKey("/Group", group);

    QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
    state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    state.replaceKey("/BM", QPDFObjectHandle::newName(ink.Blend == TBlend::Multiply ? "/Multiply" : "/Normal"));
    state.replaceKey("/ca", QPDFObjectHandle::newReal(opacity, 3, true));
    state.replaceKey("/CA", QPDFObjectHandle::newReal(opacity, 3, true));
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    states.replaceKey("/Ink", pdf.makeIndirectObject(state));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Stamp", form);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/ExtGState", states);
    resources.replaceKey("/XObject", xobjects);

    // Without a group of its own the wrapper paints straight onto the page,
    // so its graphics state meets the page as if the page had set it.
    QPDFObjectHandle inked = pdf.newStream("/Ink gs /Stamp Do\n");
    QPDFObjectHandle dict = inked.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", form.getDict().getKey("/BBox"));
    dict.replaceKey("/Resources", resources);
    return inked;
}

[[noreturn]] void throwOffPage(const TStampPdfJob &job, int page, QSizeF shown, const TStampPlacement &placement)
{
    throw TAppError(job.InPath + QStringLiteral(" の ") + QString::number(page)
                    + QStringLiteral(" ページ目 (%1 × %2 mm) の外です: %3,%4 mm")
                          .arg(MmFromPoints(shown.width()), 0, 'f', 1)
                          .arg(MmFromPoints(shown.height()), 0, 'f', 1)
                          .arg(placement.XMm)
                          .arg(placement.YMm));
}

void stampPages(TOpenPdf &open, const TStampPdfJob &job, QPDFObjectHandle form, const QTransform &toUnit,
                TChanged &changed)
{
    QPDF &pdf = open.Pdf;
    std::map<int, std::vector<const TStampPlacement *>> byPage;
    for (const TStampPlacement &placement : job.Placements)
        byPage[placement.Page - 1].push_back(&placement);
    const double sideMm = StampSideMm(job.SizeMm);
    const double sidePt = PointsFromMm(sideMm);
    const double radiusPt = PointsFromMm(job.SizeMm) / 2;
    const QPDFObjectHandle drawn = inkedForm(pdf, job.Ink, form);
    const QTransform tilt = TiltMatrix(job.Ink.AngleDeg, sidePt);
    // One stream for each distinct text: the same state and the stamp at
    // the same place on pages alike cost no new object per page.
    std::map<std::string, QPDFObjectHandle> streams;
    const auto streamOf = [&](const std::string &text) {
        auto [found, added] = streams.try_emplace(text);
        if (added)
            found->second = pdf.newStream(text);
        return found->second;
    };
    for (const auto &[index, placements] : byPage) {
        QPDFObjectHandle page = ownPage(open, size_t(index), changed);
        const TPageGeometry geometry = geometryOf(page);
        // Only the ring shows of the stamp's square: a stamp whose ring is
        // wholly off the page as shown would vanish without a word.
        const QSizeF shown = ShownPageSizePt(geometry);
        const QSizeF shownMm(MmFromPoints(shown.width()), MmFromPoints(shown.height()));
        // Each placement's square by its top-left corner, from whichever
        // corner it was measured.
        std::vector<QPointF> topLeftsPt;
        for (const TStampPlacement *placement : placements) {
            const QPointF topLeft = TopLeftFromCorner(placement->From, placement->XMm, placement->YMm, shownMm, sideMm);
            topLeftsPt.emplace_back(PointsFromMm(topLeft.x()), PointsFromMm(topLeft.y()));
            const double cx = topLeftsPt.back().x() + sidePt / 2;
            const double cy = topLeftsPt.back().y() + sidePt / 2;
            const double dx = std::clamp(cx, 0.0, shown.width()) - cx;
            const double dy = std::clamp(cy, 0.0, shown.height()) - cy;
            if (std::hypot(dx, dy) >= radiusPt)
                throwOffPage(job, index + 1, shown, *placement);
        }
        TContentState counter;
        countStates(page, counter, job.InPath, index + 1);
        const std::string name = stampResourceName(page, drawn, changed);
        std::string text = counter.after();
        for (const QPointF &topLeft : topLeftsPt) {
            const QTransform m = toUnit * QTransform::fromScale(sidePt, sidePt) * tilt
                * StampMatrix(geometry, topLeft.x(), topLeft.y(), sidePt);
            text += "q " + QPDFMatrix(m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()).unparse() + " cm "
                + name + " Do Q\n";
        }
        // The page's content runs between the two, so whatever state it
        // leaves (a matrix, a colour, a clip, an extra Q) never reaches the
        // stamp. Its own streams stay as they are.
        QPDFObjectHandle contents = QPDFObjectHandle::newArray();
        contents.appendItem(streamOf(counter.before()));
        QPDFObjectHandle old = page.getKey("/Contents");
        if (old.isArray()) {
            for (QPDFObjectHandle item : old.getArrayAsVector())
                contents.appendItem(item);
        } else if (old.isStream()) {
            contents.appendItem(old);
        }
        contents.appendItem(streamOf(text));
        page.replaceKey("/Contents", contents);
        changed[page.getObjGen()] = page;
    }
}

// "1.4" as a version; 0.0 when it is none.
PDFVersion versionOf(const std::string &text)
{
    const QStringList parts = QString::fromStdString(text).split(u'.');
    bool majorOk = false, minorOk = false;
    const int major = parts.value(0).toInt(&majorOk);
    const int minor = parts.value(1).toInt(&minorOk);
    return parts.size() == 2 && majorOk && minorOk ? PDFVersion(major, minor) : PDFVersion(0, 0);
}

// The version the document declares: its header's, or its catalog's where
// that is later.
PDFVersion documentVersion(QPDF &pdf)
{
    PDFVersion version = versionOf(pdf.getPDFVersion());
    QPDFObjectHandle declared = pdf.getRoot().getKey("/Version");
    if (declared.isName())
        version.updateIfGreater(versionOf(declared.getName().substr(1)));
    return version;
}

// A document older than what the stamp draws with is said to be of that
// version in its catalog, which an update can change where the header
// cannot; the header of a rewrite says it too. A later one stays as it is.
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

void raiseVersion(QPDF &pdf, const PDFVersion &needed, TChanged &changed)
{
    if (!(documentVersion(pdf) < needed))
        return;
    std::string text;
    int extension = 0;
    needed.getVersion(text, extension);
    QPDFObjectHandle root = pdf.getRoot();
    root.replaceKey("/Version", QPDFObjectHandle::newName("/" + text));
    // A catalog written in the trailer itself goes with the trailer.
    if (root.isIndirect())
        changed[root.getObjGen()] = root;
}

void checkPages(const TStampPdfJob &job, int pageCount)
{
    for (const TStampPlacement &placement : job.Placements) {
        if (placement.Page < 1 || placement.Page > pageCount)
            throw TAppError(NoSuchPageText(job.InPath, placement.Page, pageCount));
    }
}

} // namespace

void SetPdfInflateLimitForTesting(qint64 bytes)
{
    inflateLimitOverride() = bytes;
}

QString NoSuchPageText(const QString &path, int page, int pageCount)
{
    return path + QStringLiteral(" に ") + QString::number(page) + QStringLiteral(" ページ目はありません (全 ")
        + QString::number(pageCount) + QStringLiteral(" ページ)");
}

QString PdfSignaturesText(const QString &path, const TPdfInfo &info)
{
    if (!info.Certification.isEmpty())
        return path + QStringLiteral(" は") + info.Certification + QStringLiteral("。押印すると")
            + (info.Locked ? QStringLiteral("署名") : QStringLiteral("証明")) + QStringLiteral("は無効になります");
    return path + QStringLiteral(" には電子署名があります。") + info.RewriteReason
        + QStringLiteral("ため追記では押印できず、全体を書き直すと署名は無効になります");
}

QString PdfRewriteText(const QString &path, const TPdfInfo &info)
{
    return path + QStringLiteral(" は") + info.RewriteReason
        + QStringLiteral("ため、元のファイルに追記せず全体を書き直しました");
}

TPdfInfo InspectPdf(const QString &path, QByteArray *bytes)
{
    std::unique_ptr<TOpenPdf> open = openPdf(path);
    TPdfInfo info;
    try {
        info = infoOf(*open);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        throwUnreadable(path, error);
    }
    if (bytes) {
        QString errorText;
        if (!ReadWholeFile(path, *bytes, errorText))
            throw TAppError(withReason(path + QStringLiteral(" を開けません"), errorText));
    }
    return info;
}

TPdfInfo StampPdfDocument(const TStampPdfJob &job)
{
    if (job.OutPath.isEmpty())
        throw TAppError(QStringLiteral("保存先のファイル名がありません"));
    if (IsSameFile(job.InPath, job.OutPath))
        throw TAppError(job.OutPath + QStringLiteral(" は元の PDF と同じファイルです。別のファイルに保存してください"));
    std::unique_ptr<TOpenPdf> open = openPdf(job.InPath);
    QPDF &pdf = open->Pdf;
    TPdfInfo info;
    std::string update;
    PDFVersion minimumVersion;
    try {
        checkPages(job, int(open->Pages.size()));
        QTransform toUnit;
        // The stamp's form is drawn as its own file has it, and blending
        // and opacity came with 1.4.
        PDFVersion needed;
        QPDFObjectHandle form = importStamp(pdf, job.StampPdf, toUnit, needed);
        if (!inkIsPlain(job.Ink))
            needed.updateIfGreater(PDFVersion(1, 4));
        TChanged changed;
        stampPages(*open, job, form, toUnit, changed);
        raiseVersion(pdf, needed, changed);
        minimumVersion = needed;
        // Known only now: reading the pages may have needed a repair.
        info = infoOf(*open);
        if (info.Appended()) {
            TIncrementalUpdate appended(pdf, *open->Last);
            for (const auto &[id, object] : changed) {
                // A copy is new: the update writes it as the objects that
                // list it reach it.
                if (!open->Copies.contains(id))
                    appended.Changed(object);
            }
            if (std::optional<std::string> bytes = appended.Bytes(open->File.size()))
                update = std::move(*bytes);
            else
                info.RewriteReason = QStringLiteral("新しいオブジェクトに振る番号が上限の %1 を超える").arg(kMaxPdfObjectNumber);
        }
        if (info.SignaturesBreak() && !job.AllowSignatures)
            throw TPdfSignaturesError(PdfSignaturesText(job.InPath, info));
        if (!info.Appended() && QPDFPageDocumentHelper(pdf).getAllPages().size() != open->Pages.size()) {
            // qpdf's own walk (safe now that the depth is known) must find
            // what ours found, or the rewritten file would lose pages.
            throw damaged(job.InPath, QStringLiteral("ページ数が定まりません"));
        }
    } catch (const TAppError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        // Objects are read as they are reached: damage can show up here.
        throwUnreadable(job.InPath, error);
    }
    if (info.Appended()) {
        // The input's bytes, copied as they are, then the update.
        SaveFileOrThrow(job.OutPath, [&](TSaveSink &sink) {
            return sink.copy(open->File, open->File.size()) && sink.write(update.data(), qint64(update.size()));
        });
        return info;
    }
    // Written first to a temporary file of its own, to be read back from
    // there (see checkRewrite), then copied inside the system by the save.
    QTemporaryFile scratch(QDir::tempPath() + QStringLiteral("/soramine-XXXXXX.pdf"));
    const auto writeFailed = [&] {
        return TAppError(withReason(job.OutPath + QStringLiteral(" に書き込めません"),
                                    scratch.fileName() + QStringLiteral(": ") + scratch.errorString()));
    };
    if (!scratch.open())
        throw writeFailed();
    try {
        TFilePipeline output(scratch);
        keepNamesForTheWriter(pdf);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&output);
        // Streams are copied as they are: nothing is inflated.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setMinimumPDFVersion(minimumVersion);
        writer.write();
    } catch (const TFilePipeline::Failed &) {
        throw writeFailed();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        throwUnreadable(job.InPath, error);
    }
    if (!scratch.flush())
        throw writeFailed();
    TInputFile written;
    QString errorText;
    if (!written.open(scratch.fileName(), errorText))
        throw TAppError(withReason(job.OutPath + QStringLiteral(" に書き込めません"), errorText));
    checkRewrite(pdf, written, job.InPath);
    SaveFileOrThrow(job.OutPath, [&](TSaveSink &sink) { return sink.copy(written, written.size()); });
    return info;
}
