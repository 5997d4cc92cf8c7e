#include "base/FileUtils.h"

#include "base/FileWriting.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

TExtFileStream openSource(const QString &source)
{
    try {
        return TExtFileStream(source, TExtFileStream::fmOpenRead | TExtFileStream::fmShareDenyNone);
    } catch (const EExtFileStreamError &e) {
        throw ECopyError(tx("Error opening \"%s\""), {source}, e.ErrorCode());
    }
}

// The copy is written to a file of its own beside the destination and
// renamed over it once whole. The file is made with O_EXCL, under a fresh
// hidden name (mkostemp) or the name the caller gives, so nothing placed
// at the destination's name (a link to another file, a file shared by hard
// links) is ever written through, and a failed copy leaves the old
// destination as it was. The file is removed unless it became the
// destination.
class TTempCopy {
public:
    // Without `tempName` the file gets a fresh random hidden name.
    TTempCopy(const QString &dest, const QString &tempName)
    {
        const QFileInfo info(dest);
        if (tempName.isEmpty())
            makeUnique(info);
        else
            makeNamed(info.path() + u'/' + tempName);
        if (!m_fd.isValid()) {
            const int code = errno;
            m_path.clear();
            throw ECopyError(tx("Error creating \"%s\""), {dest}, code);
        }
    }
    ~TTempCopy()
    {
        m_fd.close();
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TTempCopy(const TTempCopy &) = delete;
    TTempCopy &operator=(const TTempCopy &) = delete;

    int handle() const { return m_fd.get(); }
    QString name() const { return QFile::decodeName(m_path); }
    // 0, or the errno value of closing.
    int close() { return m_fd.close(); }
    // 0, or the errno value; once renamed, the file is the destination's.
    int renameOver(const QString &dest)
    {
        if (::rename(m_path.constData(), nativeName(dest).constData()) != 0)
            return errno;
        m_path.clear();
        return 0;
    }

    // 0, or the errno value: the data must be on the disk before the
    // name says the file is whole, or a crash could leave a release of
    // zeros under its final name.
    int flush() const { return ::fsync(m_fd.get()) == 0 ? 0 : errno; }

private:
    static constexpr qsizetype kKeptNameLength = 64;

    void makeUnique(const QFileInfo &dest)
    {
        QString base = dest.fileName();
        // Room for the dot and the random part within the length of a name.
        if (base.size() > kKeptNameLength) {
            base.truncate(kKeptNameLength);
            if (base.back().isHighSurrogate())
                base.chop(1);
        }
        m_path = nativeName(dest.path() + u"/."_s + base + u".XXXXXX"_s);
        m_fd = TUniqueFd(::mkostemp(m_path.data(), O_CLOEXEC));
    }

    // What an earlier broken copy left under the name goes first; unlink
    // removes a link itself, never what it points to, and O_EXCL refuses
    // anything that took the name meanwhile.
    void makeNamed(const QString &path)
    {
        m_path = nativeName(path);
        ::unlink(m_path.constData());
        m_fd = TUniqueFd(::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    }

    QByteArray m_path;
    TUniqueFd m_fd;
};

// Starts writing what was copied to the disk while the copy goes on, so
// that the flush before the rename waits for the last part only, not for
// the whole file. A copy that is not flushed leaves the pace to the kernel.
class TWriteBack {
public:
    TWriteBack(int fd, TCopyFlush flush) : m_fd(flush == TCopyFlush::ToDisk ? fd : -1) {}
    void written(qint64 bytes)
    {
        if (m_fd < 0)
            return;
        m_pending += bytes;
        if (m_pending < kStep)
            return;
        // Only a hint: a file system without it flushes all at the end.
        (void)::sync_file_range(m_fd, m_start, m_pending, SYNC_FILE_RANGE_WRITE);
        m_start += m_pending;
        m_pending = 0;
    }

private:
    static constexpr qint64 kStep = 8 * 1024 * 1024;
    int m_fd;
    qint64 m_start = 0;
    qint64 m_pending = 0;
};

struct TransferError {
    bool reading; // else writing
    int code;
};

// Lets the kernel move the data (no copy through user space, and reflinks
// where the file system has them) for as long as it accepts to. Whatever it
// leaves, for any reason, the buffered loop finishes from the same offsets,
// so errors are found and attributed to reading or writing by one code path.
void kernelCopy(int in, int out, qint64 chunk, TWriteBack &writeBack)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(chunk), 0);
        if (n > 0)
            writeBack.written(n);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return; // the end (which the loop confirms), or EXDEV, EINVAL, ENOSPC, ...
    }
}

// 0, or the errno value; a file system that takes no more is full.
int writeAll(int fd, const char *bytes, qint64 count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, size_t(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        bytes += n;
        count -= n;
    }
    return 0;
}

std::optional<TransferError> bufferedCopy(TExtFileStream &src, int out, qint64 bufferSize, TWriteBack &writeBack)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(bufferSize));
    for (;;) {
        qint64 got = 0;
        if (const int code = src.Read(buffer.get(), bufferSize, got))
            return TransferError {true, code};
        if (const int code = writeAll(out, buffer.get(), got))
            return TransferError {false, code};
        writeBack.written(got);
        if (got < bufferSize)
            return std::nullopt;
    }
}

// Moves the data and closes both files. An incomplete copy goes with the
// temporary file: it would only pass for the release it is not.
// Returns 0 or the errno value of giving the copy `mode`.
int copyContents(TExtFileStream &src, TTempCopy &temp, const QString &dest, qint64 bufferSize, TCopyFlush flush,
                 mode_t mode)
{
    TWriteBack writeBack(temp.handle(), flush);
    kernelCopy(src.Handle(), temp.handle(), bufferSize, writeBack);
    std::optional<TransferError> error = bufferedCopy(src, temp.handle(), bufferSize, writeBack);
    src.Close(); // nothing of the source is at stake
    if (const int code = error || flush == TCopyFlush::Cached ? 0 : temp.flush(); code != 0)
        error = TransferError {false, code};
    // Set on the file itself: by its name it would follow a link that
    // someone put there meanwhile. After the writes, which may clear set-id bits.
    const int modeError = ::fchmod(temp.handle(), mode) == 0 ? 0 : errno;
    // A file system that writes on close (NFS) reports lost data only here.
    if (const int code = temp.close(); code != 0 && !error)
        error = TransferError {false, code};
    if (!error)
        return modeError;
    if (error->reading)
        throw ECopyError(tx("Error reading from \"%s\""), {src.FileName()}, error->code);
    throw ECopyError(tx("Error writing to \"%s\""), {dest}, error->code);
}

bool isFolder(const QString &name)
{
    struct stat st {};
    return ::lstat(nativeName(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool SameFile(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    struct stat sa {};
    struct stat sb {};
    return ::stat(nativeName(a).constData(), &sa) == 0 && ::stat(nativeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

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

QString FolderAsFileError(const QString &name)
{
    TFileData data;
    if (GetFileData(name, data, true) != 0 || !S_ISDIR(data.Attributes))
        return {};
    return SafeFormat(tx("\"%s\" is a folder, not a file"), {name});
}

void CopyFileWithTime(const QString &source, const QString &dest, int attributes, qint64 bufferSize)
{
    CopyFileVia(source, dest, QString(), attributes, bufferSize);
}

void CopyFileVia(const QString &source, const QString &dest, const QString &tempName, int attributes,
                 qint64 bufferSize, TCopyFlush flush)
{
    if (SameFile(source, dest))
        return;
    TFileData data;
    if (dest.isEmpty() || GetFileData(source, data, true) != 0 || S_ISDIR(data.Attributes))
        throw ECopyError(tx("File not found: \"%s\""), {source}, ENOENT);
    // A pipe or a device would block the run or fill the target disk.
    if (!S_ISREG(data.Attributes))
        throw ECopyError(tx("File not found: \"%s\""), {source}, EINVAL);
    const mode_t mode = mode_t(attributes < 0 ? data.Attributes : quint32(attributes)) & 07777;
    TExtFileStream src = openSource(source);
    if (isFolder(dest))
        throw ECopyError(tx("Error creating \"%s\""), {dest}, EISDIR);
    TTempCopy temp(dest, tempName);
    const int modeError = copyContents(src, temp, dest, bufferSize > 0 ? bufferSize : CopyBufferSize, flush, mode);
    // A source that changed size while it was read gave a copy that is
    // neither the old file nor the new one.
    if (GetFileSize64(temp.name()) != data.Size)
        throw ECopyError(tx("Error reading from \"%s\""), {source}, EIO);
    // Time and mode are set before the rename, so the copy appears whole;
    // a copy whose time or mode could not be set still replaces the
    // destination, and the error is reported after.
    const int timeError = SetFileLastWrite(temp.name(), data.LastWriteTime, true);
    if (const int code = temp.renameOver(dest))
        throw ECopyError(tx("Error creating \"%s\""), {dest}, code);
    // A copy flushed to the disk is only safe once its new name is too.
    if (flush == TCopyFlush::ToDisk)
        FlushFolderOf(dest);
    if (timeError)
        throw ECopyError(tx("Error setting timestamps of \"%s\""), {dest}, timeError);
    if (modeError)
        throw ECopyError(tx("Error setting attributes of \"%s\""), {dest}, modeError);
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
