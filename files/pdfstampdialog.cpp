#include "pdfstampdialog.h"

#include "pdfdialogsign.h"
#include "pdfpageview.h"
#include "pdfpasswordprompt.h"
#include "export/stampexport.h"
#include "stamp/scene.h" // StampSideMm
#include "stamp/vectorstamp.h"
#include "state/soraminesettings.h"
#include "system/fileio.h"
#include "widgets/filedialog.h"
#include "widgets/errordisplay.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// True for Yes alone. No is the default button, so pressing Enter at once declines.
bool systemConfirm(QWidget *parent, const QString &text)
{
    return QMessageBox::warning(parent, QStringLiteral("PDFに押印"), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No)
        == QMessageBox::Yes;
}

TDiscardAnswer systemConfirmDiscard(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("PDFに押印"), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("DiscardQuestion"));
    box.button(QMessageBox::Save)->setText(QStringLiteral("保存(&S)…"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("破棄(&D)"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // Enter loses nothing and starts nothing.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return TDiscardAnswer::Save;
    case QMessageBox::Discard:
        return TDiscardAnswer::Discard;
    default:
        return TDiscardAnswer::Cancel;
    }
}

// The corners in the order the combo box lists them, with their names on
// the command line (which the settings file uses too).
struct TCornerName
{
    TCorner Corner;
    const char16_t *Caption;
    // ToText writes this name and FromText reads it through CornerFromName, so the two must agree;
    // a name that function does not know makes the whole remembered line fall back to the
    // defaults.
    const char *Name;
};
// The position here is also the index in m_corner: the constructor fills the box in this order and
// Memory() looks the corner up by currentIndex().
constexpr std::array<TCornerName, 4> kCorners{{{TCorner::TopLeft, u"左上", "top-left"},
                                               {TCorner::TopRight, u"右上", "top-right"},
                                               {TCorner::BottomLeft, u"左下", "bottom-left"},
                                               {TCorner::BottomRight, u"右下", "bottom-right"}}};

// The button starts without a parent; the layout it is added to gives it to the dialog, which then
// owns it.
QPushButton *makeButton(const QString &caption, const QString &name, const QString &accessibleName)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    // Enter belongs to the page (it places a stamp), not to a default button.
    button->setAutoDefault(false);
    return button;
}

// The blend's words in the settings file, as the command line writes them.
QString blendName(TBlend blend)
{
    return blend == TBlend::Normal ? QStringLiteral("normal") : QStringLiteral("multiply");
}

std::optional<TBlend> blendFromName(const QString &name)
{
    if (name == u"multiply")
        return TBlend::Multiply;
    if (name == u"normal")
        return TBlend::Normal;
    return std::nullopt;
}

// A square's corner nearest the given page corner, in mm in from it, from
// its top-left in mm from the page's top-left; and back, for the map is its
// own inverse.
QPointF measuredFrom(TCorner corner, const QPointF &point, const QSizeF &pageMm, double sideMm)
{
    const bool right = corner == TCorner::TopRight || corner == TCorner::BottomRight;
    const bool bottom = corner == TCorner::BottomLeft || corner == TCorner::BottomRight;
    return {right ? pageMm.width() - point.x() - sideMm : point.x(),
            bottom ? pageMm.height() - point.y() - sideMm : point.y()};
}

} // namespace

QString TPdfStampMemory::ToText() const
{
    TPdfPlacementSetting setting;
    for (const TCornerName &entry : kCorners) {
        if (entry.Corner == Corner)
            setting.Corner = QLatin1String(entry.Name);
    }
    setting.XMm = XMm;
    setting.YMm = YMm;
    setting.Blend = blendName(Ink.Blend);
    setting.OpacityPercent = Ink.Opacity * 100;
    setting.AngleDeg = Ink.AngleDeg;
    return setting.ToText();
}

TPdfStampMemory TPdfStampMemory::FromText(const QString &text)
{
    TPdfStampMemory memory;
    const std::optional<TPdfPlacementSetting> setting = TPdfPlacementSetting::FromText(text);
    if (!setting)
        return memory;
    const std::optional<TCorner> corner = CornerFromName(setting->Corner);
    const std::optional<TBlend> blend = blendFromName(setting->Blend);
    if (!corner || !blend)
        return memory;
    memory.Corner = *corner;
    memory.XMm = setting->XMm;
    memory.YMm = setting->YMm;
    memory.Ink = {*blend, setting->OpacityPercent / 100, setting->AngleDeg};
    return memory;
}

TPdfStampDialog::TPdfStampDialog(TPdfStampRequest request, QWidget *parent, TPdfPageRenderers renderers)
    : QDialog(parent), m_request(std::move(request)), m_renderers(std::move(renderers))
{
    if (!m_renderers)
        m_renderers = DefaultPdfPageRenderers();
    if (!m_request.AskOpenPath)
        m_request.AskOpenPath = AskOpenPdfPath;
    if (!m_request.AskSavePath)
        m_request.AskSavePath = AskSaveFilePath;
    if (!m_request.Confirm)
        m_request.Confirm = systemConfirm;
    if (!m_request.ConfirmDiscard)
        m_request.ConfirmDiscard = systemConfirmDiscard;
    // The stamp as the request's scene draws it: the preview and the file
    // can never show different stamps.
    m_windowScene = m_request.Scene;
    if (!m_request.RenderStamp) {
        // The scene chosen when drawn, which may not be the first.
        m_request.RenderStamp = [this](const QSize &pixels) {
            return RenderSceneImage(m_request.Scene, pixels.width(), true);
        };
    }
    if (!m_request.StampPdf) {
        // At the size the dialog has when saving, which may not be the first.
        m_request.StampPdf = [this] { return StampPdf(m_request.Scene, m_request.Options); };
    }

    m_signing = std::make_unique<TPdfDialogSigning>(m_request);

    setWindowTitle(QStringLiteral("PDFに押印"));
    setAccessibleName(QStringLiteral("PDFに押印"));
    setSizeGripEnabled(true);

    m_open = makeButton(QStringLiteral("開く(&O)…"), QStringLiteral("ButtonOpen"), QStringLiteral("PDF を開く"));
    m_previous = makeButton(QStringLiteral("前へ(&P)"), QStringLiteral("ButtonPreviousPage"), QStringLiteral("前のページ"));
    m_next = makeButton(QStringLiteral("次へ(&N)"), QStringLiteral("ButtonNextPage"), QStringLiteral("次のページ"));
    m_pageBox = new QSpinBox;
    m_pageBox->setObjectName(QStringLiteral("SpinPage"));
    m_pageBox->setAccessibleName(QStringLiteral("ページ番号"));
    m_pageBox->setRange(1, 1);
    // A number typed goes to its page once complete (Enter or leaving the
    // box), not through the pages its first digits name; the arrows step
    // at once.
    m_pageBox->setKeyboardTracking(false);
    if (auto *edit = m_pageBox->findChild<QLineEdit *>())
        edit->setAccessibleName(m_pageBox->accessibleName());
    m_pageLabel = new QLabel(QStringLiteral("0 / 0"));
    m_pageLabel->setObjectName(QStringLiteral("LabelPage"));
    m_pageLabel->setAccessibleName(QStringLiteral("表示中のページと全ページ数"));
    m_allPages = makeButton(QStringLiteral("全ページに同じ位置(&L)"), QStringLiteral("ButtonAllPages"),
                            QStringLiteral("全ページに同じ位置"));
    m_save = makeButton(QStringLiteral("保存(&S)…"), QStringLiteral("ButtonSave"), QStringLiteral("押印して保存"));
    auto *close = makeButton(QStringLiteral("閉じる(&X)"), QStringLiteral("ButtonClose"), QStringLiteral("閉じる"));

    m_view = new TPdfPageView;
    m_view->setObjectName(QStringLiteral("PageView"));
    m_view->setAccessibleName(QStringLiteral("ページと印影"));
    m_view->setAccessibleDescription(
        QStringLiteral("クリックまたは Enter で押印、ドラッグまたは矢印キーで移動 (Shift で 5 mm)、"
                       "Space で選択、Delete で削除、Ctrl+Z で元に戻す"));
    m_view->SetStamp(StampSideMm(m_request.Options.SizeMm), m_request.RenderStamp);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("PageScroll"));
    m_scroll->setAccessibleName(QStringLiteral("ページ表示"));
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->installEventFilter(this);

    // Placement by corner and margins, on a list of pages, and the ink.
    const TPdfStampMemory memory = TPdfStampMemory::FromText(m_request.Placement);
    const auto labelled = [](const QString &caption, QWidget *control) {
        auto *label = new QLabel(caption);
        label->setBuddy(control);
        label->setAccessibleName(control->accessibleName());
        return label;
    };
    m_stamp = new QComboBox;
    m_stamp->setObjectName(QStringLiteral("印影"));
    m_stamp->setAccessibleName(QStringLiteral("印影"));
    m_stamp->addItem(QStringLiteral("ウィンドウの印影"));
    m_stamp->addItems(m_request.StampNames);
    m_stamp->view()->setAccessibleName(m_stamp->accessibleName());
    m_corner = new QComboBox;
    m_corner->setObjectName(QStringLiteral("ComboCorner"));
    m_corner->setAccessibleName(QStringLiteral("余白を測る角"));
    for (const TCornerName &entry : kCorners)
        m_corner->addItem(QString::fromUtf16(entry.Caption));
    for (size_t i = 0; i < kCorners.size(); ++i) {
        if (kCorners[i].Corner == memory.Corner)
            m_corner->setCurrentIndex(int(i));
    }
    const auto marginBox = [](const QString &name, const QString &accessibleName, double value) {
        auto *box = new QDoubleSpinBox;
        box->setObjectName(name);
        box->setAccessibleName(accessibleName);
        box->setRange(0, 1000);
        box->setDecimals(1);
        box->setSingleStep(0.5);
        box->setSuffix(QStringLiteral(" mm"));
        box->setValue(value);
        return box;
    };
    m_marginX = marginBox(QStringLiteral("SpinMarginX"), QStringLiteral("横の余白 (mm)"), memory.XMm);
    m_marginY = marginBox(QStringLiteral("SpinMarginY"), QStringLiteral("縦の余白 (mm)"), memory.YMm);
    m_pages = new QLineEdit(QStringLiteral("all"));
    m_pages->setObjectName(QStringLiteral("EditPages"));
    m_pages->setAccessibleName(QStringLiteral("押すページ (1,3-5,last や all)"));
    m_pages->setToolTip(QStringLiteral("1,3-5,last、2-last、3- (最後まで)、all のように書きます"));
    m_applyPages = makeButton(QStringLiteral("ページに適用(&A)"), QStringLiteral("ButtonApplyPages"),
                              QStringLiteral("角と余白でページに押す"));
    m_blend = new QComboBox;
    m_blend->setObjectName(QStringLiteral("ComboBlend"));
    m_blend->setAccessibleName(QStringLiteral("重ね方"));
    m_blend->addItems({QStringLiteral("乗算"), QStringLiteral("通常")});
    m_blend->setCurrentIndex(memory.Ink.Blend == TBlend::Normal ? 1 : 0);
    m_opacity = new QSpinBox;
    m_opacity->setObjectName(QStringLiteral("SpinOpacity"));
    m_opacity->setAccessibleName(QStringLiteral("不透明度 (%)"));
    m_opacity->setRange(1, 100);
    m_opacity->setSuffix(QStringLiteral(" %"));
    m_opacity->setValue(qRound(memory.Ink.Opacity * 100));
    m_angle = new QDoubleSpinBox;
    m_angle->setObjectName(QStringLiteral("SpinAngle"));
    m_angle->setAccessibleName(QStringLiteral("角度 (度、左回り)"));
    m_angle->setRange(-180, 180);
    m_angle->setDecimals(1);
    m_angle->setSuffix(QStringLiteral("°"));
    m_angle->setValue(memory.Ink.AngleDeg);
    m_size = new QDoubleSpinBox;
    m_size->setObjectName(QStringLiteral("SpinStampSize"));
    m_size->setAccessibleName(QStringLiteral("印影の大きさ (mm)"));
    m_size->setRange(TExportOptions::MinSizeMm, TExportOptions::MaxSizeMm);
    m_size->setDecimals(1);
    m_size->setSingleStep(0.5);
    m_size->setSuffix(QStringLiteral(" mm"));
    m_size->setValue(m_request.Options.SizeMm);
    m_size->setKeyboardTracking(false);

    const auto positionBox = [](const QString &name, const QString &accessibleName) {
        auto *box = new QDoubleSpinBox;
        box->setObjectName(name);
        box->setAccessibleName(accessibleName);
        box->setRange(0, 10000);
        box->setDecimals(1);
        box->setSingleStep(0.5);
        box->setSuffix(QStringLiteral(" mm"));
        // Moved once the number is complete, not through its first digits.
        box->setKeyboardTracking(false);
        box->setEnabled(false);
        return box;
    };
    m_stampX = positionBox(QStringLiteral("SpinStampX"), QStringLiteral("選択した印影の横位置 (角から mm)"));
    m_stampY = positionBox(QStringLiteral("SpinStampY"), QStringLiteral("選択した印影の縦位置 (角から mm)"));

    // A spin box's text field takes the focus for it, and speaks for it.
    for (QAbstractSpinBox *box :
         std::initializer_list<QAbstractSpinBox *>{m_marginX, m_marginY, m_opacity, m_angle, m_size, m_stampX, m_stampY}) {
        if (auto *edit = box->findChild<QLineEdit *>())
            edit->setAccessibleName(box->accessibleName());
    }
    auto *placing = new QHBoxLayout;
    placing->addWidget(labelled(QStringLiteral("角(&C):"), m_corner));
    placing->addWidget(m_corner);
    placing->addWidget(labelled(QStringLiteral("横:"), m_marginX));
    placing->addWidget(m_marginX);
    placing->addWidget(labelled(QStringLiteral("縦:"), m_marginY));
    placing->addWidget(m_marginY);
    placing->addWidget(labelled(QStringLiteral("ページ(&G):"), m_pages));
    placing->addWidget(m_pages, 1);
    placing->addWidget(m_applyPages);
    // Which stamp and how big, then how it is inked: the stamp's own row
    // gives its names their whole width.
    auto *choosing = new QHBoxLayout;
    choosing->addWidget(labelled(QStringLiteral("印影(&I):"), m_stamp));
    m_stamp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    choosing->addWidget(m_stamp);
    choosing->addWidget(labelled(QStringLiteral("大きさ(&Z):"), m_size));
    choosing->addWidget(m_size);
    choosing->addStretch();
    auto *inking = new QHBoxLayout;
    inking->addWidget(labelled(QStringLiteral("重ね方(&B):"), m_blend));
    inking->addWidget(m_blend);
    inking->addWidget(labelled(QStringLiteral("不透明度:"), m_opacity));
    inking->addWidget(m_opacity);
    inking->addWidget(labelled(QStringLiteral("角度:"), m_angle));
    inking->addWidget(m_angle);
    inking->addStretch();

    auto *hint = new QLabel(m_view->accessibleDescription());
    hint->setObjectName(QStringLiteral("LabelHint"));
    hint->setAccessibleName(QStringLiteral("操作の説明"));
    hint->setWordWrap(true);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("LabelStatus"));
    m_status->setAccessibleName(QStringLiteral("状態"));
    m_status->setWordWrap(true);

    // Said once, above the page, where pages are shown without what is on
    // them; never wrapped, and cut rather than widen the dialog.
    QLabel *notice = nullptr;
    if (const QString text = m_renderers()->Notice(); !text.isEmpty()) {
        notice = new QLabel(text);
        notice->setObjectName(QStringLiteral("LabelPreviewNotice"));
        notice->setAccessibleName(QStringLiteral("ページ表示の注意"));
        notice->setToolTip(QStringLiteral("ページは白紙で、その大きさ・向き・切り抜きと印影の位置だけを示します"));
        notice->setWordWrap(false);
        notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    auto *top = new QHBoxLayout;
    top->addWidget(m_open);
    top->addSpacing(12);
    top->addWidget(m_previous);
    top->addWidget(m_pageBox);
    top->addWidget(m_pageLabel);
    top->addWidget(m_next);
    top->addSpacing(12);
    top->addWidget(m_allPages);
    top->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(labelled(QStringLiteral("印影の位置 横(&H):"), m_stampX));
    bottom->addWidget(m_stampX);
    bottom->addWidget(labelled(QStringLiteral("縦(&V):"), m_stampY));
    bottom->addWidget(m_stampY);
    bottom->addStretch(1);
    bottom->addWidget(m_save);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(placing);
    layout->addLayout(choosing);
    layout->addLayout(inking);
    if (QWidget *signing = m_signing->Group())
        layout->addWidget(signing);
    if (notice)
        layout->addWidget(notice);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(hint);
    // On a line of its own: it names whole paths.
    layout->addWidget(m_status);
    layout->addLayout(bottom);
    // The page, where the keys place and move stamps, comes right after 開く…
    // and the page number, and 保存… right after the page (even with a stamp
    // selected, whose position boxes come after 閉じる); then the rest as
    // laid out. Set once the layout has put them all in this window; Qt
    // ignores it for widgets of different windows.
    QWidget *previous = m_open;
    QList<QWidget *> order{m_pageBox,  m_view,   m_save,    close,     m_stampX, m_stampY,     m_previous,
                           m_next,     m_allPages, m_corner, m_marginX, m_marginY, m_pages, m_applyPages,
                           m_stamp,    m_size,   m_blend,   m_opacity, m_angle};
    order << m_signing->Controls();
    for (QWidget *next : order) {
        setTabOrder(previous, next);
        previous = next;
    }

    const auto guarded = [this](void (TPdfStampDialog::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(m_open, &QPushButton::clicked, this, guarded(&TPdfStampDialog::OpenClick));
    connect(m_save, &QPushButton::clicked, this, guarded(&TPdfStampDialog::SaveClick));
    connect(m_allPages, &QPushButton::clicked, this, guarded(&TPdfStampDialog::AllPagesClick));
    connect(m_previous, &QPushButton::clicked, this, [this] { Guarded([this] { ShowPage(m_page - 1); }); });
    connect(m_next, &QPushButton::clicked, this, [this] { Guarded([this] { ShowPage(m_page + 1); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_applyPages, &QPushButton::clicked, this, guarded(&TPdfStampDialog::ApplyPagesClick));
    connect(m_pages, &QLineEdit::returnPressed, m_applyPages, &QPushButton::click);
    connect(m_stampX, &QDoubleSpinBox::valueChanged, this,
            [this](double mm) { Guarded([&] { stampPositionEdited(true, mm); }); });
    connect(m_stampY, &QDoubleSpinBox::valueChanged, this,
            [this](double mm) { Guarded([&] { stampPositionEdited(false, mm); }); });
    connect(m_stamp, &QComboBox::currentIndexChanged, this,
            [this](int index) { Guarded([&] { stampChosen(index); }); });
    connect(m_corner, &QComboBox::currentIndexChanged, this, guarded(&TPdfStampDialog::updateControls));
    connect(m_size, &QDoubleSpinBox::valueChanged, this, [this](double mm) { Guarded([&] { sizeChanged(mm); }); });
    connect(m_blend, &QComboBox::currentIndexChanged, this, guarded(&TPdfStampDialog::inkChanged));
    connect(m_opacity, &QSpinBox::valueChanged, this, guarded(&TPdfStampDialog::inkChanged));
    connect(m_angle, &QDoubleSpinBox::valueChanged, this, guarded(&TPdfStampDialog::inkChanged));
    auto *undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, [this] { Guarded([this] { m_editor.Undo(); }); });
    auto *pageUp = new QShortcut(QKeySequence(Qt::Key_PageUp), this);
    connect(pageUp, &QShortcut::activated, m_previous, &QPushButton::click);
    auto *pageDown = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
    connect(pageDown, &QShortcut::activated, m_next, &QPushButton::click);
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int page) { Guarded([&] { ShowPage(page - 1); }); });
    // The first and last page: Ctrl+Home and Ctrl+End from anywhere, and on
    // the page, whose keys never move a text cursor, Home and End as well.
    const auto toPage = [this](const QKeySequence &keys, QWidget *on, bool last) {
        auto *shortcut = new QShortcut(keys, on, nullptr, nullptr, on == this ? Qt::WindowShortcut : Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this, last] { Guarded([&] { ShowPage(last ? PageCount() - 1 : 0); }); });
    };
    toPage(QKeySequence(Qt::CTRL | Qt::Key_Home), this, false);
    toPage(QKeySequence(Qt::CTRL | Qt::Key_End), this, true);
    toPage(QKeySequence(Qt::Key_Home), m_view, false);
    toPage(QKeySequence(Qt::Key_End), m_view, true);
    // A one-line field would take Ctrl+Home and Ctrl+End for the cursor,
    // which Home and End move there just as well.
    for (QWidget *field : findChildren<QLineEdit *>())
        field->installEventFilter(this);
    for (QWidget *field : findChildren<QAbstractSpinBox *>())
        field->installEventFilter(this);

    // The page view asks, the editor changes the placements, and every
    // change comes back to the view and the buttons through Changed.
    connect(&m_editor, &TPlacementEditor::Changed, this, [this] { Guarded([this] { placementsChanged(); }); });
    connect(m_view, &TPdfPageView::PlaceRequested, this,
            [this](const QPointF &centreMm) { Guarded([&] { m_editor.Add(m_page + 1, centreMm); }); });
    connect(m_view, &TPdfPageView::StampPressed, this, [this](int index) { Guarded([&] { m_editor.Select(index); }); });
    connect(m_view, &TPdfPageView::DragMoved, this, [this](const QPointF &cornerMm) {
        Guarded([&] {
            if (m_editor.Selected() >= 0)
                m_editor.DragTo(m_editor.Selected(), cornerMm);
        });
    });
    connect(m_view, &TPdfPageView::DragEnded, this, [this] { m_editor.EndDrag(); });
    connect(m_view, &TPdfPageView::MoveRequested, this, [this](double dxMm, double dyMm) {
        Guarded([&] { m_editor.MoveBy(m_editor.Selected(), dxMm, dyMm); });
    });
    connect(m_view, &TPdfPageView::RemoveRequested, this,
            [this] { Guarded([this] { m_editor.Remove(m_editor.Selected()); }); });
    connect(m_view, &TPdfPageView::SelectNextRequested, this, guarded(&TPdfStampDialog::selectNext));

    // A tall page wants a tall window, but never more than the screen has.
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    setMinimumSize(360, 320);
    resize(std::min(760, available.width() * 9 / 10), std::min(980, available.height() * 9 / 10));
    move(available.center() - rect().center());
    m_view->SetInk(memory.Ink);
    // The stamp chosen last time, when it is still kept; one that can no
    // longer be read says why, and the window's is placed instead.
    if (const qsizetype kept = m_request.StampNames.indexOf(m_request.StampName); kept >= 0 && m_request.LoadStamp)
        m_stamp->setCurrentIndex(int(kept) + 1);
    updateControls();
}

// Defined here because the header only declares TShownPdf, and unique_ptr needs the complete type
// to delete it.
TPdfStampDialog::~TPdfStampDialog() = default;

int TPdfStampDialog::PageCount() const
{
    return m_session ? m_session->Info().PageCount : 0;
}

void TPdfStampDialog::OpenClick()
{
    const QString path = m_request.AskOpenPath(this, QStringLiteral("PDF を開く"), m_request.Folder);
    if (!path.isEmpty() && discardAllowed())
        OpenPdf(path);
}

TPdfStampMemory TPdfStampDialog::Memory() const
{
    TPdfStampMemory memory;
    // currentIndex() is -1 when a combo box has no choice; the clamp then gives the first corner
    // instead of reading outside the array.
    memory.Corner = kCorners[size_t(std::clamp(m_corner->currentIndex(), 0, int(kCorners.size()) - 1))].Corner;
    memory.XMm = m_marginX->value();
    memory.YMm = m_marginY->value();
    memory.Ink = {m_blend->currentIndex() == 1 ? TBlend::Normal : TBlend::Multiply, m_opacity->value() / 100.0,
                  m_angle->value()};
    return memory;
}

void TPdfStampDialog::rememberPlacement()
{
    if (m_request.RememberPlacement)
        m_request.RememberPlacement(Memory().ToText());
    if (m_request.RememberSize)
        m_request.RememberSize(m_request.Options.SizeMm);
}

// The preview, the rule's stamps and the file all take the new size; the
// stamps placed stay measured from their corners.
void TPdfStampDialog::sizeChanged(double sizeMm)
{
    m_request.Options.SizeMm = sizeMm;
    m_view->SetStamp(StampSideMm(sizeMm), m_request.RenderStamp);
    m_editor.SetSideMm(StampSideMm(sizeMm));
}

// The preview and the file take the stamp chosen; one that cannot be read
// leaves the choice where it was.
void TPdfStampDialog::stampChosen(int index)
{
    if (index == m_stampIndex)
        return;
    const QString name = index > 0 ? m_request.StampNames.value(index - 1) : QString();
    try {
        m_request.Scene = index > 0 && m_request.LoadStamp ? m_request.LoadStamp(name) : m_windowScene;
    } catch (...) {
        const QSignalBlocker quiet(m_stamp);
        m_stamp->setCurrentIndex(m_stampIndex);
        throw;
    }
    m_stampIndex = index;
    m_view->SetStamp(StampSideMm(m_request.Options.SizeMm), m_request.RenderStamp);
    if (m_request.RememberStamp)
        m_request.RememberStamp(name);
}

// Serves all three ink controls by reading them again together. SaveClick takes its ink from
// Memory() too, so preview and file agree.
void TPdfStampDialog::inkChanged()
{
    m_view->SetInk(Memory().Ink);
}

// Placed stamps not saved yet go only when the user says so, or once saved:
// a save cancelled or failed keeps them, and the document.
bool TPdfStampDialog::discardAllowed()
{
    if (m_path.isEmpty() || m_editor.IsClean() || m_editor.Placements().empty())
        return true;
    const TDiscardAnswer answer = m_request.ConfirmDiscard(
        this, QFileInfo(m_path).fileName() + QStringLiteral(" に置いた印影はまだ保存していません。保存しますか?"));
    switch (answer) {
    case TDiscardAnswer::Save:
        SaveClick();
        return m_editor.IsClean();
    case TDiscardAnswer::Discard:
        return true;
    case TDiscardAnswer::Cancel:
        break;
    }
    return false;
}

void TPdfStampDialog::reject()
{
    // Starts as false, so the dialog closes only if discardAllowed ran to its end and answered
    // true.
    bool allowed = false;
    Guarded([this, &allowed] { allowed = discardAllowed(); });
    if (allowed)
        QDialog::reject();
}

// The corner, margins and pages as the command line takes them, worked out
// by the same session on the file's own page geometry: the same rule gives
// the same file from either.
void TPdfStampDialog::ApplyPagesClick()
{
    if (m_path.isEmpty())
        return;
    const QString text = m_pages->text();
    const std::optional<TPageList> list = ParsePageList(text);
    if (!list)
        throw TAppError(QStringLiteral("ページは 1,3-5,last、2-last、3- (最後まで)、all のように書きます: ") + text);
    const TPdfStampMemory memory = Memory();
    TPlacementRule rule;
    rule.Pages = *list;
    rule.From = memory.Corner;
    rule.XMm = memory.XMm;
    rule.YMm = memory.YMm;
    rule.SizeMm = m_request.Options.SizeMm;
    rule.Ink = memory.Ink;
    m_editor.PlaceAll(m_session->Plan(rule).Placements);
    rememberPlacement();
}

void TPdfStampDialog::OpenPdf(const QString &path)
{
    // Nothing of the document shown so far goes before the new one is read
    // and shown whole.
    auto session = std::make_unique<TPdfStampSession>();
    if (!OpenAskingPassword(this, *session, path))
        return;
    std::unique_ptr<IPdfPageRenderer> pages = m_renderers();
    pages->Open(*session);
    std::vector<QSizeF> pagesMm;
    for (int page = 1; page <= session->Info().PageCount; ++page)
        pagesMm.push_back(session->PageSizeMm(page));
    m_session = std::move(session);
    m_pageRenderer = std::move(pages);
    m_view->SetDocument(m_pageRenderer.get(), pagesMm);
    m_path = path;
    m_info = m_session->Info();
    m_page = 0;
    m_editor.Reset(std::move(pagesMm), StampSideMm(m_request.Options.SizeMm));

    const QString folder = QFileInfo(path).absolutePath();
    m_request.Folder = folder;
    if (m_request.RememberFolder)
        m_request.RememberFolder(folder);
    QStringList notes;
    if (m_info.Repaired())
        notes << QStringLiteral("壊れていた箇所を修復して読み込みました");
    if (m_info.SignaturesBreak())
        notes << PdfSignaturesText(QFileInfo(path).fileName(), m_info);
    else if (m_info.HasSignatures)
        notes << QStringLiteral("電子署名があります。押印は追記するので、署名は有効なままです");
    if (m_info.HasSignatures) {
        // Each as --verify-pdf tells it, where the build can check them; a
        // file whose signatures cannot be read is still stamped.
        try {
            if (const std::optional<QStringList> lines
                = m_signing->SignatureLines(path, QDateTime::currentDateTimeUtc(), m_session->Password()))
                notes << *lines;
        } catch (const TAppError &error) {
            notes << error.message();
        }
    }
    m_status->setText(notes.join(u'\n'));
    setWindowTitle(QStringLiteral("PDFに押印 - ") + QFileInfo(path).fileName());
    ShowPage(0);
    m_view->setFocus();
}

// A page outside 0 to PageCount() - 1 is ignored, so callers may pass m_page - 1 or m_page + 1
// without a check.
void TPdfStampDialog::ShowPage(int page)
{
    if (m_path.isEmpty() || page < 0 || page >= PageCount())
        return;
    if (page != m_page) {
        // Changed before the selection is cleared, so whatever Changed sets off already sees the
        // new page.
        m_page = page;
        m_view->SetPage(page);
        m_editor.Select(-1);
    }
    // Done for each page shown, since pages of one file can differ in size.
    fitToWidth();
    m_scroll->verticalScrollBar()->setValue(0);
    updateControls();
}

void TPdfStampDialog::placementsChanged()
{
    // The selection stays on the page shown: an undo may bring back one
    // chosen on another page.
    const int selected = m_editor.Selected();
    // Example: with the first page shown, m_page is 0; an undo that selects a stamp with Page 3
    // gives 2 != 0, so the selection is dropped. The nested call then updates the view, and
    // returning here keeps the old index from being passed on.
    if (selected >= 0 && m_editor.Placements()[size_t(selected)].Page - 1 != m_page) {
        m_editor.Select(-1); // and back here
        return;
    }
    m_view->SetPlacements(m_editor.Placements(), selected);
    updateControls();
}

// Walks once round the list from the stamp after the selected one and stops at the first on this
// page. The last step comes back to the selected stamp, so a lone stamp stays selected; if the
// page has none, the selection does not change.
void TPdfStampDialog::selectNext()
{
    const std::vector<TStampPlacement> &placements = m_editor.Placements();
    const int count = int(placements.size());
    const int from = m_editor.Selected();
    int selected = from;
    for (int step = 1; step <= count; ++step) {
        // Adding count keeps the sum from going below zero when nothing is selected: from -1, step
        // 1 and count 3 give 3 % 3 = 0, the first stamp. From 2 the same step gives 6 % 3 = 0 and
        // wraps round. An empty list never gets here, so there is no division by zero.
        const int index = (from + step + count) % count;
        if (placements[size_t(index)].Page - 1 == m_page) {
            selected = index;
            break;
        }
    }
    m_editor.Select(selected);
}

// An edit moves the stamp as the keys do, one undo step, kept on the page;
// the other axis stays where it is, not where the box rounds it.
void TPdfStampDialog::stampPositionEdited(bool across, double mm)
{
    const int selected = m_editor.Selected();
    if (selected < 0)
        return;
    const TStampPlacement &placement = m_editor.Placements()[size_t(selected)];
    const QSizeF pageMm = m_editor.PageSizeMm(placement.Page);
    const double side = m_editor.SideMm();
    const TCorner corner = Memory().Corner;
    const QPointF topLeft = TopLeftOnPage(placement, pageMm, side);
    QPointF measured = measuredFrom(corner, topLeft, pageMm, side);
    (across ? measured.rx() : measured.ry()) = mm;
    const QPointF wanted = measuredFrom(corner, measured, pageMm, side);
    m_editor.MoveBy(selected, wanted.x() - topLeft.x(), wanted.y() - topLeft.y());
}

void TPdfStampDialog::AllPagesClick()
{
    // The selected stamp, or else the last placed on the page.
    const std::vector<TStampPlacement> &placements = m_editor.Placements();
    // The loop below runs only while this is -1, from the newest stamp backwards, and ends at the
    // first on this page. If it finds none, nothing is copied.
    int source = m_editor.Selected();
    for (int index = int(placements.size()) - 1; source < 0 && index >= 0; --index) {
        if (placements[size_t(index)].Page - 1 == m_page)
            source = index;
    }
    if (source >= 0)
        m_editor.CopyToAllPages(source);
}

void TPdfStampDialog::SaveClick()
{
    if (m_path.isEmpty() || m_editor.Placements().empty())
        return;
    const QFileInfo in(m_path);
    const QString suggested = in.absoluteDir().filePath(in.completeBaseName() + QStringLiteral("_押印.pdf"));
    const QString out = m_request.AskSavePath(this, QStringLiteral("押印した PDF を保存"), suggested);
    if (out.isEmpty())
        return;
    const TStampPlan plan{m_request.Options.SizeMm, m_editor.Placements(), Memory().Ink};
    const auto asked = [this](const QString &why) {
        return m_request.Confirm(this, why + QStringLiteral("。保存しますか?"));
    };
    bool allowSignatures = false;
    if (m_info.SignaturesBreak()) {
        if (!asked(PdfSignaturesText(m_path, m_info)))
            return;
        allowSignatures = true;
    }
    const QByteArray stampPdf = m_request.StampPdf();
    // The signer is opened, its secret asked for, only once everything else
    // was settled, and goes as soon as the file is written.
    std::optional<TPdfSignRequest> signature;
    if (m_signing->Wanted()) {
        signature = m_signing->Open(this, QDateTime::currentDateTimeUtc());
        if (!signature)
            return;
    }
    const auto closeSigner = qScopeGuard([this] { m_signing->Close(); });
    const auto save = [&](bool allow) {
        return signature ? m_session->SaveSigned(out, plan, stampPdf, allow, *signature)
                         : m_session->Save(out, plan, stampPdf, allow);
    };
    TPdfInfo done;
    try {
        done = save(allowSignatures);
    } catch (const TPdfSignaturesError &error) {
        // Known only once the pages were read: a repair they needed means
        // the file is written anew.
        if (!asked(error.message()))
            return;
        done = save(true);
    }
    m_editor.SetClean();
    rememberPlacement();
    m_status->setText(done.Appended() ? out + QStringLiteral(" に保存しました")
                                      : PdfRewriteText(m_path, done) + QStringLiteral("\n") + out + QStringLiteral(" に保存しました"));
}

void TPdfStampDialog::fitToWidth()
{
    // The viewport's width leaves out the scroll bar, so the page does not run under it.
    m_view->FitToWidth(m_scroll->viewport()->width());
}

// The page follows the width of the scroll area's viewport.
bool TPdfStampDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        Guarded([this] { fitToWidth(); });
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
            event->ignore(); // left to the dialog's shortcut
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPdfStampDialog::updateControls()
{
    const std::vector<TStampPlacement> &placements = m_editor.Placements();
    // A stamp moved by keys stays in sight.
    if (m_editor.Selected() >= 0 && !m_view->IsDragging()) {
        const QRect rect = m_view->StampRect(placements[size_t(m_editor.Selected())]).toAlignedRect();
        m_scroll->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2 + 8, rect.height() / 2 + 8);
    }
    const bool open = !m_path.isEmpty();
    const int count = PageCount();
    m_pageLabel->setText(QString::number(open ? m_page + 1 : 0) + QStringLiteral(" / ") + QString::number(count));
    {
        const QSignalBlocker quiet(m_pageBox);
        m_pageBox->setRange(1, std::max(count, 1));
        m_pageBox->setValue(m_page + 1);
    }
    m_pageBox->setEnabled(open && count > 1);
    const int selected = m_editor.Selected();
    if (selected >= 0) {
        const TStampPlacement &placement = placements[size_t(selected)];
        const QSizeF pageMm = m_editor.PageSizeMm(placement.Page);
        const QPointF measured = measuredFrom(Memory().Corner, TopLeftOnPage(placement, pageMm, m_editor.SideMm()),
                                              pageMm, m_editor.SideMm());
        const QSignalBlocker quietX(m_stampX), quietY(m_stampY);
        m_stampX->setValue(measured.x());
        m_stampY->setValue(measured.y());
    }
    m_stampX->setEnabled(selected >= 0);
    m_stampY->setEnabled(selected >= 0);
    m_previous->setEnabled(open && m_page > 0);
    m_next->setEnabled(open && m_page + 1 < count);
    const bool onPage = std::any_of(placements.begin(), placements.end(),
                                    [this](const TStampPlacement &p) { return p.Page - 1 == m_page; });
    m_allPages->setEnabled(open && onPage);
    m_save->setEnabled(open && !placements.empty());
    m_applyPages->setEnabled(open);
    m_view->update();
}
