#include "pdfstampdialog.h"

#include "pdf/placement.h"
#include "widgets/filedialog.h"
#include "widgets/errordisplay.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kStepMm = 0.5;
constexpr double kBigStepMm = 5;
constexpr size_t kUndoDepth = 200;

bool systemConfirm(QWidget *parent, const QString &text)
{
    return QMessageBox::warning(parent, QStringLiteral("PDFに押印"), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No)
        == QMessageBox::Yes;
}

QPushButton *makeButton(const QString &caption, const QString &name, const QString &accessibleName)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    // Enter belongs to the page (it places a stamp), not to a default button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Qt PDF reads the bytes we checked, never the path again; they live as long
// as the document that reads them.
struct TPdfStampDialog::TShownPdf
{
    QByteArray Bytes;
    QBuffer Buffer{&Bytes};
    QPdfDocument Document;
};

TPdfStampDialog::TPdfStampDialog(TPdfStampDialogEnv env, QWidget *parent)
    : QDialog(parent), m_env(std::move(env))
{
    if (!m_env.AskOpenPath)
        m_env.AskOpenPath = AskOpenPdfPath;
    if (!m_env.AskSavePath)
        m_env.AskSavePath = AskSaveFilePath;
    if (!m_env.Confirm)
        m_env.Confirm = systemConfirm;

    setWindowTitle(QStringLiteral("PDFに押印"));
    setAccessibleName(QStringLiteral("PDFに押印"));
    setSizeGripEnabled(true);

    m_open = makeButton(QStringLiteral("開く…"), QStringLiteral("ButtonOpen"), QStringLiteral("PDF を開く"));
    m_previous = makeButton(QStringLiteral("前へ"), QStringLiteral("ButtonPreviousPage"), QStringLiteral("前のページ"));
    m_next = makeButton(QStringLiteral("次へ"), QStringLiteral("ButtonNextPage"), QStringLiteral("次のページ"));
    m_pageLabel = new QLabel(QStringLiteral("0 / 0"));
    m_pageLabel->setObjectName(QStringLiteral("LabelPage"));
    m_pageLabel->setAccessibleName(QStringLiteral("ページ番号"));
    m_allPages = makeButton(QStringLiteral("全ページに同じ位置"), QStringLiteral("ButtonAllPages"),
                            QStringLiteral("全ページに同じ位置"));
    m_save = makeButton(QStringLiteral("保存…"), QStringLiteral("ButtonSave"), QStringLiteral("押印して保存"));
    auto *close = makeButton(QStringLiteral("閉じる"), QStringLiteral("ButtonClose"), QStringLiteral("閉じる"));

    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("PageView"));
    m_view->setAccessibleName(QStringLiteral("ページと印影"));
    m_view->setAccessibleDescription(
        QStringLiteral("クリックまたは Enter で押印、ドラッグまたは矢印キーで移動 (Shift で 5 mm)、"
                       "Space で選択、Delete で削除、Ctrl+Z で元に戻す"));
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setMouseTracking(true);
    m_view->installEventFilter(this);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("PageScroll"));
    m_scroll->setAccessibleName(QStringLiteral("ページ表示"));
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->installEventFilter(this);

    auto *hint = new QLabel(m_view->accessibleDescription());
    hint->setObjectName(QStringLiteral("LabelHint"));
    hint->setAccessibleName(QStringLiteral("操作の説明"));
    hint->setWordWrap(true);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("LabelStatus"));
    m_status->setAccessibleName(QStringLiteral("状態"));
    m_status->setWordWrap(true);

    auto *top = new QHBoxLayout;
    top->addWidget(m_open);
    top->addSpacing(12);
    top->addWidget(m_previous);
    top->addWidget(m_pageLabel);
    top->addWidget(m_next);
    top->addSpacing(12);
    top->addWidget(m_allPages);
    top->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_save);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(hint);
    layout->addLayout(bottom);

    const auto guarded = [this](void (TPdfStampDialog::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(m_open, &QPushButton::clicked, this, guarded(&TPdfStampDialog::OpenClick));
    connect(m_save, &QPushButton::clicked, this, guarded(&TPdfStampDialog::SaveClick));
    connect(m_allPages, &QPushButton::clicked, this, guarded(&TPdfStampDialog::AllPagesClick));
    connect(m_previous, &QPushButton::clicked, this, [this] { Guarded([this] { ShowPage(m_page - 1); }); });
    connect(m_next, &QPushButton::clicked, this, [this] { Guarded([this] { ShowPage(m_page + 1); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, guarded(&TPdfStampDialog::Undo));
    auto *pageUp = new QShortcut(QKeySequence(Qt::Key_PageUp), this);
    connect(pageUp, &QShortcut::activated, m_previous, &QPushButton::click);
    auto *pageDown = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
    connect(pageDown, &QShortcut::activated, m_next, &QPushButton::click);

    // A tall page wants a tall window, but never more than the screen has.
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    setMinimumSize(360, 320);
    resize(std::min(760, available.width() * 9 / 10), std::min(980, available.height() * 9 / 10));
    move(available.center() - rect().center());
    updateControls();
}

TPdfStampDialog::~TPdfStampDialog() = default;

int TPdfStampDialog::PageCount() const
{
    return m_shown ? m_shown->Document.pageCount() : 0;
}

void TPdfStampDialog::OpenClick()
{
    const QString path = m_env.AskOpenPath(this, QStringLiteral("PDF を開く"), m_env.Folder);
    if (!path.isEmpty())
        OpenPdf(path);
}

void TPdfStampDialog::OpenPdf(const QString &path)
{
    QByteArray bytes;
    const TPdfInfo info = InspectPdf(path, &bytes);
    auto shown = std::make_unique<TShownPdf>();
    shown->Bytes = std::move(bytes);
    shown->Buffer.open(QIODevice::ReadOnly);
    shown->Document.load(&shown->Buffer);
    if (shown->Document.status() != QPdfDocument::Status::Ready || shown->Document.pageCount() < 1)
        throw TAppError(path + QStringLiteral(" を表示できません"));
    m_shown = std::move(shown);
    m_pageImage = QImage();
    m_path = path;
    m_info = info;
    m_placements.clear();
    m_undo.clear();
    m_selected = -1;
    m_page = 0;

    const QString folder = QFileInfo(path).absolutePath();
    m_env.Folder = folder;
    if (m_env.RememberFolder)
        m_env.RememberFolder(folder);
    QStringList notes;
    if (m_info.Repaired())
        notes << QStringLiteral("壊れていた箇所を修復して読み込みました");
    if (m_info.SignaturesBreak())
        notes << PdfSignaturesText(QFileInfo(path).fileName(), m_info);
    else if (m_info.HasSignatures)
        notes << QStringLiteral("電子署名があります。押印は追記するので、署名は有効なままです");
    m_status->setText(notes.join(u'\n'));
    setWindowTitle(QStringLiteral("PDFに押印 - ") + QFileInfo(path).fileName());
    ShowPage(0);
    m_view->setFocus();
}

void TPdfStampDialog::ShowPage(int page)
{
    if (m_path.isEmpty() || page < 0 || page >= PageCount())
        return;
    if (page != m_page) {
        m_page = page;
        m_selected = -1;
    }
    fitToWidth();
    m_scroll->verticalScrollBar()->setValue(0);
    updateControls();
}

QSizeF TPdfStampDialog::pageSizeMm(int page) const
{
    // Qt PDF gives the page as shown: crop box, turned.
    const QSizeF points = m_shown->Document.pagePointSize(page);
    return QSizeF(MmFromPoints(points.width()), MmFromPoints(points.height()));
}

double TPdfStampDialog::pixelsPerMm() const
{
    const QSizeF size = pageSizeMm(m_page);
    return size.width() > 0 ? m_view->width() / size.width() : 1;
}

double TPdfStampDialog::sideMm() const
{
    return StampSideMm(m_env.SizeMm);
}

QRectF TPdfStampDialog::stampRect(const TStampPlacement &placement) const
{
    const double scale = pixelsPerMm();
    return QRectF(placement.XMm * scale, placement.YMm * scale, sideMm() * scale, sideMm() * scale);
}

QPointF TPdfStampDialog::mmAt(const QPointF &pixel) const
{
    return pixel / pixelsPerMm();
}

// A stamp stays on its page: a stamp partly off the paper is no stamp.
TStampPlacement TPdfStampDialog::clamped(TStampPlacement placement) const
{
    const QSizeF page = pageSizeMm(placement.Page - 1);
    placement.XMm = std::clamp(placement.XMm, 0.0, std::max(0.0, page.width() - sideMm()));
    placement.YMm = std::clamp(placement.YMm, 0.0, std::max(0.0, page.height() - sideMm()));
    return placement;
}

void TPdfStampDialog::remember()
{
    m_undo.push_back({m_placements, m_selected});
    if (m_undo.size() > kUndoDepth)
        m_undo.erase(m_undo.begin());
}

void TPdfStampDialog::Undo()
{
    if (m_undo.empty())
        return;
    m_placements = std::move(m_undo.back().Placements);
    m_selected = m_undo.back().Selected;
    m_undo.pop_back();
    if (m_selected >= 0 && m_placements[size_t(m_selected)].Page - 1 != m_page)
        m_selected = -1;
    updateControls();
}

TStampPlacement TPdfStampDialog::centredAt(const QPointF &mm) const
{
    return clamped({m_page + 1, mm.x() - sideMm() / 2, mm.y() - sideMm() / 2});
}

void TPdfStampDialog::placeCentredAt(const QPointF &mm)
{
    remember();
    m_placements.push_back(centredAt(mm));
    m_selected = int(m_placements.size()) - 1;
    updateControls();
}

void TPdfStampDialog::moveSelected(double dxMm, double dyMm)
{
    if (m_selected < 0)
        return;
    remember();
    TStampPlacement &placement = m_placements[size_t(m_selected)];
    placement = clamped({placement.Page, placement.XMm + dxMm, placement.YMm + dyMm});
    updateControls();
}

void TPdfStampDialog::removeSelected()
{
    if (m_selected < 0)
        return;
    remember();
    m_placements.erase(m_placements.begin() + m_selected);
    m_selected = -1;
    updateControls();
}

void TPdfStampDialog::selectNext()
{
    const int count = int(m_placements.size());
    for (int step = 1; step <= count; ++step) {
        const int index = (m_selected + step + count) % count;
        if (m_placements[size_t(index)].Page - 1 == m_page) {
            m_selected = index;
            break;
        }
    }
    updateControls();
}

int TPdfStampDialog::stampAt(const QPointF &pixel) const
{
    // The last placed lies on top.
    for (int index = int(m_placements.size()) - 1; index >= 0; --index) {
        const TStampPlacement &placement = m_placements[size_t(index)];
        if (placement.Page - 1 == m_page && stampRect(placement).contains(pixel))
            return index;
    }
    return -1;
}

void TPdfStampDialog::AllPagesClick()
{
    int source = m_selected;
    for (int index = int(m_placements.size()) - 1; source < 0 && index >= 0; --index) {
        if (m_placements[size_t(index)].Page - 1 == m_page)
            source = index;
    }
    if (source < 0)
        return;
    remember();
    const TStampPlacement model = m_placements[size_t(source)];
    for (int page = 1; page <= PageCount(); ++page) {
        const TStampPlacement copy = clamped({page, model.XMm, model.YMm});
        if (std::find(m_placements.begin(), m_placements.end(), copy) == m_placements.end())
            m_placements.push_back(copy);
    }
    updateControls();
}

void TPdfStampDialog::SaveClick()
{
    if (m_path.isEmpty() || m_placements.empty())
        return;
    const QFileInfo in(m_path);
    const QString suggested = in.absoluteDir().filePath(in.completeBaseName() + QStringLiteral("_押印.pdf"));
    const QString out = m_env.AskSavePath(this, QStringLiteral("押印した PDF を保存"), suggested);
    if (out.isEmpty())
        return;
    TStampPdfJob job;
    job.InPath = m_path;
    job.OutPath = out;
    job.SizeMm = m_env.SizeMm;
    job.Placements = m_placements;
    if (m_info.SignaturesBreak()) {
        if (!m_env.Confirm(this, PdfSignaturesText(m_path, m_info) + QStringLiteral("。保存しますか?")))
            return;
        job.AllowSignatures = true;
    }
    job.StampPdf = m_env.StampPdf ? m_env.StampPdf() : QByteArray();
    const TPdfInfo done = StampPdfDocument(job);
    m_status->setText(done.Appended() ? out + QStringLiteral(" に保存しました")
                                      : PdfRewriteText(m_path, done) + QStringLiteral("\n") + out + QStringLiteral(" に保存しました"));
}

void TPdfStampDialog::fitToWidth()
{
    const int width = m_scroll->viewport()->width();
    if (m_path.isEmpty() || width <= 0) {
        m_view->resize(std::max(width, 1), 1);
        return;
    }
    const QSizeF page = m_shown->Document.pagePointSize(m_page);
    const int height = page.width() > 0 ? qRound(width * page.height() / page.width()) : width;
    m_view->resize(width, std::max(height, 1));
    const qreal ratio = m_view->devicePixelRatioF();
    const QSize pixels = (QSizeF(m_view->size()) * ratio).toSize();
    if (m_pageImage.size() != pixels || m_pageImage.text(QStringLiteral("page")) != QString::number(m_page)) {
        m_pageImage = m_shown->Document.render(m_page, pixels);
        m_pageImage.setDevicePixelRatio(ratio);
        m_pageImage.setText(QStringLiteral("page"), QString::number(m_page));
    }
    m_view->update();
}

QImage TPdfStampDialog::stampImage(const QSize &pixels)
{
    if (pixels.isEmpty() || !m_env.RenderStamp)
        return QImage();
    if (m_stampImage.size() != pixels)
        m_stampImage = m_env.RenderStamp(pixels);
    return m_stampImage;
}

void TPdfStampDialog::paintPage(QPainter &painter)
{
    painter.fillRect(m_view->rect(), Qt::white);
    if (m_path.isEmpty())
        return;
    painter.drawImage(m_view->rect(), m_pageImage);
    const qreal ratio = m_view->devicePixelRatioF();
    const double side = sideMm() * pixelsPerMm();
    const QImage stamp = stampImage((QSizeF(side, side) * ratio).toSize());
    for (size_t index = 0; index < m_placements.size(); ++index) {
        const TStampPlacement &placement = m_placements[index];
        if (placement.Page - 1 != m_page)
            continue;
        const QRectF rect = stampRect(placement);
        painter.drawImage(rect, stamp);
        if (int(index) == m_selected) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(-1, -1, 0, 0));
        }
    }
    if (m_hover && !m_dragging && stampAt(*m_hover) < 0) {
        // Where a click would put it, at its true size, kept on the page
        // the same way.
        painter.setOpacity(0.45);
        painter.drawImage(stampRect(centredAt(mmAt(*m_hover))), stamp);
        painter.setOpacity(1);
    }
}

bool TPdfStampDialog::pageKey(QKeyEvent *event)
{
    if (m_path.isEmpty())
        return false;
    const double step = event->modifiers() & Qt::ShiftModifier ? kBigStepMm : kStepMm;
    switch (event->key()) {
    case Qt::Key_Left:
        moveSelected(-step, 0);
        return true;
    case Qt::Key_Right:
        moveSelected(step, 0);
        return true;
    case Qt::Key_Up:
        moveSelected(0, -step);
        return true;
    case Qt::Key_Down:
        moveSelected(0, step);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        removeSelected();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Insert: {
        const QSizeF page = pageSizeMm(m_page);
        placeCentredAt(QPointF(page.width() / 2, page.height() / 2));
        return true;
    }
    case Qt::Key_Space:
        selectNext();
        return true;
    default:
        return false;
    }
}

bool TPdfStampDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport()) {
        if (event->type() == QEvent::Resize)
            Guarded([this] { fitToWidth(); });
        return false;
    }
    if (watched != m_view)
        return QDialog::eventFilter(watched, event);
    bool handled = false;
    Guarded([&] {
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter painter(m_view);
            paintPage(painter);
            handled = true;
            break;
        }
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (m_path.isEmpty() || mouse->button() != Qt::LeftButton)
                break;
            m_view->setFocus(Qt::MouseFocusReason);
            const int hit = stampAt(mouse->position());
            if (hit >= 0) {
                m_selected = hit;
                const TStampPlacement &placement = m_placements[size_t(hit)];
                m_dragGrab = mmAt(mouse->position()) - QPointF(placement.XMm, placement.YMm);
                m_dragging = true;
                m_dragMoved = false;
                updateControls();
            } else {
                placeCentredAt(mmAt(mouse->position()));
            }
            handled = true;
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_hover = mouse->position();
            if (m_dragging && m_selected >= 0) {
                if (!m_dragMoved)
                    remember(); // one undo step for the whole drag
                m_dragMoved = true;
                const QPointF corner = mmAt(mouse->position()) - m_dragGrab;
                TStampPlacement &placement = m_placements[size_t(m_selected)];
                placement = clamped({placement.Page, corner.x(), corner.y()});
            }
            m_view->update();
            handled = true;
            break;
        }
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            m_view->update();
            break;
        case QEvent::Leave:
            m_hover.reset();
            m_view->update();
            break;
        case QEvent::KeyPress:
            handled = pageKey(static_cast<QKeyEvent *>(event));
            break;
        default:
            break;
        }
    });
    return handled;
}

void TPdfStampDialog::updateControls()
{
    // A stamp moved by keys stays in sight.
    if (m_selected >= 0 && !m_dragging) {
        const QRect rect = stampRect(m_placements[size_t(m_selected)]).toAlignedRect();
        m_scroll->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2 + 8, rect.height() / 2 + 8);
    }
    const bool open = !m_path.isEmpty();
    const int count = PageCount();
    m_pageLabel->setText(QString::number(open ? m_page + 1 : 0) + QStringLiteral(" / ") + QString::number(count));
    m_previous->setEnabled(open && m_page > 0);
    m_next->setEnabled(open && m_page + 1 < count);
    const bool onPage = std::any_of(m_placements.begin(), m_placements.end(),
                                    [this](const TStampPlacement &p) { return p.Page - 1 == m_page; });
    m_allPages->setEnabled(open && onPage);
    m_save->setEnabled(open && !m_placements.empty());
    m_view->update();
}
