// The module of PDFに押印… (see stampfiles.h): the only one that needs Qt PDF.
#include "files/pdfstampdialog.h"
#include "files/stampfiles.h"
#include "widgets/errordisplay.h"

#include <QObject>
#include <QWidget>

namespace {

class TPdfStampDialogPlugin final : public QObject, public IPdfStampDialog
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SORAMINE_PDF_STAMP_DIALOG_IID)
    Q_INTERFACES(IPdfStampDialog)

public:
    // Nothing thrown crosses back into the program: the dialog reports here.
    void PdfStampDialog(const TPdfStampRequest &request, QWidget *parent) override
    {
        Guarded([&] {
            TPdfStampDialog dialog(request, parent);
            dialog.setFont(parent->font());
            dialog.exec();
        });
    }
};

} // namespace

#include "pdfdialogplugin.moc"
