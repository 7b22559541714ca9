// Feeds arbitrary bytes both as an executable file and as a version block.
#include "platform/versionresource.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QBuffer file;
    file.setData(bytes);
    file.open(QIODevice::ReadOnly);
    if (const auto block = GetFileVersionInfo(file))
        VerQueryValue(*block, u"\\StringFileInfo\\041103A4\\ProductName");

    VerQueryValue(bytes, u"\\StringFileInfo\\041103A4\\ProductName");
    VerQueryFixedFileInfo(bytes);
    return 0;
}
