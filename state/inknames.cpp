/*
 * One fixed table of Japanese ink names and their RGB values serves both the lookup by name and
 * the list of names, so an ink added to the table appears in both, in table order.
 */
#include "inknames.h"

#include <utility>

namespace {

const std::pair<QString, QRgb> kInkNames[] = {
    {QStringLiteral("朱色"), qRgb(0xE0, 0x3C, 0x31)}, {QStringLiteral("黒"), qRgb(0, 0, 0)},
    {QStringLiteral("赤"), qRgb(0xD7, 0x00, 0x0F)},   {QStringLiteral("青"), qRgb(0x00, 0x4E, 0xA2)},
    {QStringLiteral("紺"), qRgb(0x22, 0x3A, 0x70)},   {QStringLiteral("緑"), qRgb(0x00, 0x7B, 0x43)},
    {QStringLiteral("紫"), qRgb(0x88, 0x48, 0x98)},   {QStringLiteral("茶"), qRgb(0x7B, 0x4A, 0x12)},
};

} // namespace

std::optional<QRgb> InkNameRgb(const QString &name)
{
    for (const auto &[ink, rgb] : kInkNames) {
        // The whole name must match exactly.
        if (name == ink)
            return rgb;
    }
    return std::nullopt;
}

QStringList StampColourNames()
{
    QStringList names;
    for (const auto &entry : kInkNames)
        names << entry.first;
    return names;
}
