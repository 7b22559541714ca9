// The page tree, walked as readers walk it, and each page's geometry: its
// boxes, turn and unit, inherited from the tree where the page has none.

#include "stamppdf_p.h"

#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

// A page as readers tell it from a node of the tree: one that says it is a
// page is one, whatever /Kids it carries as well; one that does not say is a
// page unless it has kids.
bool isPage(QPDFObjectHandle node)
{
    return node.getKey("/Type").isNameAndEquals("/Page") || !node.getKey("/Kids").isArray();
}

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
    QPDFObjectHandle copy = QPDFPageObjectHelper(page).shallowCopyPage().getObjectHandle();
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
