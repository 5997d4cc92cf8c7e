#include "base/FileWriting.h"

#include "base/ErrorCodes.h"
#include "base/ExtFileStream.h"
#include "base/InOutError.h"
#include "base/SafeFormat.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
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
// A link at the name is never followed here either.
bool overwriteInPlace(const QString &fileName, const QByteArray &bytes)
{
    TUniqueFd fd(::open(QFile::encodeName(fileName).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    QFile file;
    if (!fd.isValid() || !file.open(fd.get(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
        return false;
    return file.write(bytes) == bytes.size() && file.flush() && file.resize(bytes.size())
        && ::fsync(fd.get()) == 0;
}

int writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += n;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// An unnamed file gets its (temporary) name only once it is whole, so a
// kill never leaves a cut file under any name. Without O_TMPFILE support the
// file is made under the temporary name at once.
TUniqueFd createUnnamed(const QByteArray &folder, const QByteArray &temporary, bool &named)
{
    named = false;
    TUniqueFd fd(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.isValid() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    named = true;
    return TUniqueFd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

int linkUnnamed(int fd, const QByteArray &temporary)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// ".<name>.<token>.part": two runs that update one version file at once
// (two tasks of one product) must not take each other's file away.
QByteArray temporaryNameOf(const QFileInfo &target)
{
    const QString token = QString::number(QRandomGenerator::global()->generate() | 0x10000000u, 16);
    return QFile::encodeName(target.absolutePath() + u"/."_s + target.fileName() + u'.' + token + u".part"_s);
}

// A save killed between naming its file and the rename leaves that file,
// whole. One older than any save takes is nobody's any more.
void removeStaleTemporaries(const QFileInfo &target)
{
    constexpr qint64 kStaleSeconds = 60;
    const QString prefix = u'.' + target.fileName() + u'.';
    const QDir folder(target.absolutePath());
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-kStaleSeconds);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || !name.endsWith(u".part"_s))
            continue;
        const QString token = name.mid(prefix.size(), name.size() - prefix.size() - 5);
        const bool ours = token.size() == 8 && std::all_of(token.cbegin(), token.cend(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        });
        const QFileInfo file(folder.filePath(name));
        if (ours && !file.isSymLink() && file.lastModified().toUTC() < before)
            ::unlink(QFile::encodeName(file.absoluteFilePath()).constData());
    }
}

QString linkTarget(const QString &link)
{
    const QByteArray path = QFile::encodeName(link);
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size())
        return {};
    target.truncate(n);
    return QDir(QFileInfo(link).absolutePath()).absoluteFilePath(QFile::decodeName(target));
}

} // namespace

TUniqueFd CreateNewFile(const QString &fileName, mode_t mode)
{
    const QByteArray path = QFile::encodeName(fileName);
    ::unlink(path.constData());
    TUniqueFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // The mode asked for, whatever the umask takes away.
    if (fd.isValid() && ::fchmod(fd.get(), mode) != 0) {
        const int error = errno;
        ::unlink(path.constData());
        errno = error;
        return {};
    }
    return fd;
}

int ResolveWrittenName(const QString &fileName, QString *written)
{
    QString name = QFileInfo(fileName).absoluteFilePath();
    // As many links as the system itself follows in one path.
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *written = name;
            return 0;
        }
        if (st.st_uid != ::geteuid())
            return ErrnoForeignLink;
        name = linkTarget(name);
        if (name.isEmpty())
            return errno ? errno : EINVAL;
    }
    return ELOOP;
}

TUniqueFd OpenForAppend(const QString &fileName, mode_t mode)
{
    QString written;
    if (const int error = ResolveWrittenName(fileName, &written)) {
        errno = error;
        return {};
    }
    // O_NOFOLLOW: a link put at the name since it was looked at is refused.
    return TUniqueFd(::open(QFile::encodeName(written).constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
}

int ReplaceFile(const QString &fileName, const QByteArray &bytes, std::optional<mode_t> mode)
{
    QString written;
    if (const int error = ResolveWrittenName(fileName, &written))
        return error;
    const QFileInfo target(written);
    const QByteArray path = QFile::encodeName(target.absoluteFilePath());
    const QByteArray temporary = temporaryNameOf(target);
    // rename() replaces the name itself: a link put there since it was
    // looked at is replaced, never followed.
    struct stat old {};
    if (!mode && ::lstat(path.constData(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;
    bool named = false;
    const TUniqueFd fd = createUnnamed(QFile::encodeName(target.absolutePath()), temporary, named);
    if (!fd.isValid())
        return errno;
    bool hasName = named;
    int error = mode && ::fchmod(fd.get(), *mode) != 0 ? errno : writeAll(fd.get(), bytes);
    if (!error && !named) {
        error = linkUnnamed(fd.get(), temporary);
        hasName = error == 0;
    }
    if (!error && ::rename(temporary.constData(), path.constData()) != 0)
        error = errno;
    if (error) {
        if (hasName)
            ::unlink(temporary.constData());
        return error;
    }
    FlushFolderOf(target.absoluteFilePath());
    removeStaleTemporaries(target);
    return 0;
}

void WriteFileBytes(const QString &fileName, const QByteArray &bytes)
{
    const int error = ReplaceFile(fileName, bytes);
    if (error == 0)
        return;
    // Web folders often let the author rewrite the version files but not
    // create new ones (no right to, or no inode or quota left); no
    // temporary file can be made there.
    const bool noNewFile = error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
    QString written;
    if (!noNewFile || ResolveWrittenName(fileName, &written) != 0 || !QFile::exists(written)
        || !overwriteInPlace(written, bytes))
        throw EInOutError(SafeFormat(tx("Cannot create file \"%s\". %s"), {fileName, SystemErrorText(error)}));
}

int FlushFolderOf(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const TUniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid())
        return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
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
