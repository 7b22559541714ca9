#pragma once

#include "files/pdfpagerenderer.h"
#include "files/stampfiles.h"
#include "pdf/placementeditor.h"
#include "pdf/stamppdf.h"
#include "pdf/stampsession.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QScrollArea;
class TPdfDialogSigning;
class TPdfPageView;

// The placement and ink the dialog offers and remembers. The settings file
// keeps them as one line, TPdfPlacementSetting's (state/soraminesettings.h).
struct TPdfStampMemory
{
    TCorner Corner = TCorner::TopLeft;
    double XMm = 20, YMm = 20;
    TInk Ink;
    QString ToText() const;
    // The defaults for a line it cannot read, a corner or blend word it
    // does not know included.
    static TPdfStampMemory FromText(const QString &text);
    friend bool operator==(const TPdfStampMemory &, const TPdfStampMemory &) = default;
};

// PDFに押印…: a PDF's pages shown fit to width, the stamp placed on them at
// its true size by mouse or keyboard, and the stamped copy saved.
//
// Keys on the page: Enter or Insert places a stamp in the middle of the
// page, Space selects the next stamp on the page, arrows move the selected
// one 0.5 mm (with Shift 5 mm), Delete removes it. PageUp and PageDown turn
// pages, Ctrl+Home and Ctrl+End go to the first and last page (on the page
// Home and End too) and Ctrl+Z undoes, wherever the focus is. The page
// number box beside 「N / total」 jumps to the page typed.
//
// Below the ink, 電子署名 (where the build can sign): whether the copy saved
// is signed, by a certificate of the NSS database or a PKCS#12 file, its
// password or PIN asked for when it saves and never kept. The notes under
// the page tell a signed file's signatures as --verify-pdf does.
//
// Above the placement, the stamp to place: the window's, or one of the
// named stamps (印影) the window keeps, remembered for the next time.
//
// Below the page: a corner and margins in mm, with a list of pages (as
// --page takes it) to put the stamp on at those margins, and the ink
// (乗算 or 通常, opacity, angle) used for the preview and the file. Beside
// 保存…, the selected stamp's position in mm from that corner, as it is
// dragged, and moved when edited. Placed
// stamps not yet saved are not thrown away (閉じる, Escape, another file)
// without asking, and the question offers to save them first. Every button
// has an access key.
class TPdfStampDialog final : public QDialog
{
    Q_OBJECT

public:
    // The request's seams left empty are filled with the real ones; so is
    // what draws the pages (Qt PDF, or blank pages in a build without it).
    explicit TPdfStampDialog(TPdfStampRequest request, QWidget *parent = nullptr, TPdfPageRenderers renderers = {});
    ~TPdfStampDialog() override;
    Q_DISABLE_COPY_MOVE(TPdfStampDialog)

    // Opens the document (throws TAppError); the 開く… button calls it with
    // the chosen path.
    void OpenPdf(const QString &path);

    QString PdfPath() const { return m_path; }
    int CurrentPage() const { return m_page; } // 0-based
    int PageCount() const;
    const std::vector<TStampPlacement> &Placements() const { return m_editor.Placements(); }
    int SelectedIndex() const { return m_editor.Selected(); } // into Placements(), or -1

    // The placement and ink as the controls have them.
    TPdfStampMemory Memory() const;

    // Asks first when placed stamps are not saved.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OpenClick();
    void SaveClick();
    void AllPagesClick();
    void ApplyPagesClick();
    void ShowPage(int page);

    void placementsChanged();
    void selectNext();
    void fitToWidth();
    void updateControls();
    bool discardAllowed();
    void rememberPlacement();
    void inkChanged();
    void sizeChanged(double sizeMm);
    void stampPositionEdited(bool across, double mm);
    void stampChosen(int index);

    TPdfStampRequest m_request;
    std::unique_ptr<TPdfDialogSigning> m_signing; // 電子署名, where the build can sign
    // The window's stamp, given as the request's scene, which then holds
    // the stamp chosen.
    TStampScene m_windowScene;
    int m_stampIndex = 0; // of m_stamp, the last choice that could be drawn
    QString m_path;
    // The document as it is stamped: its pages' sizes, where a rule puts the
    // stamps, the save. The renderer only draws it.
    std::unique_ptr<TPdfStampSession> m_session;
    TPdfPageRenderers m_renderers;
    std::unique_ptr<IPdfPageRenderer> m_pageRenderer; // the open document, for the view
    TPdfInfo m_info;
    int m_page = 0;
    TPlacementEditor m_editor;

    QPushButton *m_open = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QSpinBox *m_pageBox = nullptr; // 1-based
    QLabel *m_pageLabel = nullptr;
    QPushButton *m_allPages = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_status = nullptr;
    QComboBox *m_stamp = nullptr; // the window's stamp, then the named ones
    QComboBox *m_corner = nullptr;
    QDoubleSpinBox *m_marginX = nullptr;
    QDoubleSpinBox *m_marginY = nullptr;
    QLineEdit *m_pages = nullptr;
    QPushButton *m_applyPages = nullptr;
    QComboBox *m_blend = nullptr;
    QSpinBox *m_opacity = nullptr;
    QDoubleSpinBox *m_angle = nullptr;
    QDoubleSpinBox *m_size = nullptr; // the stamp's, in mm
    // The selected stamp's position, in mm from the corner chosen above.
    QDoubleSpinBox *m_stampX = nullptr;
    QDoubleSpinBox *m_stampY = nullptr;
    QScrollArea *m_scroll = nullptr;
    TPdfPageView *m_view = nullptr;
};
