#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class TPdfStampSession;

// What draws the pages of the PDF dialog: Qt PDF where the build has it, and
// otherwise blank paper of each page's shape, so the stamps are still placed
// on pages of the right size, turn and crop.
class IPdfPageRenderer
{
public:
    virtual ~IPdfPageRenderer() = default;

    // Reads the file the session opened, for drawing (throws TAppError);
    // keeps nothing of the session itself.
    virtual void Open(const TPdfStampSession &session) = 0;
    // The page (0-based) into an image of that many pixels, the page's own
    // shape as the session tells it; the caller gives the shape.
    virtual QImage Render(int page, const QSize &pixels) = 0;
    // One line the dialog shows when the pages are drawn without what is on
    // them; empty when they are drawn as they are.
    virtual QString Notice() const = 0;
};

// A new renderer for each document opened, so that the one shown stays
// whole until the next is read.
using TPdfPageRenderers = std::function<std::unique_ptr<IPdfPageRenderer>()>;

// Qt PDF's, or the blank one in a build without Qt PDF.
TPdfPageRenderers DefaultPdfPageRenderers();
// White pages with a thin frame, nothing of their content.
std::unique_ptr<IPdfPageRenderer> NewBlankPageRenderer();
#ifndef SORAMINE_NO_QTPDF
std::unique_ptr<IPdfPageRenderer> NewQtPdfPageRenderer();
#endif
