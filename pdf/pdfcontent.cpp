// Page content: each stamped page's own streams read (within the bound on
// what they inflate to) for the state they leave, the stamp's form named in
// its resources, and its content wrapped so that the stamp is drawn in a
// clean state after it.

#include "stamppdf_p.h"

#include "pdf/contentstate.h"
#include "pdf/placement.h"

#include <qpdf/Pl_Concatenate.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFMatrix.hh>

// The page's content streams. Ours rather than qpdf's getPageContents,
// which records a warning for each item of the array that is no stream:
// readers skip those quietly, and a warning would be taken for damage.
std::vector<QPDFObjectHandle> ContentStreamsOf(QPDFObjectHandle page)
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

bool ContentReadable(QPDFObjectHandle page)
{
    for (QPDFObjectHandle stream : ContentStreamsOf(page)) {
        Pl_Discard discard;
        TLimitedPipeline limit(&discard, InflateLimit());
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

namespace {

// Reads the page's content as it inflates, within the bound on what it
// may inflate to.
void countStates(QPDFObjectHandle page, TContentState &counter, const QString &path, int pageNumber)
{
    TLimitedPipeline limit(&counter, InflateLimit());
    // Streams of one page are one content; Pl_Concatenate keeps each
    // stream's end from ending the reading.
    Pl_Concatenate all("contents", &limit);
    for (QPDFObjectHandle stream : ContentStreamsOf(page)) {
        bool attempted = false;
        const bool ok = stream.pipeStreamData(&all, &attempted, 0, qpdf_dl_specialized, true);
        if (limit.exceeded())
            throw TAppError(ContentTooBigText(path, pageNumber));
        const bool filtered = attempted || !stream.getDict().hasKey("/Filter");
        if (!ok || !filtered)
            throw TAppError(ContentUnreadableText(path, pageNumber));
        all.write(reinterpret_cast<const unsigned char *>("\n"), 1);
    }
    all.manualFinish();
}

// The name under which the page's resources hold the stamp: one already
// there (resources shared between pages) or a new one.
std::string stampResourceName(QPDFObjectHandle page, QPDFObjectHandle form, TChanged &changed)
{
    // The dictionary itself, also when pages share it or inherit it: the
    // one stamp under one name serves them all, and no page's resources
    // are copied. What changes is the object that holds it.
    QPDFObjectHandle holder = page;
    QPDFObjectHandle resources = Inherited(page, "/Resources", &holder);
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

} // namespace


void StampPages(TOpenPdf &open, const TStampPdfJob &job, QPDFObjectHandle form, const TAffine &toUnit,
                TChanged &changed, TPlacedStamp *first)
{
    std::map<int, std::vector<const TStampPlacement *>> byPage;
    for (const TStampPlacement &placement : job.Placements)
        byPage[placement.Page - 1].push_back(&placement);
    const double sideMm = StampSideMm(job.SizeMm);
    const double sidePt = PointsFromMm(sideMm);
    const QPDFObjectHandle drawn = LinkAdded(open, InkedForm(open.Added, job.Ink, form));
    const TAffine tilt = TiltMatrix(job.Ink.AngleDeg, sidePt);
    // One stream for each distinct text: the same state and the stamp at
    // the same place on pages alike cost no new object per page.
    std::map<std::string, QPDFObjectHandle> streams;
    const auto streamOf = [&](const std::string &text) {
        auto [found, added] = streams.try_emplace(text);
        if (added)
            found->second = LinkAdded(open, open.Added.newStream(text));
        return found->second;
    };
    for (const auto &[index, placements] : byPage) {
        QPDFObjectHandle page = OwnPage(open, size_t(index), changed);
        const TPageGeometry geometry = GeometryOf(page);
        const QSizeF shown = ShownPageSizePt(geometry);
        const QSizeF shownMm(MmFromPoints(shown.width()), MmFromPoints(shown.height()));
        // Each placement's square by its top-left corner, from whichever
        // corner it was measured.
        std::vector<QPointF> topLeftsPt;
        for (const TStampPlacement *placement : placements) {
            const QPointF topLeft = TopLeftFromCorner(placement->From, placement->XMm, placement->YMm, shownMm, sideMm);
            topLeftsPt.emplace_back(PointsFromMm(topLeft.x()), PointsFromMm(topLeft.y()));
            if (!StampShows(geometry, *placement, job.SizeMm))
                throw TAppError(OffPageText(job.InPath, geometry, *placement));
        }
        TContentState counter;
        countStates(page, counter, job.InPath, index + 1);
        const std::string name = stampResourceName(page, drawn, changed);
        std::string text = counter.after();
        for (size_t i = 0; i < topLeftsPt.size(); ++i) {
            const QPointF &topLeft = topLeftsPt[i];
            const TAffine m = toUnit * TAffine::Scaling(sidePt, sidePt) * tilt
                * StampMatrix(geometry, topLeft.x(), topLeft.y(), sidePt);
            if (first && placements[i] == &job.Placements.front())
                *first = TPlacedStamp{page, form, m};
            text += "q " + QPDFMatrix(m.M11(), m.M12(), m.M21(), m.M22(), m.Dx(), m.Dy()).unparse() + " cm "
                + name + " Do Q\n";
        }
        // The page's content runs between the two, so whatever state it
        // leaves (a matrix, a colour, a clip, an extra Q) never reaches the
        // stamp. Its own streams stay as they are. Not qpdf's
        // addPageContents: it asserts /Type /Page, which readers do not
        // need to take a node for a page, and drops what is no stream.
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
