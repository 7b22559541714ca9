#include "contentstate.h"

#include <qpdf/InputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// The bytes of an inline image looked at past an "EI" to judge it, and kept
// after one judged wrong (which ends the image if no later one does), at
// most: image data is rarely more than a few kilobytes.
constexpr size_t kImageLookahead = size_t(1) << 20;
// Tokens after an "EI" that must look like content for it to end the image.
constexpr int kTokensChecked = 10;

// Classes of bytes as qpdf's tokenizer has them, one look-up a byte.
enum : unsigned char { kSpace = 1, kDelimiter = 2, kHex = 4 };

struct TClasses
{
    unsigned char Of[256] = {};
    TClasses()
    {
        for (int c = 0; c < 256; ++c) {
            const char ch = char(c);
            if (ch == '\0' || QUtil::is_space(ch))
                Of[c] |= kSpace | kDelimiter;
            if (QUtil::is_hex_digit(ch))
                Of[c] |= kHex;
        }
        for (unsigned char c : std::string_view("()<>[]{}/%"))
            Of[c] |= kDelimiter;
    }
};

const TClasses kClasses;

inline bool isSpace(char c)
{
    return kClasses.Of[static_cast<unsigned char>(c)] & kSpace;
}

inline bool isDelimiter(char c)
{
    return kClasses.Of[static_cast<unsigned char>(c)] & kDelimiter;
}

// A word such as content has: operators are letters (and '*'); numbers
// and other runs without letters pass too. Letters mixed with anything
// else, or control characters, are image data.
bool plausibleWord(const std::string &word)
{
    bool alpha = false, other = false;
    for (char c : word) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*')
            alpha = true;
        else if (static_cast<signed char>(c) < 32 && !isSpace(c))
            return false;
        else
            other = true;
    }
    return !(alpha && other);
}

// Bytes held elsewhere as qpdf's input, for its tokenizer to read without
// a copy; they must outlive it.
class TViewSource final : public InputSource
{
public:
    TViewSource(const char *data, size_t size) : m_data(data), m_size(qpdf_offset_t(size)) {}

    qpdf_offset_t findAndSkipNextEOL() override
    {
        while (m_position < m_size && m_data[m_position] != '\r' && m_data[m_position] != '\n')
            ++m_position;
        const qpdf_offset_t result = m_position;
        while (m_position < m_size && (m_data[m_position] == '\r' || m_data[m_position] == '\n'))
            ++m_position;
        return result;
    }
    std::string const &getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override
    {
        const qpdf_offset_t base = whence == SEEK_CUR ? m_position : whence == SEEK_END ? m_size : 0;
        m_position = std::clamp<qpdf_offset_t>(base + offset, 0, m_size);
    }
    void rewind() override { m_position = 0; }
    size_t read(char *buffer, size_t length) override
    {
        last_offset = m_position;
        const size_t count = size_t(std::min<qpdf_offset_t>(qpdf_offset_t(length), m_size - m_position));
        std::memcpy(buffer, m_data + m_position, count);
        m_position += qpdf_offset_t(count);
        return count;
    }
    void unreadCh(char) override
    {
        if (m_position > 0)
            --m_position;
    }

private:
    const char *m_data;
    qpdf_offset_t m_size;
    qpdf_offset_t m_position = 0;
    std::string m_name = "inline image";
};

std::string repeated(const std::string &text, qint64 times)
{
    std::string out;
    for (qint64 i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace

TContentState::TContentState() : Pipeline("content state", nullptr) {}

void TContentState::write(unsigned char const *data, size_t length)
{
    consume(reinterpret_cast<const char *>(data), length, false);
}

void TContentState::finish()
{
    consume(nullptr, 0, true);
    if (m_lex == TLex::Word)
        endWord();
    m_lex = TLex::Between;
}

std::string TContentState::before() const
{
    return repeated("q\n", 1 + m_unmatched);
}

std::string TContentState::after() const
{
    return std::string("\n") + (m_inText ? "ET\n" : "") + repeated("EMC\n", m_marked) + repeated("Q\n", 1 + m_open);
}

void TContentState::consume(const char *data, size_t length, bool final)
{
    size_t i = 0;
    if (m_lex != TLex::Image) {
        i = lex(data, length);
        if (m_lex != TLex::Image)
            return;
        m_image.clear();
        m_searchFrom = 0;
        m_failed.reset();
    }
    m_image.append(data + i, length - i);
    // What follows an image is lexed where it lies, and an image it begins
    // is looked at there too: no copy, and no recursion however many
    // images one write holds.
    for (;;) {
        size_t rest = 0;
        if (!endImage(final, rest))
            return;
        const size_t j = rest + lex(m_image.data() + rest, m_image.size() - rest);
        if (m_lex != TLex::Image) {
            m_image.clear();
            return;
        }
        m_searchFrom = j;
        m_failed.reset();
    }
}

// Reads the bytes until an inline image's data begins (after the "ID" and
// its separator) or they end, and returns how many it read. Each state
// runs through the bytes it keeps in a loop of its own: a page's content is
// mostly numbers, spaces and hex strings, passed over a table look-up a byte.
size_t TContentState::lex(const char *data, size_t length)
{
    const char *p = data;
    const char *const end = data + length;
    while (p < end) {
        switch (m_lex) {
        case TLex::Comment:
            while (p < end && *p != '\r' && *p != '\n')
                ++p;
            if (p < end) {
                ++p;
                m_lex = TLex::Between;
            }
            break;
        case TLex::String:
            while (p < end) {
                const char c = *p++;
                if (c == '\\') {
                    if (p == end) {
                        m_lex = TLex::StringEscape;
                        break;
                    }
                    // Whatever it is, a parenthesis included, it is the string's.
                    ++p;
                } else if (c == '(') {
                    ++m_depth;
                } else if (c == ')' && --m_depth == 0) {
                    m_lex = TLex::Between;
                    break;
                }
            }
            break;
        case TLex::StringEscape:
            ++p;
            m_lex = TLex::String;
            break;
        case TLex::LessThan:
            if (*p == '<') {
                ++p;
                m_lex = TLex::Between; // a dictionary begins
                break;
            }
            m_lex = TLex::HexString;
            break;
        case TLex::HexString:
            // '>' ends it; so does any other byte that is neither hex nor
            // space, as a bad token of which it is the last.
            while (p < end && (kClasses.Of[static_cast<unsigned char>(*p)] & (kHex | kSpace)))
                ++p;
            if (p < end) {
                ++p;
                m_lex = TLex::Between;
            }
            break;
        case TLex::Name:
            while (p < end && !isDelimiter(*p))
                ++p;
            if (p < end)
                m_lex = TLex::Between; // the delimiter begins what follows
            break;
        case TLex::Word:
            while (p < end && !isDelimiter(*p)) {
                if (m_wordLength < sizeof m_word)
                    m_word[m_wordLength++] = *p;
                ++p;
            }
            if (p < end) {
                endWord();
                // The byte after "ID" is the image's separator; its data
                // begins after it. Any other delimiter begins what follows.
                if (m_lex == TLex::Image)
                    return size_t(p + 1 - data);
            }
            break;
        case TLex::Between:
            while (p < end && isSpace(*p))
                ++p;
            if (p < end)
                begin(*p++);
            break;
        case TLex::Image:
            return size_t(p - data);
        }
    }
    return length;
}

// What a byte met between tokens begins.
void TContentState::begin(char c)
{
    switch (c) {
    case '%':
        m_lex = TLex::Comment;
        return;
    case '(':
        m_lex = TLex::String;
        m_depth = 1;
        return;
    case '<':
        m_lex = TLex::LessThan;
        return;
    case '/':
        m_lex = TLex::Name;
        return;
    case ')':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
        return;
    default:
        m_lex = TLex::Word;
        m_word[0] = c;
        m_wordLength = 1;
        return;
    }
}

void TContentState::endWord()
{
    m_lex = TLex::Between;
    const std::string_view word(m_word, m_wordLength);
    if (word == "q") {
        ++m_open;
    } else if (word == "Q") {
        if (m_open > 0)
            --m_open;
        else
            ++m_unmatched;
    } else if (word == "BT") {
        m_inText = true;
    } else if (word == "ET") {
        m_inText = false;
    } else if (word == "BMC" || word == "BDC") {
        ++m_marked;
    } else if (word == "EMC") {
        if (m_marked > 0)
            --m_marked;
    } else if (word == "ID") {
        m_lex = TLex::Image;
    }
}

// The image ends before the first "EI" followed by a delimiter (or the end)
// whose next tokens look like content; if none does, before the last such
// "EI", and with none at all at the end of the content. (qpdf's tokenizer
// takes an "EI" right after the separator for no end at all; readers end
// the image there, and so does this.) True with where the bytes after the
// image begin in rest, the "EI" first; false while more of the image is
// needed.
bool TContentState::endImage(bool final, size_t &rest)
{
    for (;;) {
        const size_t at = m_image.find("EI", m_searchFrom);
        if (at == std::string::npos || (at + 2 == m_image.size() && !final)) {
            if (final)
                break;
            // An "E" at the end may begin the next one.
            if (at != std::string::npos)
                m_searchFrom = at;
            else if (!m_image.empty())
                m_searchFrom = std::max(m_searchFrom, m_image.size() - 1);
            keepFrom(m_searchFrom);
            return false;
        }
        if (at + 2 < m_image.size() && !isDelimiter(m_image[at + 2])) {
            m_searchFrom = at + 1;
            continue;
        }
        size_t end = 0;
        const TCheck check = checkAfter(at + 2, final || m_image.size() - at >= kImageLookahead, end);
        if (check == TCheck::More) {
            m_searchFrom = at;
            keepFrom(at);
            return false;
        }
        if (check == TCheck::Good) {
            rest = at;
            m_lex = TLex::Between;
            return true;
        }
        m_failed = at;
        m_searchFrom = std::max(end, at + 2);
    }
    rest = m_failed.value_or(m_image.size());
    m_lex = TLex::Between;
    return true;
}

// Reads the tokens after an "EI" with qpdf's tokenizer, as qpdf judges
// one: More when they run past the bytes at hand and more may come; end is
// where the tokens read end.
TContentState::TCheck TContentState::checkAfter(size_t from, bool final, size_t &end) const
{
    const size_t ahead = std::min(m_image.size() - from, kImageLookahead);
    const auto input = std::make_shared<TViewSource>(m_image.data() + from, ahead);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    for (int i = 0; i < kTokensChecked; ++i) {
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "inline image", true);
        if (!final && size_t(input->tell()) >= ahead)
            return TCheck::More;
        end = from + size_t(input->tell());
        if (token.getType() == QPDFTokenizer::tt_eof)
            return TCheck::Good;
        if (token.getType() == QPDFTokenizer::tt_bad
            || (token.getType() == QPDFTokenizer::tt_word && !plausibleWord(token.getValue())))
            return TCheck::Bad;
    }
    return TCheck::Good;
}

// Drops the image's bytes before index, and the "EI" judged wrong with
// them when keeping it would hold more than the bound.
void TContentState::keepFrom(size_t index)
{
    if (m_failed && m_image.size() - *m_failed <= kImageLookahead)
        index = std::min(index, *m_failed);
    else
        m_failed.reset();
    m_image.erase(0, index);
    m_searchFrom -= std::min(m_searchFrom, index);
    if (m_failed)
        *m_failed -= index;
}
