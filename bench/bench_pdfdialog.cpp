// PDFに押印… opening a file, as the program's stamp menu opens it: the dialog
// of its module, offscreen, with the window's three-item stamp (read
// from the window's two files, as the module's caller hands it over). When
// the page view has painted the document's first page, it prints the
// process's peak and current resident memory (VmHWM and VmRSS, in KiB) and
// ends. The program has no command line that opens the dialog, so
// bench_program runs this one in its place.
//
//   bench_pdfdialog FILE.pdf
// prints "pdfdialog HWM_KIB RSS_KIB PAGES"; exit code 1 when the file cannot
// be shown, 2 on a usage error.
#include "export/stampexport.h"
#include "files/pdfstampdialog.h"
#include "processrun.h"
#include "programfolder.h"
#include "stamp/vectorstamp.h"
#include "state/stampstate.h"
#include "system/apperror.h"
#include "widgets/errordisplay.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

#include <unistd.h>

namespace {

// Reports once the page view has painted with a document in it.
class TFirstPage final : public QObject
{
public:
    explicit TFirstPage(const TPdfStampDialog &dialog) : m_dialog(dialog) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_done || event->type() != QEvent::Paint || m_dialog.PdfPath().isEmpty())
            return false;
        auto *view = qobject_cast<QWidget *>(watched);
        if (!view || view->width() <= 1)
            return false;
        m_done = true;
        // Let the view paint the page first, then read the memory.
        static_cast<QObject *>(view)->event(event);
        const pid_t self = ::getpid();
        std::printf("pdfdialog %.0f %.0f %d\n", Bench::StatusKiB(self, "VmHWM"), Bench::StatusKiB(self, "VmRSS"),
                    m_dialog.PageCount());
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return true;
    }

private:
    const TPdfStampDialog &m_dialog;
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_pdfdialog FILE.pdf\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = QFileInfo(QFile::decodeName(argv[1])).absoluteFilePath();
    // The dialog shows its own errors: here they end the run.
    SetErrorSinkForTesting([](const QString &, const QString &text) {
        std::fprintf(stderr, "bench_pdfdialog: %s\n", qPrintable(text));
        QCoreApplication::exit(1);
    });

    QTemporaryDir state;
    Bench::Require(state.isValid() && Bench::WriteThreeItemState(state.path()), "the window's files");
    TStampSource source = CommandLineStampSource();
    source.SettingsFile = QDir(state.path()).filePath(QStringLiteral("soramine.INI"));
    source.EntryListFile = QDir(state.path()).filePath(QStringLiteral("soramine.lst"));
    const TStampScene scene = ReadStampScene(source, QDate::currentDate());

    // As the module's entry sets it up (files/pdfdialogplugin.cpp).
    TPdfStampRequest request;
    request.Scene = scene;
    request.Folder = QFileInfo(path).absolutePath();
    request.AskSavePath = [](QWidget *, const QString &, const QString &) { return QString(); };
    TPdfStampDialog dialog(std::move(request));
    QWidget *view = dialog.findChild<QWidget *>(QStringLiteral("PageView"));
    Bench::Require(view != nullptr, "the dialog's page view");
    TFirstPage report(dialog);
    view->installEventFilter(&report);
    dialog.show();
    // As 開く… does once the user has chosen the file, with the dialog shown.
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog, &path] {
            try {
                dialog.OpenPdf(path);
            } catch (const TAppError &error) {
                std::fprintf(stderr, "bench_pdfdialog: %s\n", qPrintable(error.message()));
                QCoreApplication::exit(1);
            }
        },
        Qt::QueuedConnection);
    return app.exec();
}
