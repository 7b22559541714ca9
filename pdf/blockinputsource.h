#pragma once

#include <QtGlobal>

#include <qpdf/InputSource.hh>

#include <memory>
#include <string>
#include <vector>

class TInputFile;

// qpdf's input from an open file, read in blocks at an offset and keeping
// the last few. qpdf's own FileInputSource seeks its C stream before each
// read, which throws the stream's buffer away: some 350,000 system calls to
// read a 2 MB file of 2,000 pages. A handful of blocks stay in memory, never
// the file; the file must outlive this.
class TBlockInputSource final : public InputSource
{
public:
    TBlockInputSource(const TInputFile &file, std::string name);
    ~TBlockInputSource() override;
    Q_DISABLE_COPY_MOVE(TBlockInputSource)

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const &getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { m_position = 0; }
    size_t read(char *buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    struct Block
    {
        qpdf_offset_t Start = -1; // none yet
        size_t Size = 0;
        char *Bytes = nullptr;
    };
    const Block &blockAt(qpdf_offset_t start);

    const TInputFile &m_file;
    std::string m_name;
    qpdf_offset_t m_position = 0;
    std::unique_ptr<char[]> m_memory;
    std::vector<Block> m_blocks; // the most recently used first
};
