// The module of the command line and 書き出し… (see stampfiles.h).
#include "files/commandline.h"
#include "files/exportdialog.h"
#include "files/stampfiles.h"
#include "export/stampexport.h"
#include "widgets/errordisplay.h"

#include <QObject>
#include <QWidget>

namespace {

class TStampFilesPlugin final : public QObject, public IStampFiles
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SORAMINE_STAMP_FILES_IID)
    Q_INTERFACES(IStampFiles)

public:
    int RunCommandLine(const QStringList &arguments) override
    {
        try {
            // The leading :: picks the free function; without it this method would call itself
            // without end.
            return ::RunCommandLine(arguments);
        } catch (const std::exception &error) {
            // Out of memory, or a library's own failure: still a failure of the work.
            ReportOnStandardError(QStringLiteral("soramine: ") + QString::fromLocal8Bit(error.what()));
            // The same number as TExitCode::Failure; 2 is kept for usage errors.
            return 1;
        }
    }

    // Nothing thrown crosses back into the program: the dialog reports here.
    TExportOutcome ExportDialog(const TExportRequest &request, QWidget *parent) override
    {
        // Declared outside the guarded call, so a dialog that throws leaves a default outcome to
        // return.
        TExportOutcome outcome;
        Guarded([&] { outcome = exportDialog(request, parent); });
        return outcome;
    }

    TStampFileBytes RealSizeFiles(const TStampScene &scene, const TExportOptions &options) override
    {
        return {StampPng(scene, options), StampSvg(scene, options)};
    }

private:
    // The parent must not be null, because its font is read for the dialog.
    static TExportOutcome exportDialog(const TExportRequest &request, QWidget *parent)
    {
        TExportDialog dialog(request.Scene, request.Choice, request.Date, request.Folder, request.AskSavePath, parent);
        dialog.setFont(parent->font());
        dialog.exec();
        // Read after exec returns but while the dialog still exists. The choice is what the
        // controls show on closing, even if nothing was saved, and is empty if the size was then
        // invalid; the folder is present only after a save.
        return {dialog.Choice(), dialog.SavedFolder()};
    }
};

} // namespace

#include "filesplugin.moc"
