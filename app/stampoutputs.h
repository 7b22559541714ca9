#pragma once

#include "files/stampfiles.h"

#include <QDate>
#include <QImage>

#include <functional>
#include <memory>

class QMimeData;
class QWidget;
struct TSoramineSettings;
struct TStampScene;

// What the stamp menu's items make of the stamp the window shows, beyond the
// copy button's own copy: the transparent copy, PNG files, and the modules'
// 書き出し… and PDFに押印…. The folders and choices they keep are in the
// window's TSoramineSettings.
class TStampOutputs final
{
public:
    struct TEnvironment
    {
        QWidget *Window = nullptr; // parents the dialogs
        // The stamp as the window last drew it, and the picture it shows of
        // it; the window keeps both for as long as this lives.
        const TStampScene *Scene = nullptr;
        const QImage *Picture = nullptr;
        std::function<QDate()> Date; // the picker's date, which names the files
        int PixelsPerInch = 96;
        TAskSavePath AskSavePath;
        // Read and written with the window's files.
        TSoramineSettings *Settings = nullptr;
        // The real-size PNG and SVG; the files module's when empty.
        std::function<TStampFileBytes(const TStampScene &, const TExportOptions &)> RealSizeFiles;
        // Where the window keeps its named stamps (印影) this run: PDFに押印…
        // offers them.
        std::function<QString()> StampsFolder;
    };

    explicit TStampOutputs(TEnvironment environment);
    Q_DISABLE_COPY_MOVE(TStampOutputs)

    void CopyTransparentClick();
    void SavePngClick(bool transparent);
    void ExportClick();
    void StampPdfClick();

    // The stamp as last drawn, drawn again on a transparent background.
    QImage TransparentStampImage() const;
    // The resolution the copies state: the window's stamp at the size the
    // export choice has, so a paste arrives at that size.
    int CopyDotsPerMeter() const;
    // What a drag of the stamp out of the window offers: the stamp as last
    // drawn at the size and dpi 書き出し… has, as the PNG 実寸でコピー
    // makes (image/png) and as an SVG file written into the transfer folder
    // (text/uri-list, see transferfiles.h). Throws TAppError when the module
    // or the file cannot be had.
    std::unique_ptr<QMimeData> RealSizeMimeData() const;

private:
    TEnvironment m_env;
};
