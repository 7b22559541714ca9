// Signing in the stamp's own update: the signature field on the first
// stamp, its signature dictionary with a byte range and a /Contents held
// open at a fixed width, then, once the update's bytes are known, the range
// written in and the CMS over what it covers.

#include "stamppdf_p.h"

#include <QCryptographicHash>

#include <qpdf/QUtil.hh>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// A /ByteRange of fixed width: the real one is written over it, padded with
// spaces before its bracket. Ten digits hold any offset of a file under
// 10 GB.
const std::string kRangePlaceholder = "[0 9999999999 9999999999 9999999999]";
constexpr qint64 kMaxRangeValue = 9999999999;

// The signature dictionary's keys come out of the writer in the order of
// their names, so /ByteRange sits right before /Contents; the two together,
// with thousands of zeros, are nowhere else in an update.
std::string placeholderText(qsizetype contentsBytes)
{
    return "/ByteRange " + kRangePlaceholder + " /Contents <" + std::string(size_t(contentsBytes) * 2, '0') + '>';
}

// A field name no field at the top of the form has yet.
std::string freeFieldName(QPDFObjectHandle fields)
{
    std::set<std::string> taken;
    if (fields.isArray()) {
        for (QPDFObjectHandle field : fields.getArrayAsVector()) {
            if (field.isDictionary() && field.getKey("/T").isString())
                taken.insert(field.getKey("/T").getUTF8Value());
        }
    }
    for (int n = 1;; ++n) {
        const std::string name = "Signature" + std::to_string(n);
        if (!taken.contains(name))
            return name;
    }
}

QPDFObjectHandle rectArray(const QRectF &rect)
{
    return QPDFObjectHandle::newFromRectangle(
        QPDFObjectHandle::Rectangle(rect.left(), rect.top(), rect.right(), rect.bottom()));
}

// /M as PDF writes a date, by qpdf's own conversion.
std::string pdfDate(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QUtil::qpdf_time_to_pdf_time(
        QUtil::QPDFTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0));
}

// What the widget shows: nothing of its own. The page draws the stamp
// already, in its ink, and the widget lies on it so that the stamp is what a
// reader clicks to see the signature. Drawn a second time by the widget,
// the stamp would change as ink does laid twice: multiplied ink and
// translucent ink darken, and even opaque ink drawn with Darken (which keeps
// the darker of the two) darkens the smoothed edges of its strokes.
QPDFObjectHandle widgetAppearance(QPDF &pdf, const QRectF &rect)
{
    QPDFObjectHandle appearance = pdf.newStream(std::string());
    QPDFObjectHandle dict = appearance.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", rectArray(rect));
    dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    return appearance;
}

// The array under key of dict, made when there is none; the object that
// changes when an item is added to it is noted.
QPDFObjectHandle arrayToAddTo(QPDFObjectHandle dict, const std::string &key, QPDFObjectHandle holder, TChanged &changed)
{
    QPDFObjectHandle array = dict.getKey(key);
    if (!array.isArray()) {
        array = QPDFObjectHandle::newArray();
        dict.replaceKey(key, array);
    }
    QPDFObjectHandle changes = array.isIndirect() ? array : holder;
    if (changes.isIndirect())
        changed[changes.getObjGen()] = changes;
    return array;
}

} // namespace

void AddSignatureField(TOpenPdf &open, const TPdfSignRequest &request, const TPlacedStamp &placed, TChanged &changed)
{
    // qpdf's handles are changed through non-const ones.
    TPlacedStamp first = placed;
    if (first.Page.isNull())
        throw std::logic_error("a signature needs a stamp to sit on");
    QPDF &pdf = open.Pdf;
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle form = root.getKey("/AcroForm");
    QPDFObjectHandle formHolder = root;
    if (!form.isDictionary()) {
        form = QPDFObjectHandle::newDictionary();
        root.replaceKey("/AcroForm", form);
    } else if (form.isIndirect()) {
        formHolder = form;
    }
    if (formHolder.isIndirect())
        changed[formHolder.getObjGen()] = formHolder;

    QPDFObjectHandle signature = QPDFObjectHandle::newDictionary();
    signature.replaceKey("/Type", QPDFObjectHandle::newName("/Sig"));
    signature.replaceKey("/Filter", QPDFObjectHandle::newName("/Adobe.PPKLite"));
    signature.replaceKey("/SubFilter", QPDFObjectHandle::newName("/ETSI.CAdES.detached"));
    signature.replaceKey("/M", QPDFObjectHandle::newString(pdfDate(request.Time)));
    if (!request.Reason.isEmpty())
        signature.replaceKey("/Reason", QPDFObjectHandle::newUnicodeString(request.Reason.toStdString()));
    // Placeholders, found again in the update's bytes by placeholderText:
    // zero bytes come out of the writer as a hex string, two zeros each.
    QPDFObjectHandle range = QPDFObjectHandle::newArray();
    range.appendItem(QPDFObjectHandle::newInteger(0));
    for (int i = 0; i < 3; ++i)
        range.appendItem(QPDFObjectHandle::newInteger(kMaxRangeValue));
    signature.replaceKey("/ByteRange", range);
    signature.replaceKey("/Contents", QPDFObjectHandle::newString(std::string(size_t(request.ContentsBytes), '\0')));

    const QRectF rect = first.Matrix.MapRect(RectOf(first.Form.getDict().getKey("/BBox")));
    QPDFObjectHandle widget = QPDFObjectHandle::newDictionary();
    widget.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    widget.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
    widget.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
    widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(freeFieldName(form.getKey("/Fields"))));
    widget.replaceKey("/F", QPDFObjectHandle::newInteger(4)); // printed
    widget.replaceKey("/Rect", rectArray(rect));
    widget.replaceKey("/P", first.Page);
    // Made as the stamp's own objects are, so that no object of the file is
    // read for them.
    widget.replaceKey("/V", NewIndirect(open, signature));
    QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
    appearances.replaceKey("/N", LinkAdded(open, widgetAppearance(open.Added, rect)));
    widget.replaceKey("/AP", appearances);
    widget = NewIndirect(open, widget);

    // Fields the form has stay; the signature joins them. SignaturesExist
    // and AppendOnly: readers then keep to updates like this one.
    arrayToAddTo(form, "/Fields", formHolder, changed).appendItem(widget);
    QPDFObjectHandle flags = form.getKey("/SigFlags");
    form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger((flags.isInteger() ? flags.getIntValue() : 0) | 3));
    // The page's annotations as a new array of its own: an array it holds by
    // reference may be another page's too. The page is changed already.
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    if (QPDFObjectHandle old = first.Page.getKey("/Annots"); old.isArray()) {
        for (QPDFObjectHandle item : old.getArrayAsVector())
            annots.appendItem(item);
    }
    annots.appendItem(widget);
    first.Page.replaceKey("/Annots", annots);
}

void SignUpdate(const TOpenPdf &open, std::string &update, const TPdfSignRequest &request, const QString &path)
{
    const std::string placeholder = placeholderText(request.ContentsBytes);
    const size_t at = update.find(placeholder);
    if (at == std::string::npos || update.find(placeholder, at + 1) != std::string::npos)
        throw std::logic_error("the signature's placeholders are not in the update once");
    const size_t rangeAt = at + std::string("/ByteRange ").size();
    const size_t contentsAt = rangeAt + kRangePlaceholder.size() + std::string(" /Contents ").size(); // its '<'
    const size_t contentsEnd = contentsAt + size_t(request.ContentsBytes) * 2 + 2; // past its '>'

    const qint64 input = open.File.size();
    const qint64 total = input + qint64(update.size());
    const qint64 gapStart = input + qint64(contentsAt);
    const qint64 gapEnd = input + qint64(contentsEnd);
    if (total > kMaxRangeValue)
        throw TAppError(WriteFailedText(path, TooBigText()));
    std::string range = "[0 " + std::to_string(gapStart) + ' ' + std::to_string(gapEnd) + ' '
                        + std::to_string(total - gapEnd);
    range += std::string(kRangePlaceholder.size() - range.size() - 1, ' ') + ']';
    update.replace(rangeAt, range.size(), range);

    // Qt's SHA-256, over the input as it is on disk (read in blocks, never
    // whole) and the update around its /Contents.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 offset = 0; offset < input;) {
        QString errorText;
        const qint64 got = open.File.readAt(offset, block.data(), std::min<qint64>(block.size(), input - offset),
                                            errorText);
        if (got <= 0)
            throw TAppError(CannotOpenText(path, errorText));
        digest.addData(QByteArrayView(block.constData(), got));
        offset += got;
    }
    digest.addData(QByteArrayView(update.data(), qsizetype(contentsAt)));
    digest.addData(QByteArrayView(update.data() + contentsEnd, qsizetype(update.size() - contentsEnd)));

    const QByteArray cms = request.Sign(digest.result());
    if (cms.size() > request.ContentsBytes)
        throw TAppError(SignatureTooBigText(path, cms.size(), request.ContentsBytes));
    const QByteArray hex = cms.toHex();
    update.replace(contentsAt + 1, size_t(hex.size()), hex.constData(), size_t(hex.size()));
}
