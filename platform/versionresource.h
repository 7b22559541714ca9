#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

class QIODevice;

// The executable's version data, read back from its file the way a Windows
// program reads its version resource. The block lives in an ELF section of the
// executable; cmake/version.cmake writes it. Its layout, all numbers 16-bit
// little-endian:
//   magic "SMVB", total length in bytes, format (1),
//   fixed file version (4 parts), fixed product version (4 parts),
//   string count, then per string: key length, key, value length, value
//   (key and value in UTF-8; the key is the full sub-block path such as
//   "\StringFileInfo\041103A4\ProductName").
// Every function here treats its input as untrusted bytes: anything malformed
// gives std::nullopt.

// The version block of an executable file, or nullopt when the file is
// missing, is not an ELF file of this machine's kind, or carries no block.
std::optional<QByteArray> GetFileVersionInfo(const QString &fileName);

// The same, read from an open, seekable device.
std::optional<QByteArray> GetFileVersionInfo(QIODevice &device);

// The string value stored under subBlock, such as
// "\StringFileInfo\041103A4\ProductName". A value that is present but empty
// gives an empty string; a missing one, or a malformed block, gives nullopt.
std::optional<QString> VerQueryValue(const QByteArray &block, QStringView subBlock);

struct FixedFileInfo final
{
    std::array<std::uint16_t, 4> fileVersion {};
    std::array<std::uint16_t, 4> productVersion {};
};

// The block's fixed part: the numeric file and product versions.
std::optional<FixedFileInfo> VerQueryFixedFileInfo(const QByteArray &block);
