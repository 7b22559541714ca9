#include "stampexport.h"

#include "formats/pngfile.h"
#include "system/savefile.h"
#include "stamp/vectorstamp.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kPointsPerInch = 72;
// Device units per inch of the PDF's drawing; fine enough that no rounding
// of a coordinate shows at any size.
constexpr int kPdfResolution = 9600;
const QString kCreator = QStringLiteral("ソラミネ");

QString svgNumber(double value)
{
    return QString::number(value, 'f', 4);
}

// QSvgGenerator states its size in whole device pixels; the file gets the
// exact millimetres instead, so a drawing program places it at real size.
QByteArray withSizeInMillimetres(const QByteArray &svg, double sideMm)
{
    QString text = QString::fromUtf8(svg);
    static const QRegularExpression size(QStringLiteral("<svg([^>]*?)\\swidth=\"[^\"]*\"\\s+height=\"[^\"]*\""));
    const QString mm = svgNumber(sideMm) + QStringLiteral("mm");
    text.replace(size, QStringLiteral("<svg\\1 width=\"") + mm + QStringLiteral("\" height=\"") + mm + u'"');
    return text.toUtf8();
}

// Qt's PDF writer selects colours through named colour space resources
// ("/CSp cs 1 0 0 scn") that stand for the device spaces. A program that
// copies the page into a document of its own and renames the resources but
// not their uses (LibreOffice does) then draws the stamp black. This filter
// writes such colours in the device operators instead (rg, RG, g, G, k, K);
// everything else passes through as it was.
class TDeviceColourFilter final : public QPDFObjectHandle::TokenFilter
{
public:
    // names: resource name ("/CSp") -> device operator for fill colours
    // ("rg", "g" or "k"); the stroke operator is its capital.
    explicit TDeviceColourFilter(std::map<std::string, std::string> names) : m_names(std::move(names)) {}

    void handleToken(const QPDFTokenizer::Token &token) override
    {
        if (token.getType() != QPDFTokenizer::tt_word) {
            m_pending.push_back(token);
            return;
        }
        const std::string &op = token.getValue();
        if (op == "q") {
            m_saved.push_back(m_state);
        } else if (op == "Q" && !m_saved.empty()) {
            m_state = m_saved.back();
            m_saved.pop_back();
        }
        if (op == "cs" || op == "CS") {
            std::string &space = op == "cs" ? m_state.Fill : m_state.Stroke;
            const std::string name = lastOperand();
            const auto device = m_names.find(name);
            space = device == m_names.end() ? std::string() : device->second;
            if (!space.empty()) {
                // The selection goes with its operand; a blank keeps the
                // tokens on either side apart.
                m_pending.clear();
                write(" ");
                return;
            }
        } else if (op == "scn" || op == "sc" || op == "SCN" || op == "SC") {
            const bool fill = op == "scn" || op == "sc";
            const std::string &space = fill ? m_state.Fill : m_state.Stroke;
            if (!space.empty()) {
                flush();
                write(fill ? space : upper(space));
                return;
            }
        }
        if (isPathOperator(op))
            flushRounded();
        else
            flush();
        writeToken(token);
    }

    void handleEOF() override { flush(); }

private:
    struct TState
    {
        std::string Fill, Stroke; // device operator, or empty for another space
    };

    static std::string upper(std::string text)
    {
        for (char &c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    std::string lastOperand() const
    {
        for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
            if (it->getType() != QPDFTokenizer::tt_space && it->getType() != QPDFTokenizer::tt_comment)
                return it->getType() == QPDFTokenizer::tt_name ? it->getValue() : std::string();
        }
        return std::string();
    }

    void flush()
    {
        for (const QPDFTokenizer::Token &pending : m_pending)
            writeToken(pending);
        m_pending.clear();
    }

    static bool isPathOperator(const std::string &op)
    {
        return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re";
    }

    // Qt writes the glyphs' outlines with five decimals of a device unit
    // (1/9600 inch), some 30 % of the drawing's bytes for precision no
    // printer has: two decimals keep every point within 0.00003 mm. Only the
    // points of paths are rounded; matrices, widths and colours keep what Qt
    // wrote.
    void flushRounded()
    {
        for (const QPDFTokenizer::Token &pending : m_pending) {
            if (pending.getType() != QPDFTokenizer::tt_real) {
                writeToken(pending);
                continue;
            }
            // from_chars reads the C locale's numbers whatever the user's.
            const std::string &token = pending.getValue();
            double value = 0;
            const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
            if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) {
                writeToken(pending);
                continue;
            }
            std::string text = QString::number(value, 'f', 2).toStdString();
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
            if (text == "-0")
                text = "0";
            write(text);
        }
        m_pending.clear();
    }

    std::map<std::string, std::string> m_names;
    std::vector<QPDFTokenizer::Token> m_pending;
    TState m_state;
    std::vector<TState> m_saved;
};

// The page's colour space resources that name a device space.
std::map<std::string, std::string> deviceColourSpaces(QPDFPageObjectHelper &page)
{
    static const std::map<std::string, std::string> kOperators{
        {"/DeviceRGB", "rg"}, {"/DeviceGray", "g"}, {"/DeviceCMYK", "k"}};
    std::map<std::string, std::string> names;
    QPDFObjectHandle spaces = page.getAttribute("/Resources", false).getKey("/ColorSpace");
    if (!spaces.isDictionary())
        return names;
    for (const std::string &key : spaces.getKeys()) {
        QPDFObjectHandle space = spaces.getKey(key);
        if (space.isName()) {
            if (const auto found = kOperators.find(space.getName()); found != kOperators.end())
                names.emplace(key, found->second);
        }
    }
    return names;
}

// QPdfWriter rounds page sizes to whole points. The drawing is laid out from
// the page's top-left corner, so the exact square is the box of that side at
// the top of the rounded page.
QByteArray withExactBox(const QByteArray &pdf, double sidePoints)
{
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("stamp.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
    if (pages.size() != 1)
        throw std::runtime_error("unexpected page count");
    QPDFObjectHandle page = pages.front().getObjectHandle();
    const QPDFObjectHandle::Rectangle media = page.getKey("/MediaBox").getArrayAsRectangle();
    const QPDFObjectHandle::Rectangle box(media.llx, media.ury - sidePoints, media.llx + sidePoints, media.ury);
    const QPDFObjectHandle array = QPDFObjectHandle::newFromRectangle(box);
    page.replaceKey("/MediaBox", array);
    for (const char *key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"}) {
        if (page.hasKey(key))
            page.replaceKey(key, array);
    }
    QPDFPageObjectHelper helper(page);
    // Kept alive until the writer below has run the filter over the contents.
    const auto colours = std::make_shared<TDeviceColourFilter>(deviceColourSpaces(helper));
    helper.addContentTokenFilter(colours);
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setStaticID(false);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

} // namespace

QImage StampImage(const TStampScene &scene, const TExportOptions &options)
{
    return RenderSceneImage(scene, StampSidePixels(options.SizeMm, options.Dpi), options.Transparent);
}

QByteArray StampPng(const TStampScene &scene, const TExportOptions &options)
{
    if (!FitsPixelLimit(options))
        throw std::length_error("image too large");
    return EncodePng(StampImage(scene, options), options.Dpi);
}

QByteArray StampSvg(const TStampScene &scene, const TExportOptions &options)
{
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(TStampScene::Side, TStampScene::Side));
    generator.setViewBox(QRectF(0, 0, TStampScene::Side, TStampScene::Side));
    generator.setTitle(kCreator);
    QPainter painter(&generator);
    PaintSceneVector(painter, scene, true);
    painter.end();
    return withSizeInMillimetres(svg, StampSideMm(options.SizeMm));
}

QByteArray StampPdf(const TStampScene &scene, const TExportOptions &options)
{
    const double sideInches = StampSideMm(options.SizeMm) / kMmPerInch;
    const double sidePoints = sideInches * kPointsPerInch;
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setCreator(kCreator);
        writer.setTitle(kCreator);
        writer.setResolution(kPdfResolution);
        // Rounded up, so the whole square is drawn on the page before the box
        // is cut to it.
        const QSizeF points(std::ceil(sidePoints), std::ceil(sidePoints));
        writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        const double scale = sideInches * kPdfResolution / TStampScene::Side;
        painter.scale(scale, scale);
        PaintSceneVector(painter, scene, true);
        painter.end();
    }
    return withExactBox(pdf, sidePoints);
}

QByteArray StampFile(const TStampScene &scene, TExportFormat format, const TExportOptions &options)
{
    switch (format) {
    case TExportFormat::Png:
        return StampPng(scene, options);
    case TExportFormat::Svg:
        return StampSvg(scene, options);
    case TExportFormat::Pdf:
        return StampPdf(scene, options);
    }
    return QByteArray();
}

void ExportStampFile(const QString &path, const TStampScene &scene, TExportFormat format,
                     const TExportOptions &options)
{
    QByteArray bytes;
    QString reason;
    try {
        bytes = StampFile(scene, format, options);
    } catch (const std::exception &error) {
        // qpdf reports in exceptions; Qt's writers leave the bytes empty.
        reason = QString::fromLocal8Bit(error.what());
    }
    SaveFileOrThrow(path, bytes, reason);
}
