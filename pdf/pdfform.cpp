// The stamp's form, brought in from its own one-page PDF, the form around
// it that carries its ink (blend and opacity), and the version of PDF the
// document then needs.

#include "stamppdf_p.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>

namespace {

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

} // namespace

// The stamp page as a form XObject of this document, the matrix that takes
// its box to 0,0 .. 1,1, and the version its file declares.
QPDFObjectHandle ImportStamp(QPDF &pdf, const QByteArray &stampPdf, TAffine &toUnit, PDFVersion &version)
{
    const auto unusable = [](const std::exception &) { return TAppError(StampPdfUnusableText()); };
    return QpdfGuarded([&] {
        QPDF stamp;
        stamp.setSuppressWarnings(true);
        // The copies read their stream data now: this document is gone by
        // the time the output is written.
        stamp.setImmediateCopyFrom(true);
        stamp.processMemoryFile("stamp", stampPdf.constData(), size_t(stampPdf.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(stamp).getAllPages();
        if (pages.empty())
            throw TAppError(StampPdfUnusableText());
        QPDFObjectHandle form = pages.front().getFormXObjectForPage(false);
        const QRectF box = RectOf(form.getDict().getKey("/BBox"));
        if (box.width() <= 0 || box.height() <= 0)
            throw TAppError(StampPdfUnusableText());
        toUnit = TAffine::Translation(-box.left(), -box.top()) * TAffine::Scaling(1 / box.width(), 1 / box.height());
        version = stamp.getVersionAsPDFVersion();
        return pdf.copyForeignObject(form);
    }, unusable);
}

bool InkIsPlain(const TInk &ink)
{
    return ink.Blend == TBlend::Normal && ink.Opacity >= 1;
}

// What the pages draw: the stamp's form itself when the ink changes nothing
// (normal and opaque), or else a form of ours around it whose resources hold
// the graphics state (blend and opacity) it is drawn with. The pages then
// change no more than for a plain stamp: one form under one name. The
// stamp's form becomes a transparency group, so that blend and opacity
// apply to it as a whole and its own strokes do not darken each other.
QPDFObjectHandle InkedForm(QPDF &pdf, const TInk &ink, QPDFObjectHandle form)
{
    if (InkIsPlain(ink))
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

// A document older than what the stamp draws with is said to be of that
// version in its catalog, which an update can change where the header
// cannot; the header of a rewrite says it too. A later one stays as it is.
void RaiseVersion(QPDF &pdf, const PDFVersion &needed, TChanged &changed)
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
