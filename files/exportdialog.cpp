/*
 * Lets the user pick format, size, resolution and background for a stamp drawing, then saves it to
 * a file or copies it to the clipboard. The widgets themselves hold the settings: Choice reads
 * them into a checked choice, or into nothing when they do not make a usable one. updatePreview
 * runs after each change and uses that answer to enable the buttons and redraw the preview.
 * SaveClick and CopyClick ask Choice again when pressed, so what goes out follows the widgets at
 * that moment.
 */
#include "exportdialog.h"

#include "system/clipboard.h"
#include "system/transferfiles.h"
#include "widgets/errordisplay.h"
#include "formats/pngfile.h"
#include "stamp/vectorstamp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>


namespace {

// In pixels. updatePreview also derives from it the largest PNG that it still draws in full.
constexpr int kPreviewSide = 200;
const double kSizes[] = {12, 13.5, 15, 16.5, 18, 21};
const int kDpis[] = {300, 600, 1200};

// Six significant digits without trailing zeros: 12.0 gives "12" and 13.5 gives "13.5". The
// decimal point is a dot in every locale, which the size field's validator and Choice both rely
// on.
QString sizeText(double mm)
{
    return QString::number(mm, 'g', 6);
}

// Transparent parts shown as the usual grey checks.
QPixmap onChecks(const QImage &image)
{
    // A new pixmap's content is undefined until painted; the squares below cover all of it, those
    // at the right and bottom edges being clipped.
    QPixmap pixmap(image.size());
    QPainter painter(&pixmap);
    constexpr int check = 8;
    // x and y move in steps of 8, so (x + y) / 8 is column plus row: the square at (8, 0) gives 1
    // and is grey, the one at (8, 8) gives 2 and is white.
    for (int y = 0; y < image.height(); y += check) {
        for (int x = 0; x < image.width(); x += check)
            painter.fillRect(x, y, check, check, ((x + y) / check) % 2 ? QColor(0xcc, 0xcc, 0xcc) : Qt::white);
    }
    painter.drawImage(0, 0, image);
    return pixmap;
}

} // namespace

TExportDialog::TExportDialog(TStampScene scene, TChoice choice, QDate date, QString folder,
                             TAskSavePath askSavePath, QWidget *parent)
    : QDialog(parent), m_scene(std::move(scene)), m_date(date), m_folder(std::move(folder)),
      m_askSavePath(std::move(askSavePath))
{
    setObjectName(QStringLiteral("ExportDialog"));
    setWindowTitle(QStringLiteral("書き出し"));

    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("ExportFormat"));
    m_format->addItem(QStringLiteral("PNG"), int(TExportFormat::Png));
    m_format->addItem(QStringLiteral("SVG"), int(TExportFormat::Svg));
    m_format->addItem(QStringLiteral("PDF"), int(TExportFormat::Pdf));
    // Found by the stored format value, not by position, so the items can be reordered freely.
    m_format->setCurrentIndex(m_format->findData(int(choice.Format)));
    m_format->setAccessibleName(QStringLiteral("形式"));

    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("ExportSize"));
    m_size->setEditable(true);
    // A typed size stays in the edit field and is not added to the list.
    m_size->setInsertPolicy(QComboBox::NoInsert);
    for (const double mm : kSizes)
        m_size->addItem(sizeText(mm));
    // The validator limits typing to three decimals but lets unfinished text stand, such as an
    // empty field, so Choice has to check the range again.
    auto *validator = new QDoubleValidator(TExportOptions::MinSizeMm, TExportOptions::MaxSizeMm, 3, m_size);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    m_size->setValidator(validator);
    // The list's own completion finishes a typed number as the first listed
    // one it begins ("16" shows "16.5" with ".5" selected), and Enter then
    // takes the completion: a size is typed whole or picked, never guessed.
    m_size->setCompleter(nullptr);
    // Set as text, because the size may be one that the list does not hold.
    m_size->setCurrentText(sizeText(choice.Options.SizeMm));
    m_size->setAccessibleName(QStringLiteral("大きさ (直径 mm)"));

    m_dpi = new QComboBox(this);
    m_dpi->setObjectName(QStringLiteral("ExportDpi"));
    for (const int dpi : kDpis)
        m_dpi->addItem(QString::number(dpi), dpi);
    // findData gives -1 for a resolution that is not listed, such as 450. Selecting that would
    // leave the box empty and Choice would read 0 dpi, so the default is selected instead.
    const int dpiIndex = m_dpi->findData(choice.Options.Dpi);
    m_dpi->setCurrentIndex(dpiIndex >= 0 ? dpiIndex : m_dpi->findData(TExportOptions::DefaultDpi));
    m_dpi->setAccessibleName(QStringLiteral("解像度 (dpi)"));

    m_transparent = new QCheckBox(QStringLiteral("透過(&T)"), this);
    m_transparent->setObjectName(QStringLiteral("ExportTransparent"));
    m_transparent->setChecked(choice.Options.Transparent);
    m_transparent->setAccessibleName(QStringLiteral("透過"));

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("ExportPreview"));
    m_preview->setFixedSize(kPreviewSide, kPreviewSide);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setAccessibleName(QStringLiteral("プレビュー"));
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("ExportInfo"));
    m_info->setAccessibleName(QStringLiteral("書き出す内容"));

    auto *form = new QFormLayout;
    const auto addRow = [form, this](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption, this);
        // The buddy makes the caption's & shortcut move the focus to the field.
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addRow(QStringLiteral("形式(&F):"), m_format);
    addRow(QStringLiteral("大きさ (直径 mm)(&S):"), m_size);
    addRow(QStringLiteral("解像度 (dpi)(&R):"), m_dpi);
    form->addRow(QString(), m_transparent);

    auto *buttons = new QDialogButtonBox(this);
    // An action role neither accepts nor rejects the dialog, so it stays open after a save or a
    // copy.
    m_save = buttons->addButton(QStringLiteral("保存…"), QDialogButtonBox::ActionRole);
    m_save->setObjectName(QStringLiteral("ExportSave"));
    m_copy = buttons->addButton(QStringLiteral("実寸でコピー"), QDialogButtonBox::ActionRole);
    m_copy->setObjectName(QStringLiteral("ExportCopy"));
    QPushButton *close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("ExportClose"));
    m_save->setDefault(true);

    auto *top = new QHBoxLayout;
    top->addLayout(form);
    top->addWidget(m_preview);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_info);
    layout->addWidget(buttons);

    // Top to bottom, then the buttons left to right, whatever order the
    // desktop style gives the button box.
    QWidget *const order[] = {m_format, m_size, m_dpi, m_transparent, m_save, m_copy, close};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Connected only now: filling the boxes above changes their values, and updatePreview needs
    // the labels and buttons to exist. The call at the end makes the first preview.
    connect(m_format, &QComboBox::currentIndexChanged, this, &TExportDialog::updatePreview);
    connect(m_size, &QComboBox::currentTextChanged, this, &TExportDialog::updatePreview);
    connect(m_dpi, &QComboBox::currentIndexChanged, this, &TExportDialog::updatePreview);
    connect(m_transparent, &QCheckBox::toggled, this, &TExportDialog::updatePreview);
    connect(m_save, &QPushButton::clicked, this, [this] { Guarded([this] { SaveClick(); }); });
    connect(m_copy, &QPushButton::clicked, this, [this] { Guarded([this] { CopyClick(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updatePreview();
}

// Gives nothing when the size is not a number or is out of range, or when a PNG would exceed the
// pixel limit. The same size and resolution can therefore be refused as PNG and accepted as SVG.
std::optional<TExportDialog::TChoice> TExportDialog::Choice() const
{
    TChoice choice;
    choice.Format = static_cast<TExportFormat>(m_format->currentData().toInt());
    bool ok = false;
    choice.Options.SizeMm = QLocale::c().toDouble(m_size->currentText().trimmed(), &ok);
    if (!ok || !TExportOptions::SizeInRange(choice.Options.SizeMm))
        return std::nullopt;
    // Read even while the two fields are disabled for a vector format; they keep their values for
    // a return to PNG.
    choice.Options.Dpi = m_dpi->currentData().toInt();
    choice.Options.Transparent = m_transparent->isChecked();
    if (choice.Format == TExportFormat::Png && !FitsPixelLimit(choice.Options))
        return std::nullopt;
    return choice;
}

void TExportDialog::updatePreview()
{
    const bool png = static_cast<TExportFormat>(m_format->currentData().toInt()) == TExportFormat::Png;
    // Resolution and background choices matter for PNG only: SVG and PDF
    // are vectors and carry ink alone.
    m_dpi->setEnabled(png);
    m_transparent->setEnabled(png);
    const std::optional<TChoice> choice = Choice();
    m_save->setEnabled(choice.has_value());
    m_copy->setEnabled(choice.has_value());
    if (!choice) {
        // Without a valid choice the old picture must go, or it would show a stamp that cannot be
        // saved.
        m_previewImage = QImage();
        m_preview->clear();
        m_info->setText(QStringLiteral("大きさは %1 から %2 mm の数で、PNG は %3 ピクセル角までです")
                            .arg(TExportOptions::MinSizeMm).arg(TExportOptions::MaxSizeMm)
                            .arg(TExportOptions::MaxPixels));
        return;
    }
    const TExportOptions &options = choice->Options;
    // The side of the whole square, worked out from the diameter the user enters.
    const QString side = QString::number(StampSideMm(options.SizeMm), 'f', 2);
    if (png) {
        // With a preview of 200 pixels the limit is 800: a PNG up to that is drawn as it will be
        // saved and then scaled, while a larger one is drawn directly at 200, which keeps each
        // change of a field cheap.
        const int pixels = StampSidePixels(options.SizeMm, options.Dpi);
        // What the file will hold; a large one is shown by the same drawing
        // at the preview's size.
        m_previewImage = pixels <= 4 * kPreviewSide ? StampImage(m_scene, options)
                                                    : RenderSceneImage(m_scene, kPreviewSide, options.Transparent);
        m_info->setText(QStringLiteral("PNG %1 × %1 ピクセル、%2 mm 角、%3 dpi").arg(pixels).arg(side).arg(options.Dpi));
    } else {
        m_previewImage = RenderSceneImage(m_scene, kPreviewSide, true);
        m_info->setText(QStringLiteral("%1 %2 mm 角 (ベクター、背景なし)")
                            .arg(ExportExtension(choice->Format).toUpper(), side));
    }
    const QImage fitted = m_previewImage.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Vector formats have no background, so they get the checks whatever the transparency box
    // says.
    const bool clear = !png || options.Transparent;
    m_preview->setPixmap(clear ? onChecks(fitted) : QPixmap::fromImage(fitted));
    m_preview->setAccessibleDescription(m_info->text());
}

void TExportDialog::SaveClick()
{
    const std::optional<TChoice> choice = Choice();
    if (!choice || !m_askSavePath)
        return;
    const QString path = m_askSavePath(this, QStringLiteral("書き出し"),
                                       QDir(m_folder).filePath(StampFileName(m_date, choice->Format)));
    // An empty path means no file was chosen; the folder and the saved mark stay as they were.
    if (path.isEmpty())
        return;
    // Comes before the two assignments, so an exception from the export leaves the folder and the
    // saved mark unchanged.
    ExportStampFile(path, m_scene, choice->Format, choice->Options);
    // The next save in this dialog starts from the folder just used.
    m_folder = QFileInfo(path).absolutePath();
    m_saved = true;
}

void TExportDialog::CopyClick()
{
    const std::optional<TChoice> choice = Choice();
    if (!choice)
        return;
    // Drawn afresh at the full chosen size, since the preview image may be a smaller drawing.
    const QImage image = StampImage(m_scene, choice->Options);
    const QByteArray svg = StampSvg(m_scene, choice->Options);
    // The same SVG as a file too, as a drag of the stamp offers it.
    const QString svgPath = WriteTransferFile(StampFileName(m_date, TExportFormat::Svg), svg);
    // The resolution goes along with the PNG, because pixels alone do not tell how many
    // millimetres they cover.
    ClipboardAssignStampFiles(image, EncodePng(image, choice->Options.Dpi), svg, svgPath);
}
