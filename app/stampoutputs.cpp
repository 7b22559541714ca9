#include "stampoutputs.h"

#include "app/filesloader.h"
#include "formats/pngfile.h"
#include "stamp/scene.h"
#include "stamp/vectorstamp.h"
#include "state/namedstamps.h"
#include "state/soraminesettings.h"
#include "state/stampstate.h"
#include "system/clipboard.h"
#include "system/transferfiles.h"
#include "widgets/errordisplay.h"
#include "widgets/filedialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

TStampOutputs::TStampOutputs(TEnvironment environment) : m_env(std::move(environment))
{}

QImage TStampOutputs::TransparentStampImage() const
{
    return RenderSceneImage(*m_env.Scene, TStampScene::Side, true);
}

void TStampOutputs::CopyTransparentClick()
{
    ClipboardAssignImageWithAlpha(TransparentStampImage(), CopyDotsPerMeter());
}

int TStampOutputs::CopyDotsPerMeter() const
{
    // The 256 pixels span the square of the size 書き出し… last had.
    return qRound(TStampScene::Side * 1000 / StampSideMm(m_env.Settings->Export.Options.SizeMm));
}

std::unique_ptr<QMimeData> TStampOutputs::RealSizeMimeData() const
{
    const TExportOptions &options = m_env.Settings->Export.Options;
    // The module is loaded here, on the first drag, as for 書き出し….
    const TStampFileBytes files = m_env.RealSizeFiles ? m_env.RealSizeFiles(*m_env.Scene, options)
                                                      : StampFiles().RealSizeFiles(*m_env.Scene, options);
    const QString svgPath = WriteTransferFile(StampFileName(m_env.Date(), TExportFormat::Svg), files.Svg);
    return NewStampFilesMimeData(files.Png, svgPath);
}

void TStampOutputs::SavePngClick(bool transparent)
{
    // Taken before the dialog opens: the stamp the user asked for.
    const QImage image = transparent ? TransparentStampImage() : m_env.Picture->copy();
    const QString name = StampFileName(m_env.Date(), TExportFormat::Png);
    const QString title = transparent ? QStringLiteral("透過PNGで保存") : QStringLiteral("PNGで保存");
    const QString path = m_env.AskSavePath ? m_env.AskSavePath(
                             m_env.Window, title, QDir(FileDialogStartFolder(m_env.Settings->PngFolder)).filePath(name))
                                           : QString();
    if (path.isEmpty())
        return;
    SavePngFile(path, image, m_env.PixelsPerInch);
    const QString saved = QFileInfo(path).absolutePath();
    if (FitsOnOneLine(saved))
        m_env.Settings->PngFolder = saved;
}

void TStampOutputs::ExportClick()
{
    TSoramineSettings &settings = *m_env.Settings;
    TExportRequest request;
    request.Scene = *m_env.Scene;
    request.Choice = settings.Export;
    request.Date = m_env.Date();
    request.Folder = FileDialogStartFolder(settings.ExportFolder);
    request.AskSavePath = m_env.AskSavePath;
    const TExportOutcome outcome = StampFiles().ExportDialog(request, m_env.Window);
    // What the user chose is kept, whichever way the dialog was left.
    if (outcome.Choice)
        settings.Export = *outcome.Choice;
    if (outcome.SavedFolder && FitsOnOneLine(*outcome.SavedFolder))
        settings.ExportFolder = *outcome.SavedFolder;
    settings.ExportUsed = true;
}

void TStampOutputs::StampPdfClick()
{
    TSoramineSettings *settings = m_env.Settings;
    // The stamp as drawn now, at the size this dialog last had, or else the
    // export dialog's.
    TPdfStampRequest request;
    request.Scene = *m_env.Scene;
    request.Options = settings->Export.Options;
    if (settings->PdfStampSizeMm > 0)
        request.Options.SizeMm = settings->PdfStampSizeMm;
    request.RememberSize = [settings](double sizeMm) { settings->PdfStampSizeMm = sizeMm; };
    request.Folder = FileDialogStartFolder(settings->PdfFolder);
    request.RememberFolder = [settings](const QString &folder) {
        if (FitsOnOneLine(folder))
            settings->PdfFolder = folder;
    };
    request.AskSavePath = m_env.AskSavePath;
    request.Placement = settings->PdfPlacement;
    request.RememberPlacement = [settings](const QString &placement) {
        if (FitsOnOneLine(placement))
            settings->PdfPlacement = placement;
    };
    // The named stamps as the 印影 menu lists them, each drawn as the window
    // draws it once loaded, on the day the window shows.
    if (m_env.StampsFolder) {
        const QString folder = m_env.StampsFolder();
        // A folder refused says why, as the 印影 menu does, and the window's
        // own stamp can still be placed.
        Guarded([&] { request.StampNames = ListNamedStamps(folder); });
        request.LoadStamp = [folder, date = m_env.Date(), pixelsPerInch = m_env.PixelsPerInch](const QString &name) {
            TStampSource source = CommandLineStampSource();
            source.PixelsPerInch = pixelsPerInch;
            return NamedStampScene(LoadNamedStamp(folder, name), source, date);
        };
    }
    request.StampName = settings->PdfStamp.value_or(QString());
    request.RememberStamp = [settings](const QString &name) { settings->PdfStamp = name; };
    PdfStampDialogModule().PdfStampDialog(request, m_env.Window);
}
