#pragma once

#include "stamp/exportoptions.h"
#include "stamp/scene.h"
#include "versiondata.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <functional>
#include <optional>

class QWidget;

// Asks where to save a file, starting at suggestedPath (whose extension picks
// the file type offered); an empty answer means the user cancelled.
using TAskSavePath = std::function<QString(QWidget *parent, const QString &title, const QString &suggestedPath)>;

// What 書き出し… starts from, and what it hands back.
struct TExportRequest
{
    TStampScene Scene;
    TExportChoice Choice;
    QDate Date; // names the file
    QString Folder; // where the save dialog starts
    TAskSavePath AskSavePath;
};

struct TExportOutcome
{
    std::optional<TExportChoice> Choice; // as the dialog was left, when valid
    std::optional<QString> SavedFolder; // of the last file saved, once one was
};

// The stamp at a real size as the files a drag or 実寸でコピー hands over.
struct TStampFileBytes
{
    QByteArray Png; // with the resolution that gives that size (pHYs)
    QByteArray Svg; // width and height in millimetres
};

// What to do with placed stamps not yet saved, when the document is left:
// save them first, let them go, or stay.
enum class TDiscardAnswer
{
    Save,
    Discard,
    Cancel
};

// What PDFに押印… starts from. The seams at the end are for the tests; each
// left empty is the real one.
struct TPdfStampRequest
{
    TStampScene Scene;
    TExportOptions Options; // the stamp's size
    QString Folder; // where the PDF was last opened from, may be empty
    std::function<void(const QString &folder)> RememberFolder;
    TAskSavePath AskSavePath; // the system's save dialog when empty
    // The last placement and ink, one line the dialog writes and reads back
    // (TPdfPlacementSetting's); empty or unreadable gives the defaults.
    QString Placement;
    std::function<void(const QString &placement)> RememberPlacement;
    // The stamp's size as the dialog last had it (Options.SizeMm), kept
    // when the placement is.
    std::function<void(double sizeMm)> RememberSize;
    // The named stamps (印影) offered besides the window's, in the order of
    // the window's 印影 menu, and one of them drawn as the window would draw
    // it once loaded, on the window's date: throws TAppError, in the words
    // of the command line's --stamp, for one that cannot be read.
    QStringList StampNames;
    std::function<TStampScene(const QString &name)> LoadStamp;
    // The stamp chosen last time, empty for the window's; a name no longer
    // among StampNames gives the window's.
    QString StampName;
    std::function<void(const QString &name)> RememberStamp;

    // The system's open dialog, starting in folder.
    std::function<QString(QWidget *parent, const QString &title, const QString &folder)> AskOpenPath;
    // Whether to save all the same where the signatures would break.
    std::function<bool(QWidget *parent, const QString &text)> Confirm;
    // What to do with placed stamps not yet saved (保存 / 破棄 / キャンセル).
    std::function<TDiscardAnswer(QWidget *parent, const QString &text)> ConfirmDiscard;
    // Signing, in a build that can: the NSS database whose certificates are
    // offered and whose trusted roots check the signatures of the files
    // opened, DefaultNssDatabase() when empty.
    QString SignDatabase;
    // Asks for a password or PIN in a masked box, text above it: what was
    // typed (UTF-8), which the dialog wipes once used, or nullopt on a
    // cancel.
    std::function<std::optional<QByteArray>(QWidget *parent, const QString &text)> AskSecret;
    // The system's open dialog for a PKCS#12 file, starting in folder.
    std::function<QString(QWidget *parent, const QString &title, const QString &folder)> AskSignerPath;
    // The scene drawn on a transparent background at that pixel size.
    std::function<QImage(const QSize &pixels)> RenderStamp;
    // The scene's vector page at the options' size, the one the file gets.
    std::function<QByteArray()> StampPdf;
};

// The real-size files and the PDF work: everything that needs Qt SVG, Qt
// PDF or qpdf. They sit in two modules of their own that the program loads
// the first time one of them is used, so a start that only opens the window
// never loads those libraries (together a fifth of the start-up's time and
// memory), and the command line never loads Qt PDF (with Qt Network and
// Kerberos behind it), which only the PDF dialog's page view needs. Each
// module comes from the same build; its interface name carries the version,
// and a module of another version is refused. (The names changed when the
// one module became two, and when the files of a drag joined: a module of
// before, of the same version, offers a table of calls these are not.)

// The command line and 書き出し…: qpdf and Qt SVG.
class IStampFiles
{
public:
    virtual ~IStampFiles() = default;

    // The command line (argv[0] first), whole: see commandline.h.
    virtual int RunCommandLine(const QStringList &arguments) = 0;
    // The dialog, modal over parent, which also gives it its font. It shows
    // its own errors.
    virtual TExportOutcome ExportDialog(const TExportRequest &request, QWidget *parent) = 0;
    // The PNG (at the options' dpi) and the SVG of the scene at the options'
    // size, as 書き出し… writes them.
    virtual TStampFileBytes RealSizeFiles(const TStampScene &scene, const TExportOptions &options) = 0;
};

// PDFに押印…: qpdf and Qt PDF.
class IPdfStampDialog
{
public:
    virtual ~IPdfStampDialog() = default;

    // Modal over parent, which also gives it its font. It shows its own
    // errors.
    virtual void PdfStampDialog(const TPdfStampRequest &request, QWidget *parent) = 0;
};

#define SORAMINE_STAMP_FILES_IID "org.soramine.CommandLineExportAndDrag/" SORAMINE_FILE_VERSION_TEXT
Q_DECLARE_INTERFACE(IStampFiles, SORAMINE_STAMP_FILES_IID)
#define SORAMINE_PDF_STAMP_DIALOG_IID "org.soramine.PdfStampDialog/" SORAMINE_FILE_VERSION_TEXT
Q_DECLARE_INTERFACE(IPdfStampDialog, SORAMINE_PDF_STAMP_DIALOG_IID)
