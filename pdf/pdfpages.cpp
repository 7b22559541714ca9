// The page tree, walked as readers walk it, and each page's geometry: its
// boxes, turn and unit, inherited from the tree where the page has none.

#include "stamppdf_p.h"

#include "pdf/blockinputsource.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <string_view>

namespace {

// A page as readers tell it from a node of the tree: one that says it is a
// page is one, whatever /Kids it carries as well; one that does not say is a
// page unless it has kids.
bool isPage(QPDFObjectHandle node)
{
    return node.getKey("/Type").isNameAndEquals("/Page") || !node.getKey("/Kids").isArray();
}

// A page told from its bytes alone, without qpdf reading it: qpdf keeps in
// memory every object it reads, and reading each page of a file of
// thousands to find a few costs more than the stamp. qpdf has no cheap way
// to look at an object without keeping it, hence this. Only a plain page
// passes: a dictionary placed where the file's own table says, under the
// number asked for, with no /Kids (no "Kids" in its bytes at all, and no
// '#' that could spell one), no string or comment (which could hide where
// it ends), brackets that pair and little nesting. What qpdf's reading
// would find of it is then the walk's answer for it: a page. Anything else
// is read by qpdf, as every page was before.
class TPagePeek final
{
public:
    TPagePeek(const TInputFile &file, const std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>> &table)
        : m_source(file, std::string("pages")), m_table(table)
    {}

    bool PlainPage(QPDFObjGen id)
    {
        const auto found = std::lower_bound(m_table.begin(), m_table.end(), id,
                                            [](const auto &entry, QPDFObjGen wanted) { return entry.first < wanted; });
        if (found == m_table.end() || found->first != id || found->second.getType() != 1)
            return false;
        char bytes[1024];
        m_source.seek(found->second.getOffset(), SEEK_SET);
        const std::string_view text(bytes, m_source.read(bytes, sizeof bytes));
        size_t i = 0;
        const auto space = [&] {
            const size_t from = i;
            while (i < text.size() && IsPdfSpace(text[i]))
                ++i;
            return i > from;
        };
        const auto number = [&](int want) {
            long long value = 0;
            const size_t from = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - from < 12)
                value = value * 10 + (text[i++] - '0');
            return i > from && value == want;
        };
        space();
        if (!(number(id.getObj()) && space() && number(id.getGen()) && space() && text.substr(i, 3) == "obj"))
            return false;
        const size_t end = text.find("endobj", i + 3);
        if (end == std::string_view::npos)
            return false;
        std::string_view body = text.substr(i + 3, end - i - 3);
        while (!body.empty() && IsPdfSpace(body.front()))
            body.remove_prefix(1);
        while (!body.empty() && IsPdfSpace(body.back()))
            body.remove_suffix(1);
        if (!body.starts_with("<<") || !body.ends_with(">>") || body.find("Kids") != std::string_view::npos)
            return false;
        int squares = 0, angles = 0, opened = 0;
        for (const char c : body) {
            switch (c) {
            case '#':
            case '(':
            case ')':
            case '{':
            case '}':
            case '%':
                return false;
            case '[':
                ++squares;
                ++opened;
                break;
            case ']':
                --squares;
                break;
            case '<':
                ++angles;
                ++opened;
                break;
            case '>':
                --angles;
                break;
            default:
                break;
            }
        }
        return squares == 0 && angles == 0 && opened <= 64;
    }

private:
    TBlockInputSource m_source;
    const std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>> &m_table;
};

} // namespace

// The pages in order, walked by us rather than by qpdf: its walk recurses
// once per level and overflows the stack on a tree thousands deep, and it
// mends what it finds odd, which an appended update would not carry.
void WalkPages(TOpenPdf &open, const QString &path)
{
    QPDFObjectHandle top = open.Pdf.getRoot().getKey("/Pages");
    if (!top.isDictionary() || !top.isIndirect())
        throw DamagedError(path, TDamage::NoPageList);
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
    // Pages are told from their bytes where the objects are where the file's
    // own table says (qpdf has said nothing of the file so far) and an
    // update may follow: a rewrite has qpdf read every object anyway.
    for (const QPDFExc &warning : open.Pdf.getWarnings())
        open.Warnings << QString::fromLocal8Bit(warning.what());
    std::optional<TPagePeek> peek;
    if (open.OwnTable && open.Warnings.isEmpty() && open.Header == 0 && !open.Pdf.isEncrypted())
        peek.emplace(open.File, *open.OwnTable);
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
        if (peek && kid.isIndirect() && peek->PlainPage(kid.getObjGen())) {
            ++open.Uses[kid.getObjGen()];
            open.Pages.push_back(kid);
            open.Places.push_back({node.Kids, index, node.Holder});
            continue;
        }
        // qpdf reads an object it cannot parse (one nested too deep, say)
        // as null; such a page would be dropped or written empty.
        if (!kid.isDictionary())
            throw TAppError(PageUnreadableText(path, int(open.Pages.size()) + 1));
        if (!isPage(kid)) {
            if (!kid.isIndirect())
                throw DamagedError(path, TDamage::TreeShape);
            if (!onPath.insert(kid.getObjGen()).second)
                throw DamagedError(path, TDamage::TreeLoops);
            if (path_.size() >= size_t(kMaxTreeDepth))
                throw DamagedError(path, TDamage::TreeTooDeep);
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
            open.RewriteReason = TRewriteReason::PageTreeShape;
        open.Pages.push_back(kid);
        open.Places.push_back({node.Kids, index, node.Holder});
    }
}

// The page at this place, its own object: one page object that the tree
// lists at several places is drawn at each, so a stamp on it would show on
// all of them. The place being stamped then gets a copy of the page (as
// qpdf's own walk would make), which its /Kids lists instead; the places
// left keep the object. The holder of that /Kids is changed.
QPDFObjectHandle OwnPage(TOpenPdf &open, size_t index, TChanged &changed)
{
    QPDFObjectHandle page = open.Pages[index];
    if (!page.isIndirect())
        return page;
    int &uses = open.Uses[page.getObjGen()];
    if (uses < 2)
        return page;
    --uses;
    QPDFObjectHandle copy = NewIndirect(open, page.shallowCopy());
    TPagePlace &place = open.Places[index];
    place.Kids.setArrayItem(place.Index, copy);
    changed[place.Holder.getObjGen()] = place.Holder;
    open.Copies.insert(copy.getObjGen());
    open.Pages[index] = copy;
    return copy;
}

// A key a page takes from its ancestors when it has none itself; holder is
// the object that holds it.
QPDFObjectHandle Inherited(QPDFObjectHandle page, const std::string &key, QPDFObjectHandle *holder)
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

QRectF RectOf(QPDFObjectHandle box)
{
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return PdfRect(r.llx, r.lly, r.urx, r.ury);
}

TPageGeometry GeometryOf(QPDFObjectHandle page)
{
    TPageGeometry geometry;
    QPDFObjectHandle media = Inherited(page, "/MediaBox");
    // A page without a usable medium, one of no area included, is shown
    // on US Letter by readers.
    const QRectF mediaBox = media.isRectangle() ? RectOf(media) : QRectF();
    geometry.MediaBox = mediaBox.width() > 0 && mediaBox.height() > 0 ? mediaBox : QRectF(0, 0, 612, 792);
    QPDFObjectHandle crop = Inherited(page, "/CropBox");
    if (crop.isRectangle())
        geometry.CropBox = RectOf(crop);
    QPDFObjectHandle rotate = Inherited(page, "/Rotate");
    if (rotate.isInteger())
        geometry.Rotate = rotate.getIntValueAsInt();
    QPDFObjectHandle unit = page.getKey("/UserUnit");
    if (unit.isNumber() && unit.getNumericValue() > 0)
        geometry.UserUnit = unit.getNumericValue();
    return geometry;
}
