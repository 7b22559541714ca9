// Parses arbitrary bytes as a profile file and checks that the model keeps
// every byte it does not change: an untouched file serialises to the input,
// and a write changes the one key only.
#include "formats/profilefile.h"

#include <QByteArrayList>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

struct Probe
{
    const char16_t *section;
    const char16_t *key;
};

const Probe probes[] = {
    {u"Form", u"Top"}, {u"Form", u"Left"}, {u"Line1", u"X"}, {u"Line1", u"WIDTH"},
    {u"Line2", u"Y"},  {u"A", u"k"},       {u"", u"k"},
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameKey(QStringView s1, QStringView k1, QStringView s2, QStringView k2)
{
    return s1.trimmed().compare(s2.trimmed(), Qt::CaseInsensitive) == 0
        && k1.trimmed().compare(k2.trimmed(), Qt::CaseInsensitive) == 0;
}

// Writes one key, then checks the result reads back and leaves the other
// probes as they were.
void writeAndCheck(TProfileFile &profile, QStringView section, QStringView key, const QString &value,
                   bool exactReadBack)
{
    std::optional<QString> before[std::size(probes)];
    for (std::size_t i = 0; i < std::size(probes); ++i)
        before[i] = profile.Value(probes[i].section, probes[i].key);

    const QByteArray old = profile.Serialize();
    if (!profile.SetValue(section, key, value)) {
        check(profile.Serialize() == old);
        return;
    }
    const QByteArray written = profile.Serialize();
    const TProfileFile reread = TProfileFile::Parse(written);
    check(reread.Serialize() == written);
    check(reread.FileEncoding() == profile.FileEncoding());

    const std::optional<QString> readBack = reread.Value(section, key);
    check(readBack.has_value());
    if (exactReadBack)
        check(*readBack == value);

    for (std::size_t i = 0; i < std::size(probes); ++i) {
        if (!sameKey(section, key, probes[i].section, probes[i].key))
            check(reread.Value(probes[i].section, probes[i].key) == before[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TProfileFile profile = TProfileFile::Parse(bytes);
    check(profile.Serialize() == bytes);
    for (const Probe &probe : probes)
        (void)profile.Value(probe.section, probe.key);

    if (size == 0)
        return 0;

    // An integer into one of the probe keys, as the settings code writes them.
    const Probe &target = probes[data[0] % std::size(probes)];
    std::int32_t number = 0;
    for (std::size_t i = 1; i < size && i < 5; ++i)
        number = std::int32_t(std::uint32_t(number) << 8 | data[i]);
    writeAndCheck(profile, target.section, target.key, QString::number(number), true);

    // Then names and a value taken from the input's tail ("section\1key\1value"),
    // to exercise the names the line structure cannot hold.
    const qsizetype tail = qMin<qsizetype>(bytes.size(), 32);
    const QList<QByteArray> parts = bytes.last(tail).split('\x01');
    if (parts.size() == 3) {
        const QString section = QString::fromUtf8(parts[0]);
        const QString key = QString::fromUtf8(parts[1]);
        const QString value = QString::fromUtf8(parts[2]);
        const bool plain = value == value.trimmed()
            && !(value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front());
        writeAndCheck(profile, section, key, value, plain);
    }
    return 0;
}
