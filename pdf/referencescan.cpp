#include "referencescan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool isPdfSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Whether any of the eight bytes is a digit: the test for a byte between
// two values, done on all eight at once.
bool hasDigit(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kBelow = '0' - 1, kAbove = '9' + 1;
    const std::uint64_t low = word & (kOnes * 127);
    return (((kOnes * (127 + kAbove) - low) & ~word & (low + kOnes * (127 - kBelow))) & (kOnes * 128)) != 0;
}

} // namespace

void TReferenceScan::Add(const char *data, size_t size)
{
    constexpr qint64 kPast = qint64(kMaxPdfObjectNumber) + 1;
    const auto isEol = [](char c) { return c == '\n' || c == '\r'; };
    size_t i = 0;
    while (i < size) {
        if (m_count == 0) {
            // Nothing being read: on to the next digit that starts a number,
            // eight bytes at a time while none of them is one (most of a
            // file is the deflated data of its streams).
            const size_t from = i;
            while (i + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, data + i, 8);
                if (hasDigit(word))
                    break;
                i += 8;
            }
            while (i < size && !(data[i] >= '0' && data[i] <= '9'))
                ++i;
            if (i > from)
                m_afterDigit = false;
            if (i == size)
                break;
        }
        const char c = data[i++];
        const bool digit = c >= '0' && c <= '9';
        size_t kept = 0;
        for (size_t k = 0; k < m_count; ++k) {
            Candidate candidate = m_candidates[k];
            bool alive = true;
            switch (candidate.At) {
            case Stage::Number:
                if (digit)
                    candidate.Number = std::min(candidate.Number * 10 + (c - '0'), kPast);
                else if (isPdfSpace(c))
                    candidate.At = Stage::Gap1;
                else if (c == '%')
                    candidate.At = Stage::Comment1;
                else
                    alive = false;
                break;
            case Stage::Gap1:
                if (digit)
                    candidate.At = Stage::Generation;
                else if (c == '%')
                    candidate.At = Stage::Comment1;
                else
                    alive = isPdfSpace(c);
                break;
            case Stage::Comment1:
                if (isEol(c))
                    candidate.At = Stage::Gap1;
                break;
            case Stage::Generation:
                if (isPdfSpace(c))
                    candidate.At = Stage::Gap2;
                else if (c == '%')
                    candidate.At = Stage::Comment2;
                else
                    alive = digit;
                break;
            case Stage::Gap2:
                if (c == 'R') {
                    if (candidate.Number < kPast)
                        m_highest = std::max(m_highest, candidate.Number);
                    alive = false;
                } else if (c == '%') {
                    candidate.At = Stage::Comment2;
                } else {
                    alive = isPdfSpace(c);
                }
                break;
            case Stage::Comment2:
                if (isEol(c))
                    candidate.At = Stage::Gap2;
                break;
            }
            if (alive)
                m_candidates[kept++] = candidate;
        }
        m_count = kept;
        if (digit && !m_afterDigit) {
            const Candidate started{Stage::Number, c - '0'};
            if (m_count < kMaxCandidates) {
                m_candidates[m_count++] = started;
            } else {
                // Only a comment keeps a candidate this long; the one in the
                // longest is given up (bytes of a stream that read as
                // comments), never a number just begun.
                for (size_t k = 0; k < m_count; ++k) {
                    if (m_candidates[k].At == Stage::Comment1 || m_candidates[k].At == Stage::Comment2) {
                        std::copy(m_candidates + k + 1, m_candidates + m_count, m_candidates + k);
                        m_candidates[m_count - 1] = started;
                        break;
                    }
                }
            }
        }
        m_afterDigit = digit;
    }
}
