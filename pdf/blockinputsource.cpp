/*
 * Serves qpdf's reads from a small cache of file blocks held in most-recently-used order. A short
 * read is cut at block boundaries and each piece is copied from the block that blockAt() finds or
 * loads, while a read of a block or more goes straight into the caller's buffer. Both paths share
 * one logical position; seeking only changes that number and touches no file. A failed file read
 * is thrown as a runtime_error that carries the source's name.
 */
#include "blockinputsource.h"

#include "system/fileio.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr qpdf_offset_t kBlockSize = 64 * 1024;
constexpr size_t kBlocksKept = 8;

} // namespace

TBlockInputSource::TBlockInputSource(const TInputFile &file, std::string name) : m_file(file), m_name(std::move(name))
{
}

// The reference holds until the block is evicted, so read() copies out of it before asking for
// another.
const TBlockInputSource::Block &TBlockInputSource::blockAt(qpdf_offset_t start)
{
    for (auto block = m_blocks.begin(); block != m_blocks.end(); ++block) {
        if (block->Start == start) {
            // Relinks the list node at the front, so no bytes are copied.
            m_blocks.splice(m_blocks.begin(), m_blocks, block);
            return m_blocks.front();
        }
    }
    Block block;
    block.Start = start;
    block.Bytes.resize(size_t(kBlockSize));
    QString errorText;
    const qint64 got = m_file.readAt(start, block.Bytes.data(), kBlockSize, errorText);
    if (got < 0)
        throw std::runtime_error(m_name + ": " + errorText.toStdString());
    // A short read leaves a short block, which is how read() recognises the end of the file.
    block.Bytes.resize(size_t(got));
    if (m_blocks.size() >= kBlocksKept)
        m_blocks.pop_back();
    m_blocks.push_front(std::move(block));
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
        // With 64 KiB blocks, position 70000 gives start 65536 and within 4464. If the file is
        // 70000 bytes long, that block holds 4464 bytes and the loop stops.
        const qpdf_offset_t start = m_position - m_position % kBlockSize;
        const Block &block = blockAt(start);
        const size_t within = size_t(m_position - start);
        if (within >= block.Bytes.size())
            break; // the end of the file
        const size_t count = std::min(length - done, block.Bytes.size() - within);
        std::memcpy(buffer + done, block.Bytes.data() + within, count);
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
// position after it and any line ends that follow.
qpdf_offset_t TBlockInputSource::findAndSkipNextEOL()
{
    char buffer[4096];
    for (;;) {
        const qpdf_offset_t at = tell();
        const size_t length = read(buffer, sizeof buffer);
        if (length == 0)
            return tell();
        const auto end = std::find_if(buffer, buffer + length, [](char c) { return c == '\r' || c == '\n'; });
        if (end == buffer + length)
            continue;
        // With at 100 and "\r\n" at index 5, the result is 105; the loop below then skips the "\n"
        // and leaves the position at 107.
        const qpdf_offset_t result = at + (end - buffer);
        seek(result + 1, SEEK_SET);
        char c = 0;
        while (read(&c, 1) == 1) {
            if (c != '\r' && c != '\n') {
                unreadCh(c);
                break;
            }
        }
        return result;
    }
}
