#include "base/FileWriting.h"

#include "base/InOutError.h"
#include "base/SafeFormat.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QByteArray withCrLf(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += platform::encodeSystem(line) + "\r\n";
    return bytes;
}

// Writes over the old content and only then cuts the file to the new
// length, so a failure half-way never leaves it empty.
bool overwriteInPlace(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadWrite) && file.write(bytes) == bytes.size() && file.flush()
        && file.resize(bytes.size()) && ::fsync(file.handle()) == 0;
}

} // namespace

void WriteFileBytes(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        if (file.write(bytes) != bytes.size() || !file.commit())
            throw EInOutError(SafeFormat(tx("Cannot create file \"%s\". %s"), {fileName, file.errorString()}));
        return;
    }
    // Web folders often let the author rewrite the version files but not
    // create new ones; no temporary file can be made there.
    if (!QFile::exists(fileName) || !overwriteInPlace(fileName, bytes))
        throw EInOutError(SafeFormat(tx("Cannot create file \"%s\". %s"), {fileName, file.errorString()}));
}

void WriteTextFile(const QString &fileName, const QStringList &lines)
{
    WriteFileBytes(fileName, withCrLf(lines));
}

void WriteOneLineFile(const QString &fileName, const QString &text)
{
    WriteTextFile(fileName, QStringList{text});
}

} // namespace relayon
