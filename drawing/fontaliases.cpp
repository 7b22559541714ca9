#include "fontaliases.h"

namespace {

// Stamp files written on Windows name its stock Japanese and UI faces.
// Drawing them in the nearest installed faces keeps such stamps legible.
struct TFaceAlias
{
    const char16_t *face;
    const char *standIn;
};
constexpr TFaceAlias kFaceAliases[] = {
    {u"ＭＳ ゴシック", "IPAGothic"},   {u"MS Gothic", "IPAGothic"},
    {u"ＭＳ 明朝", "IPAMincho"},       {u"MS Mincho", "IPAMincho"},
    {u"ＭＳ Ｐゴシック", "IPAPGothic"}, {u"MS PGothic", "IPAPGothic"},
    {u"ＭＳ Ｐ明朝", "IPAPMincho"},     {u"MS PMincho", "IPAPMincho"},
    {u"Segoe UI", "DejaVu Sans"},
};

} // namespace

QStringList FaceFamilies(const QString &name)
{
    // The name itself goes first so an installed original still wins.
    QStringList families{name};
    for (const TFaceAlias &alias : kFaceAliases) {
        if (name.compare(QStringView(alias.face), Qt::CaseInsensitive) == 0) {
            families << QString::fromLatin1(alias.standIn);
            break;
        }
    }
    return families;
}

QStringList MappedFaces(const QStringList &installedFamilies)
{
    QStringList faces;
    for (const TFaceAlias &alias : kFaceAliases) {
        if (installedFamilies.contains(QString::fromLatin1(alias.standIn), Qt::CaseInsensitive))
            faces << QString::fromUtf16(alias.face);
    }
    return faces;
}
