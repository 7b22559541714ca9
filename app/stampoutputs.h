#pragma once

#include "files/stampfiles.h"

#include <QDate>
#include <QImage>

#include <functional>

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

private:
    TEnvironment m_env;
};
