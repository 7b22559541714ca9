#include "widgets/windowfont.h"

#include <QStringList>

QFont WindowFont()
{
    QFont font;
    // The first face is the one the layout was designed for; the others are
    // fixed-pitch Japanese gothics of the same proportions found on Linux.
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                      QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック"),
                      QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("VL Gothic"),
                      QStringLiteral("TakaoGothic")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(17);
    font.setBold(false);
    font.setItalic(false);
    return font;
}
