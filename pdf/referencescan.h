#pragma once

#include <QtGlobal>

#include <cstddef>

// The largest object number a reader must accept: numbers past it are
// refused, and so is a /Size past one more than it.
inline constexpr int kMaxPdfObjectNumber = 8388607;

// The highest object number that bytes refer to ("n g R"), read as they
// come in pieces of any size: a file's bytes as they are, and the inflated
// data of its object streams. Written here rather than asked of qpdf: qpdf
// learns the numbers its objects name only by parsing every object of the
// file into memory, which for a file of thousands of pages costs far more
// than the stamp. It never says less than a parse would find: tokens may be
// parted by comments as well as white space, and a '%' inside a string
// (which a scan of raw bytes cannot tell) leaves the rest of the bytes read
// as before (short of eight references open at once, comments holding
// all but one, which only a stream's data could make). It may say more (a
// reference written inside a string, or bytes of a stream's data that
// happen to read as one): new objects then start a little higher, which
// costs nothing. Numbers past kMaxPdfObjectNumber are not counted: no
// object of an update is ever given one.
class TReferenceScan final
{
public:
    void Add(const char *data, size_t size);
    // 0 when nothing was referred to.
    qint64 Highest() const { return m_highest; }

private:
    // A possible "n g R" being read: how far, and n.
    enum class Stage : unsigned char { Number, Gap1, Comment1, Generation, Gap2, Comment2 };
    struct Candidate
    {
        Stage At;
        qint64 Number;
    };
    static constexpr size_t kMaxCandidates = 8;

    qint64 m_highest = 0;
    bool m_afterDigit = false; // the last byte was a digit
    Candidate m_candidates[kMaxCandidates];
    size_t m_count = 0;
};
