// Exe files of a release are read for their version: the PE reader and the
// version block parser must take any file. The input is written to a file,
// as the reader reads files, and also given to the block parser directly.

#include "FuzzInput.h"

#include "platform/PeFile.h"
#include "platform/VersionBlock.h"
#include "platform/VersionInfo.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

QString scratchFile()
{
    static const QString name = QDir::tempPath() + u"/relayon-fuzz-pe-"_s + QString::number(::getpid()) + u".exe"_s;
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    if (const std::optional<platform::TVersionBlock> block = platform::ParseVersionBlock(bytes)) {
        for (const platform::TVersionTranslation &t : block->Translations)
            block->findString(t.tableKey(), u"FileVersion"_s);
    }

    QFile file(scratchFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return 0;
    file.close();
    platform::TFileVersionInfo info;
    const bool found = platform::ReadVersionInfo(scratchFile(), info);
    const std::optional<QByteArray> raw = platform::ReadPeVersionBlock(scratchFile());
    fuzz::require(!found || raw.has_value());
    if (raw)
        fuzz::require(raw->size() <= 0xFFFF);
    QFile::remove(scratchFile());
    return 0;
}
