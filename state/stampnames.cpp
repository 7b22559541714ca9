/*
 * Turns text into what a named stamp needs: a file path built from its name, and an opaque colour.
 * StampNameProblem judges the normalised name and returns a message for the first rule it breaks.
 * The path functions apply the same normalisation but check nothing, so a name has to pass
 * StampNameProblem before a path is built from it. ParseStampColour tries ink names, then "#"
 * digits, then the SVG table, and std::nullopt means that nothing matched. No function here keeps
 * state between calls.
 */
#include "stampnames.h"

#include "inknames.h"

#include <QDir>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The SVG colour names QColor knows, and their colours, sorted by name.
// Kept here because QColor's table is in Qt Gui; tst_namedstamps checks
// the table and the parse against QColor::fromString for every name.
struct TNamedRgb
{
    const char *Name;
    QRgb Rgb;
};
// The order must be the byte order of strcmp, as svgColour searches by halves: an entry out of
// place can make itself or others impossible to find. Both spellings of a grey need their own
// entry, since the lookup knows no synonyms.
constexpr TNamedRgb kSvgColours[] = {
    {"aliceblue", 0xfff0f8ff},
    {"antiquewhite", 0xfffaebd7},
    {"aqua", 0xff00ffff},
    {"aquamarine", 0xff7fffd4},
    {"azure", 0xfff0ffff},
    {"beige", 0xfff5f5dc},
    {"bisque", 0xffffe4c4},
    {"black", 0xff000000},
    {"blanchedalmond", 0xffffebcd},
    {"blue", 0xff0000ff},
    {"blueviolet", 0xff8a2be2},
    {"brown", 0xffa52a2a},
    {"burlywood", 0xffdeb887},
    {"cadetblue", 0xff5f9ea0},
    {"chartreuse", 0xff7fff00},
    {"chocolate", 0xffd2691e},
    {"coral", 0xffff7f50},
    {"cornflowerblue", 0xff6495ed},
    {"cornsilk", 0xfffff8dc},
    {"crimson", 0xffdc143c},
    {"cyan", 0xff00ffff},
    {"darkblue", 0xff00008b},
    {"darkcyan", 0xff008b8b},
    {"darkgoldenrod", 0xffb8860b},
    {"darkgray", 0xffa9a9a9},
    {"darkgreen", 0xff006400},
    {"darkgrey", 0xffa9a9a9},
    {"darkkhaki", 0xffbdb76b},
    {"darkmagenta", 0xff8b008b},
    {"darkolivegreen", 0xff556b2f},
    {"darkorange", 0xffff8c00},
    {"darkorchid", 0xff9932cc},
    {"darkred", 0xff8b0000},
    {"darksalmon", 0xffe9967a},
    {"darkseagreen", 0xff8fbc8f},
    {"darkslateblue", 0xff483d8b},
    {"darkslategray", 0xff2f4f4f},
    {"darkslategrey", 0xff2f4f4f},
    {"darkturquoise", 0xff00ced1},
    {"darkviolet", 0xff9400d3},
    {"deeppink", 0xffff1493},
    {"deepskyblue", 0xff00bfff},
    {"dimgray", 0xff696969},
    {"dimgrey", 0xff696969},
    {"dodgerblue", 0xff1e90ff},
    {"firebrick", 0xffb22222},
    {"floralwhite", 0xfffffaf0},
    {"forestgreen", 0xff228b22},
    {"fuchsia", 0xffff00ff},
    {"gainsboro", 0xffdcdcdc},
    {"ghostwhite", 0xfff8f8ff},
    {"gold", 0xffffd700},
    {"goldenrod", 0xffdaa520},
    {"gray", 0xff808080},
    {"green", 0xff008000},
    {"greenyellow", 0xffadff2f},
    {"grey", 0xff808080},
    {"honeydew", 0xfff0fff0},
    {"hotpink", 0xffff69b4},
    {"indianred", 0xffcd5c5c},
    {"indigo", 0xff4b0082},
    {"ivory", 0xfffffff0},
    {"khaki", 0xfff0e68c},
    {"lavender", 0xffe6e6fa},
    {"lavenderblush", 0xfffff0f5},
    {"lawngreen", 0xff7cfc00},
    {"lemonchiffon", 0xfffffacd},
    {"lightblue", 0xffadd8e6},
    {"lightcoral", 0xfff08080},
    {"lightcyan", 0xffe0ffff},
    {"lightgoldenrodyellow", 0xfffafad2},
    {"lightgray", 0xffd3d3d3},
    {"lightgreen", 0xff90ee90},
    {"lightgrey", 0xffd3d3d3},
    {"lightpink", 0xffffb6c1},
    {"lightsalmon", 0xffffa07a},
    {"lightseagreen", 0xff20b2aa},
    {"lightskyblue", 0xff87cefa},
    {"lightslategray", 0xff778899},
    {"lightslategrey", 0xff778899},
    {"lightsteelblue", 0xffb0c4de},
    {"lightyellow", 0xffffffe0},
    {"lime", 0xff00ff00},
    {"limegreen", 0xff32cd32},
    {"linen", 0xfffaf0e6},
    {"magenta", 0xffff00ff},
    {"maroon", 0xff800000},
    {"mediumaquamarine", 0xff66cdaa},
    {"mediumblue", 0xff0000cd},
    {"mediumorchid", 0xffba55d3},
    {"mediumpurple", 0xff9370db},
    {"mediumseagreen", 0xff3cb371},
    {"mediumslateblue", 0xff7b68ee},
    {"mediumspringgreen", 0xff00fa9a},
    {"mediumturquoise", 0xff48d1cc},
    {"mediumvioletred", 0xffc71585},
    {"midnightblue", 0xff191970},
    {"mintcream", 0xfff5fffa},
    {"mistyrose", 0xffffe4e1},
    {"moccasin", 0xffffe4b5},
    {"navajowhite", 0xffffdead},
    {"navy", 0xff000080},
    {"oldlace", 0xfffdf5e6},
    {"olive", 0xff808000},
    {"olivedrab", 0xff6b8e23},
    {"orange", 0xffffa500},
    {"orangered", 0xffff4500},
    {"orchid", 0xffda70d6},
    {"palegoldenrod", 0xffeee8aa},
    {"palegreen", 0xff98fb98},
    {"paleturquoise", 0xffafeeee},
    {"palevioletred", 0xffdb7093},
    {"papayawhip", 0xffffefd5},
    {"peachpuff", 0xffffdab9},
    {"peru", 0xffcd853f},
    {"pink", 0xffffc0cb},
    {"plum", 0xffdda0dd},
    {"powderblue", 0xffb0e0e6},
    {"purple", 0xff800080},
    {"red", 0xffff0000},
    {"rosybrown", 0xffbc8f8f},
    {"royalblue", 0xff4169e1},
    {"saddlebrown", 0xff8b4513},
    {"salmon", 0xfffa8072},
    {"sandybrown", 0xfff4a460},
    {"seagreen", 0xff2e8b57},
    {"seashell", 0xfffff5ee},
    {"sienna", 0xffa0522d},
    {"silver", 0xffc0c0c0},
    {"skyblue", 0xff87ceeb},
    {"slateblue", 0xff6a5acd},
    {"slategray", 0xff708090},
    {"slategrey", 0xff708090},
    {"snow", 0xfffffafa},
    {"springgreen", 0xff00ff7f},
    {"steelblue", 0xff4682b4},
    {"tan", 0xffd2b48c},
    {"teal", 0xff008080},
    {"thistle", 0xffd8bfd8},
    {"tomato", 0xffff6347},
    {"turquoise", 0xff40e0d0},
    {"violet", 0xffee82ee},
    {"wheat", 0xfff5deb3},
    {"white", 0xffffffff},
    {"whitesmoke", 0xfff5f5f5},
    {"yellow", 0xffffff00},
    {"yellowgreen", 0xff9acd32},
};

// Folds text into a plain lower-case key on the stack, then looks that key up by binary search.
// "Dark Blue" becomes "darkblue" and gives 0xff00008b.
std::optional<QRgb> svgColour(QStringView text)
{
    // Case and blanks do not count, as in QColor::fromString.
    char key[256];
    std::size_t length = 0;
    for (const QChar c : text) {
        // Only the plain space is skipped. A tab inside the text stays in the key, which then
        // matches no entry.
        if (c == u' ')
            continue;
        const char16_t u = c.unicode();
        // The names are all ASCII, so any other character settles the answer at once. The + 1
        // keeps a place for the terminator strcmp needs: the key holds at most 255 characters, and
        // a longer text is refused, not cut.
        if (u > 0x7f || length + 1 >= sizeof key)
            return std::nullopt;
        key[length++] = char(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
    }
    key[length] = '\0';
    // lower_bound gives the first entry not less than the key, which need not be equal to it: "re"
    // lands on "red", and a key after "yellowgreen" lands on the end. Hence both tests below, the
    // end first, as it must not be dereferenced.
    const auto found = std::lower_bound(std::begin(kSvgColours), std::end(kSvgColours), key,
                                        [](const TNamedRgb &entry, const char *name) { return std::strcmp(entry.Name, name) < 0; });
    if (found == std::end(kSvgColours) || std::strcmp(found->Name, key) != 0)
        return std::nullopt;
    return found->Rgb;
}

// Expects exactly 3 or 6 digits without the "#". ParseStampColour checks the length, and this
// function only checks that each character is a hex digit.
std::optional<QRgb> hexColour(QStringView digits)
{
    uint value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const int digit = u >= '0' && u <= '9' ? u - '0'
            : u >= 'a' && u <= 'f'             ? u - 'a' + 10
            : u >= 'A' && u <= 'F'             ? u - 'A' + 10
                                               : -1;
        if (digit < 0)
            return std::nullopt;
        // Each digit adds four bits, so six digits fill 24 and cannot overflow.
        value = value << 4 | uint(digit);
    }
    if (digits.size() == 3) {
        // A short form doubles each digit, and times 0x11 does that: "f80" gives 0xf, 0x8 and 0x0,
        // which become 0xff, 0x88 and 0x00, as "ff8800" would.
        const uint r = (value >> 8) & 0xf, g = (value >> 4) & 0xf, b = value & 0xf;
        return qRgb(int(r * 0x11), int(g * 0x11), int(b * 0x11));
    }
    // Six digits leave the top byte zero, which would be fully transparent; the OR makes it
    // opaque.
    return 0xff000000u | value;
}

} // namespace

// A name is kept, looked for and shown in one normal form (NFC): が typed
// as one character and が made of か and a combining mark are one name,
// whichever way an input method or a file system spelled it.
QString NormalStampName(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

QString NamedStampExtension()
{
    return QStringLiteral(".json");
}

QString NamedStampFileName(const QString &name)
{
    return NormalStampName(name) + NamedStampExtension();
}

QString NamedStampPath(const QString &folder, const QString &name)
{
    // filePath returns an absolute name as it is, without the folder, so the ban on separators in
    // StampNameProblem is what keeps the file inside it.
    return QDir(folder).filePath(NamedStampFileName(name));
}

QString StampNameProblem(const QString &givenName)
{
    // A name that came as bytes other than UTF-8 holds lone surrogates (see
    // DecodeFileName): it could be saved under those bytes, but never be
    // listed, typed or shown.
    if (!givenName.isValidUtf16())
        return QStringLiteral("印影の名前が UTF-8 の文字ではありません");
    const QString name = NormalStampName(givenName);
    // Comes before the test for outer blanks, which a name of blanks alone would also fail, with a
    // less fitting message.
    if (name.trimmed().isEmpty())
        return QStringLiteral("印影の名前がありません");
    if (name != name.trimmed())
        return QStringLiteral("印影の名前の前後に空白は使えません");
    // Counts UTF-16 units after normalising: が typed as two code points counts once, but a
    // character outside the basic plane counts twice.
    if (name.size() > kMaxStampNameLength)
        return QStringLiteral("印影の名前は %1 文字までです").arg(kMaxStampNameLength);
    // This also rules out "." and "..", which name folders.
    if (name.startsWith(u'.'))
        return QStringLiteral("印影の名前は「.」で始められません");
    for (const QChar c : name) {
        // Format characters, such as a zero-width space, are refused because two names could look
        // alike and still differ. A control character has no shape to show, so the message uses a
        // word for it.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || QStringView(u"/\\:*?\"<>|").contains(c))
            return QStringLiteral("印影の名前に「%1」は使えません").arg(c.category() == QChar::Other_Control ? QStringLiteral("制御文字") : QString(c));
    }
    return QString();
}

std::optional<QRgb> ParseStampColour(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The OR forces full opacity whatever alpha the ink table gives.
    if (const std::optional<QRgb> ink = InkNameRgb(trimmed))
        return 0xff000000u | *ink;
    // "#rgb" and "#rrggbb" and the SVG names; not Qt's "#aarrggbb" nor its
    // 12- and 16-bit forms.
    if (trimmed.startsWith(u'#')) {
        // The "#" counts too: 4 means three digits and 7 means six. hexColour relies on this test.
        if (trimmed.size() != 4 && trimmed.size() != 7)
            return std::nullopt;
        return hexColour(QStringView(trimmed).mid(1));
    }
    return svgColour(trimmed);
}
