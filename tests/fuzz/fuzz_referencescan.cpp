// Reads arbitrary bytes with TReferenceScan whole and cut into pieces at
// places the input chooses (a file arrives a block at a time), and against
// a plain reading that looks ahead from every number: the highest
// reference must be the same every way.

#include "pdf/referencescan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool isSpace(std::uint8_t c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

qint64 scanned(const std::uint8_t *data, size_t size, const std::vector<size_t> &cuts)
{
    TReferenceScan scan;
    size_t at = 0;
    for (size_t cut : cuts) {
        scan.Add(reinterpret_cast<const char *>(data + at), cut - at);
        at = cut;
    }
    scan.Add(reinterpret_cast<const char *>(data + at), size - at);
    return scan.Highest();
}

// White space and comments from i on; the index past them.
size_t skipGap(const std::uint8_t *data, size_t size, size_t i)
{
    for (;;) {
        if (i < size && isSpace(data[i])) {
            ++i;
        } else if (i < size && data[i] == '%') {
            while (i < size && data[i] != '\n' && data[i] != '\r')
                ++i;
        } else {
            return i;
        }
    }
}

// From each number that starts at a non-digit: digits, a gap, digits, a
// gap, R.
qint64 lookedAhead(const std::uint8_t *data, size_t size)
{
    qint64 highest = 0;
    for (size_t start = 0; start < size; ++start) {
        if (!isDigit(data[start]) || (start > 0 && isDigit(data[start - 1])))
            continue;
        size_t i = start;
        qint64 number = 0;
        while (i < size && isDigit(data[i]))
            number = std::min<qint64>(number * 10 + (data[i++] - '0'), qint64(kMaxPdfObjectNumber) + 1);
        const size_t gap = skipGap(data, size, i);
        if (gap == i || gap == size || !isDigit(data[gap]))
            continue;
        i = gap;
        while (i < size && isDigit(data[i]))
            ++i;
        const size_t second = skipGap(data, size, i);
        if (second == i || second == size || data[second] != 'R')
            continue;
        if (number <= kMaxPdfObjectNumber)
            highest = std::max(highest, number);
    }
    return highest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the pieces: a first cut, then a step.
    const size_t content = size - 2;
    const std::uint8_t *bytes = data + 2;
    const size_t first = content == 0 ? 0 : data[0] % (content + 1);
    const size_t step = size_t(data[1] % 16) + 1;
    std::vector<size_t> cuts;
    for (size_t cut = first; cut < content; cut += step)
        cuts.push_back(cut);
    const qint64 whole = scanned(bytes, content, {});
    if (scanned(bytes, content, cuts) != whole)
        std::abort();
    // The scan keeps a few readings open at once; with few comments it
    // never runs out of them, and must find what looking ahead finds.
    if (std::count(bytes, bytes + content, std::uint8_t('%')) <= 3 && whole != lookedAhead(bytes, content))
        std::abort();
    return 0;
}
