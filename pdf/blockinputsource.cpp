#include "blockinputsource.h"

#include "system/fileio.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr qpdf_offset_t kBlockSize = 64 * 1024;
constexpr size_t kBlocksKept = 8;

bool isEol(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

// The blocks share one allocation, made once and never zeroed: a block of
// its own each, as the file is read through, would have the allocator take
// back 64 KB at every turn, and each time sweep the freed small objects
// (qpdf makes millions) together.
TBlockInputSource::TBlockInputSource(const TInputFile &file, std::string name)
    : m_file(file), m_name(std::move(name)),
      m_memory(std::make_unique_for_overwrite<char[]>(size_t(kBlockSize) * kBlocksKept)), m_blocks(kBlocksKept)
{
    for (size_t i = 0; i < kBlocksKept; ++i)
        m_blocks[i].Bytes = m_memory.get() + i * size_t(kBlockSize);
}

TBlockInputSource::~TBlockInputSource() = default;

const TBlockInputSource::Block &TBlockInputSource::blockAt(qpdf_offset_t start)
{
    auto found = std::find_if(m_blocks.begin(), m_blocks.end(), [start](const Block &b) { return b.Start == start; });
    if (found == m_blocks.end()) {
        // The one used least recently takes the new block.
        found = m_blocks.end() - 1;
        found->Start = -1;
        QString errorText;
        const qint64 got = m_file.readAt(start, found->Bytes, kBlockSize, errorText);
        if (got < 0)
            throw std::runtime_error(m_name + ": " + errorText.toStdString());
        found->Start = start;
        found->Size = size_t(got);
    }
    std::rotate(m_blocks.begin(), found, found + 1);
    return m_blocks.front();
}

size_t TBlockInputSource::read(char *buffer, size_t length)
{
    last_offset = m_position;
    size_t done = 0;
    if (length >= size_t(kBlockSize)) {
        // Stream data, read once: past the blocks.
        QString errorText;
        const qint64 got = m_file.readAt(m_position, buffer, qint64(length), errorText);
        if (got < 0)
            throw std::runtime_error(m_name + ": " + errorText.toStdString());
        m_position += got;
        return size_t(got);
    }
    while (done < length) {
        const qpdf_offset_t start = m_position - m_position % kBlockSize;
        const Block &block = blockAt(start);
        const size_t within = size_t(m_position - start);
        if (within >= block.Size)
            break; // the end of the file
        const size_t count = std::min(length - done, block.Size - within);
        std::memcpy(buffer + done, block.Bytes + within, count);
        done += count;
        m_position += qpdf_offset_t(count);
    }
    return done;
}

void TBlockInputSource::seek(qpdf_offset_t offset, int whence)
{
    qpdf_offset_t to = offset;
    if (whence == SEEK_CUR)
        to += m_position;
    else if (whence == SEEK_END)
        to += m_file.size();
    // Tested before m_position is assigned, so a refused seek leaves the position as it was.
    if (to < 0)
        throw std::runtime_error(m_name + ": seek before the start of the file");
    m_position = to;
}

void TBlockInputSource::unreadCh(char)
{
    if (m_position > 0)
        --m_position;
}

// As qpdf's own sources do it: the offset of the next end of line, with the
// position after it and any line ends that follow. Looked for in the
// blocks where they lie; qpdf asks for one at every line of a table. The
// last offset read is the position left, as when the bytes were read.
qpdf_offset_t TBlockInputSource::findAndSkipNextEOL()
{
    qpdf_offset_t result = -1;
    for (;;) {
        const qpdf_offset_t start = m_position - m_position % kBlockSize;
        const Block &block = blockAt(start);
        const char *const from = block.Bytes + (m_position - start);
        const char *const end = block.Bytes + block.Size;
        if (from >= end) {
            // The end of the file.
            last_offset = m_position;
            return result < 0 ? m_position : result;
        }
        const char *at = from;
        if (result < 0) {
            at = std::find_if(from, end, isEol);
            if (at == end) {
                m_position = start + qpdf_offset_t(block.Size);
                continue;
            }
            result = start + (at - block.Bytes);
        }
        at = std::find_if_not(at, end, isEol);
        m_position = start + (at - block.Bytes);
        if (at < end) {
            last_offset = m_position;
            return result;
        }
    }
}
