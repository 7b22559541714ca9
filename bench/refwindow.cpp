// The reference the start-up benchmark measures the program against: the same
// window, built from the same layout file with Qt's plain widgets in place of
// ours, the same captions in the same Japanese font and a 256 x 256 image, but
// no state files, no locale data, no font list and no single-instance socket.
#include "ui_refwindow.h"
#include "versiondata.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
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
    QImage stamp(256, 256, QImage::Format_RGB32);
    stamp.fill(Qt::white);
    ui.Image1->setPixmap(QPixmap::fromImage(stamp));
    // The version line the program's status bar shows.
    ui.StatusBar1->showMessage(QString::fromUtf8(VersionData::ProductName) + QStringLiteral(" Ver.")
                               + QString::fromUtf8(VersionData::FileVersion) + u' '
                               + QString::fromUtf8(VersionData::LegalCopyright));
    window.show();
    return app.exec();
}
