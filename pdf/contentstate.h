#pragma once

#include <qpdf/Pipeline.hh>

#include <QtGlobal>

#include <optional>
#include <string>

// What a page's content leaves open at its end, and how many more Q it has
// than q: the stamp must be drawn in the state the page began with. The
// decoded content is written to this pipeline and read as it goes by, in a
// few bytes of state whatever its size. qpdf's own tokenizing pipeline
// holds the whole content, and each token's text twice over: seven times
// the content for one long string. Only operators outside strings, names,
// comments and inline images count here, so only they are told apart, as
// qpdf's tokenizer tells them; where an inline image ends is found as qpdf
// finds it, with that tokenizer judging the tokens after each "EI".
class TContentState final : public Pipeline
{
public:
    TContentState();
    Q_DISABLE_COPY_MOVE(TContentState)

    void write(unsigned char const *data, size_t length) override;
    void finish() override;

    // Drawn before the page's content: one q to undo what the content
    // changes, and one more for each Q of the content that has no q.
    std::string before() const;
    // Drawn after it, before the stamp: ends a text object and marked
    // content left open (the stamp would otherwise be part of them, hidden
    // with an optional layer, say), then restores the state the page began with.
    std::string after() const;

private:
    enum class TLex { Between, Comment, String, StringEscape, LessThan, HexString, Name, Word, Image };
    enum class TCheck { Good, Bad, More };

    void consume(const char *data, size_t length, bool final);
    size_t lex(const char *data, size_t length);
    void begin(char c);
    void endWord();
    bool endImage(bool final, size_t &rest);
    TCheck checkAfter(size_t from, bool final, size_t &end) const;
    void keepFrom(size_t index);

    TLex m_lex = TLex::Between;
    // A word's first few characters: the operators counted are shorter.
    char m_word[4] = {};
    size_t m_wordLength = 0;
    qint64 m_depth = 0; // of parentheses in a string
    // The inline image being read, from where an "EI" may still end it, and
    // what follows it in the same write.
    std::string m_image;
    size_t m_searchFrom = 0;
    std::optional<size_t> m_failed; // the last "EI" whose next tokens looked wrong

    qint64 m_open = 0;
    qint64 m_unmatched = 0;
    qint64 m_marked = 0;
    bool m_inText = false;
};
