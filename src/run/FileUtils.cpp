#include "run/FileUtils.h"

#include "platform/Translate.h"

#include <QFile>
#include <QLocale>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QByteArray nativeName(const QString &name)
{
    return QFile::encodeName(name);
}

// Hard links, symbolic links and different spellings of one path all lead
// to the same device and inode; copying over them would truncate the source.
bool sameFile(const QString &source, const QString &dest)
{
    if (source == dest)
        return true;
    struct stat a {};
    struct stat b {};
    return ::stat(nativeName(source).constData(), &a) == 0 && ::stat(nativeName(dest).constData(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TExtFileStream openSource(const QString &source)
{
    try {
        return TExtFileStream(source, TExtFileStream::fmOpenRead | TExtFileStream::fmShareDenyNone);
    } catch (const EExtFileStreamError &e) {
        throw ECopyError(tx("Error opening \"%s\""), {source}, e.ErrorCode());
    }
}

// A write-protected destination is replaced, not refused: its owner may
// write it from now on.
void makeWritable(const QString &dest)
{
    struct stat st {};
    if (::stat(nativeName(dest).constData(), &st) != 0)
        return; // nothing there yet; creating it reports any real problem
    if (::chmod(nativeName(dest).constData(), (st.st_mode & 07777) | S_IWUSR) != 0)
        throw ECopyError(tx("Error creating \"%s\""), {dest}, errno);
}

TExtFileStream createDest(const QString &dest)
{
    try {
        return TExtFileStream(dest, TExtFileStream::fmCreate);
    } catch (const EExtFileStreamError &e) {
        throw ECopyError(tx("Error creating \"%s\""), {dest}, e.ErrorCode());
    }
}

struct TransferError {
    bool reading; // else writing
    int code;
};

// Lets the kernel move the data (no copy through user space, and reflinks
// where the file system has them) for as long as it accepts to. Whatever it
// leaves, for any reason, the buffered loop finishes from the same offsets,
// so errors are found and attributed to reading or writing by one code path.
void kernelCopy(int in, int out, qint64 chunk)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(chunk), 0);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return; // the end (which the loop confirms), or EXDEV, EINVAL, ENOSPC, ...
    }
}

std::optional<TransferError> bufferedCopy(TExtFileStream &src, TExtFileStream &dst, qint64 bufferSize)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(bufferSize));
    for (;;) {
        qint64 got = 0;
        if (const int code = src.Read(buffer.get(), bufferSize, got))
            return TransferError {true, code};
        qint64 put = 0;
        if (const int code = dst.Write(buffer.get(), got, put))
            return TransferError {false, code};
        if (put < got)
            return TransferError {false, ENOSPC};
        if (got < bufferSize)
            return std::nullopt;
    }
}

// Opens both files, moves the data and closes both. A destination left
// incomplete is removed: it would only pass for the release it is not.
void copyContents(const QString &source, const QString &dest, qint64 bufferSize)
{
    TExtFileStream src = openSource(source);
    makeWritable(dest);
    TExtFileStream dst = createDest(dest);
    kernelCopy(src.Handle(), dst.Handle(), bufferSize);
    std::optional<TransferError> error = bufferedCopy(src, dst, bufferSize);
    src.Close(); // nothing of the source is at stake
    // A file system that writes on close (NFS) reports lost data only here.
    if (const int code = dst.Close(); code != 0 && !error)
        error = TransferError {false, code};
    if (!error)
        return;
    ::unlink(nativeName(dest).constData()); // best effort; the error below is what counts
    if (error->reading)
        throw ECopyError(tx("Error reading from \"%s\""), {source}, error->code);
    throw ECopyError(tx("Error writing to \"%s\""), {dest}, error->code);
}

} // namespace

int GetFileData(const QString &name, TFileData &data, bool followLinks)
{
    struct stat st {};
    const QByteArray path = nativeName(name);
    if ((followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) != 0)
        return errno;
    data = {};
    data.Attributes = quint32(st.st_mode);
    data.LastAccessTime = FileTimeFromTimespec(st.st_atim);
    data.LastWriteTime = FileTimeFromTimespec(st.st_mtim);
    data.Size = qint64(st.st_size);
    return 0;
}

TFileTime GetFileLastWrite(const QString &name)
{
    TFileData data;
    return GetFileData(name, data, true) == 0 ? data.LastWriteTime : TFileTime {};
}

qint64 GetFileSize64(const QString &name)
{
    TFileData data;
    return GetFileData(name, data, true) == 0 ? data.Size : 0;
}

bool LongFileExists(const QString &name)
{
    TFileData data;
    return GetFileData(MakeLongPath(name), data, true) == 0 && !S_ISDIR(data.Attributes);
}

QDateTime LongFileAge(const QString &name, const QDateTime &defaultAge)
{
    TFileData data;
    QDateTime age;
    if (GetFileData(MakeLongPath(name), data, true) != 0 || !FileTimeToDateTime(data.LastWriteTime, age))
        return defaultAge;
    return age.toLocalTime();
}

void CopyFileWithTime(const QString &source, const QString &dest, int attributes, qint64 bufferSize)
{
    if (sameFile(source, dest))
        return;
    TFileData data;
    if (dest.isEmpty() || GetFileData(source, data, true) != 0 || S_ISDIR(data.Attributes))
        throw ECopyError(tx("File not found: \"%s\""), {source}, ENOENT);
    // A pipe or a device would block the run or fill the target disk.
    if (!S_ISREG(data.Attributes))
        throw ECopyError(tx("File not found: \"%s\""), {source}, EINVAL);
    const mode_t mode = mode_t(attributes < 0 ? data.Attributes : quint32(attributes)) & 07777;
    copyContents(source, dest, bufferSize > 0 ? bufferSize : CopyBufferSize);
    if (const int code = SetFileLastWrite(dest, data.LastWriteTime, true))
        throw ECopyError(tx("Error setting timestamps of \"%s\""), {dest}, code);
    if (::chmod(nativeName(dest).constData(), mode) != 0)
        throw ECopyError(tx("Error setting attributes of \"%s\""), {dest}, errno);
}

QString SizeToStr(qint64 size, bool siUnits, QChar decimalSeparator)
{
    const qint64 base = siUnits ? 1000 : 1024;
    if (size < base)
        return QString::number(size) + u" B"_s;
    double value = double(size) / double(base);
    int unit = 0;
    while (unit < 2 && value >= double(base)) {
        value /= double(base);
        ++unit;
    }
    const int decimals = unit == 2 ? 2 : value < 10 ? 2 : value < 100 ? 1 : 0;
    const QString separator =
        decimalSeparator.isNull() ? QLocale::system().decimalPoint() : QString(decimalSeparator);
    static const char16_t *const si[] = {u"kB", u"MB", u"GB"};
    static const char16_t *const binary[] = {u"KiB", u"MiB", u"GiB"};
    const QString number = QString::number(value, 'f', decimals).replace(u'.', separator);
    return number + u' ' + QString::fromUtf16(siUnits ? si[unit] : binary[unit]);
}

} // namespace relayon
