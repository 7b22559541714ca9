// The reference the start-up benchmark measures the program against: the same
// window, built from the same layout file with Qt's plain widgets in place of
// ours, the same captions in the same Japanese font and a 256 x 256 image, but
// no state files, no locale data, no font list and no single-instance socket.
//
// Given a stamp on its command line (what the program would read from its
// files), it shows what the program shows with it: the items in the list, the
// first one in the fields, the rules' values, today's date, and the stamp
// drawn with a plain painter.
//   soramine_refwindow [--item X Y SIZE LISTED SHOWN FACE]... [--rule X Y LEN WIDTH]...
#include "ui_refwindow.h"
#include "versiondata.h"

#include <QApplication>
#include <QDate>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace {

struct TItem
{
    QString X, Y, Size, Listed, Shown, Face;
};

struct TRuleValues
{
    QString X, Y, Len, Width;
};

// The ring, the texts with their cells' top-left corners at X, Y and the
// rules, in black on white, as the program's stamp is laid out.
QImage drawStamp(const std::vector<TItem> &items, const std::vector<TRuleValues> &rules)
{
    QImage stamp(256, 256, QImage::Format_RGB32);
    stamp.fill(Qt::white);
    if (items.empty() && rules.empty())
        return stamp;
    QPainter painter(&stamp);
    painter.setPen(QPen(Qt::black, 8));
    painter.drawEllipse(QRectF(5, 5, 246, 246));
    for (const TItem &item : items) {
        QFont font(item.Face);
        font.setPointSize(item.Size.toInt());
        painter.setFont(font);
        painter.drawText(QRect(item.X.toInt(), item.Y.toInt(), 256, 256), Qt::AlignLeft | Qt::AlignTop, item.Shown);
    }
    for (const TRuleValues &rule : rules) {
        painter.setPen(QPen(Qt::black, rule.Width.toInt(), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(rule.X.toInt(), rule.Y.toInt(), rule.X.toInt() + rule.Len.toInt(), rule.Y.toInt());
    }
    return stamp;
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<TItem> items;
    std::vector<TRuleValues> rules;
    for (int i = 1; i < argc;) {
        const auto word = [&](int offset) { return QString::fromUtf8(argv[i + offset]); };
        if (word(0) == u"--item" && i + 6 < argc) {
            items.push_back({word(1), word(2), word(3), word(4), word(5), word(6)});
            i += 7;
        } else if (word(0) == u"--rule" && i + 4 < argc) {
            rules.push_back({word(1), word(2), word(3), word(4)});
            i += 5;
        } else {
            return 2;
        }
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget window;
    Ui::TFormMain ui;
    ui.setupUi(&window);
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("IPAゴシック"), QStringLiteral("Noto Sans Mono CJK JP"),
                      QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(17);
    window.setFont(font);
    window.setFixedSize(628, 516);
    // The text box's caption, which the program's labelled edit carries itself.
    auto *caption = new QLabel(QStringLiteral("文字列"), ui.LE_Text->parentWidget());
    caption->move(ui.LE_Text->x(), ui.LE_Text->y() - 22);
    if (!items.empty()) {
        for (const TItem &item : items)
            ui.ComboBox1->addItem(item.Listed);
        ui.ComboBox1->setCurrentIndex(0);
        const TItem &first = items.front();
        ui.LE_Text->setText(first.Listed);
        ui.ComboBoxFont->addItem(first.Face);
        ui.SE_T_SIZE->setText(first.Size);
        ui.SE_T_X->setText(first.X);
        ui.SE_T_Y->setText(first.Y);
        ui.DateTimePicker1->setDate(QDate::currentDate());
    }
    QLineEdit *const ruleFields[2][4] = {{ui.SE_1_X, ui.SE_1_Y, ui.SE_1_LEN, ui.SE_1_WIDTH},
                                         {ui.SE_2_X, ui.SE_2_Y, ui.SE_2_LEN, ui.SE_2_WIDTH}};
    for (std::size_t i = 0; i < rules.size() && i < 2; ++i) {
        const QString values[] = {rules[i].X, rules[i].Y, rules[i].Len, rules[i].Width};
        for (int field = 0; field < 4; ++field)
            ruleFields[i][field]->setText(values[field]);
    }
    ui.Image1->setPixmap(QPixmap::fromImage(drawStamp(items, rules)));
    // The version line the program's status bar shows.
    ui.StatusBar1->showMessage(QString::fromUtf8(VersionData::ProductName) + QStringLiteral(" Ver.")
                               + QString::fromUtf8(VersionData::FileVersion) + u' '
                               + QString::fromUtf8(VersionData::LegalCopyright));
    window.show();
    return app.exec();
}
