/*
 * Asks for a file path with a modal dialog and returns the chosen path. Both dialog-building
 * functions install the Japanese labels first, pass the start folder through
 * FileDialogStartFolder, and leave showing the dialog and reading its answer to run. The labels
 * object is declared before the dialog, so it is destroyed after it and covers its whole life.
 */
#include "filedialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

namespace {

// Installed for the dialog's lifetime only: the window's own controls keep
// their texts.
class TJapaneseQtLabels final
{
public:
    TJapaneseQtLabels()
    {
        // When no translation file loads, nothing is installed and the dialog keeps the labels it
        // would have had.
        if (m_translator.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&m_translator);
    }
    Q_DISABLE_COPY_MOVE(TJapaneseQtLabels)

private:
    // QTranslator's destructor takes it out of the application, so no explicit removal is needed.
    QTranslator m_translator;
};

QString filterFor(const QString &suffix)
{
    if (suffix == u"svg")
        return QStringLiteral("SVG 画像 (*.svg)");
    if (suffix == u"pdf")
        return QStringLiteral("PDF 文書 (*.pdf)");
    return QStringLiteral("PNG 画像 (*.png)");
}

QString run(QFileDialog &dialog)
{
    // The translator reaches only widgets Qt builds itself; a native dialog would bring its own
    // labels.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString FileDialogStartFolder(const QString &remembered)
{
    const auto isFolder = [](const QString &path) {
        // QFileInfo would resolve a relative path against the working folder, hence the test for
        // an absolute one first.
        return !path.isEmpty() && QDir::isAbsolutePath(path) && QFileInfo(path).isDir();
    };
    if (isFolder(remembered))
        return QDir::cleanPath(remembered);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return isFolder(documents) ? documents : QDir::homePath();
}

QString AskSaveFilePath(QWidget *parent, const QString &title, const QString &suggestedPath)
{
    const TJapaneseQtLabels japanese;
    const QFileInfo suggested(suggestedPath);
    // "Plan.SVG" gives "svg"; "plan.txt" or a name without an extension falls back to "png". Lower
    // case matters because filterFor compares exactly.
    QString suffix = suggested.suffix().toLower();
    if (suffix != u"svg" && suffix != u"pdf")
        suffix = QStringLiteral("png");
    // A relative path would be taken from the working folder.
    const QString folder = FileDialogStartFolder(suggested.isAbsolute() ? suggested.absolutePath() : QString());
    QFileDialog dialog(parent, title, folder, filterFor(suffix));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // With "pdf" here, a typed "plan" comes back as "plan.pdf".
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(suggested.fileName());
    return run(dialog);
}

QString AskOpenPdfPath(QWidget *parent, const QString &title, const QString &folder)
{
    return AskOpenFilePath(parent, title, folder, filterFor(QStringLiteral("pdf")));
}

QString AskOpenFilePath(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    const TJapaneseQtLabels japanese;
    QFileDialog dialog(parent, title, FileDialogStartFolder(folder), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog);
}
