#include "engine/ReleaseFiles.h"

#include "base/FileNames.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "tasks/VersionNaming.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

TReleaseFile labelled(TReleaseFileKind kind, const QString &label, const QString &source)
{
    const QString name = QFileInfo(source).fileName();
    return {kind, source, name, label + u": "_s + name};
}

TReleaseFile formatted(TReleaseFileKind kind, const QString &format, const QString &source, const QString &name)
{
    return {kind, source, name, SafeFormat(format, {name})};
}

QString additionalName(const CopyTask &task, const FileEntry &file)
{
    // The source's folder is dropped: with prefix "tool", "/docs/readme.txt" arrives as
    // "tool-readme.txt", or as "readme.txt" when the entry asks for no prefix.
    const QString name = QFileInfo(file.Name).fileName();
    return file.Prefix ? task.Prefix + u'-' + name : name;
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QStringList namesFromTask(const CopyTask &task)
{
    QStringList names;
    const auto marked = [](const FileEntry &file) { return file.Prefix; };
    if (std::any_of(task.AdditionalFiles.begin(), task.AdditionalFiles.end(), marked))
        names << task.Prefix;
    const QString release = fileNameOf(VersionedSetupPath(task.SetupFile, task.Version, task.VersionLevel));
    const QString sha256List = NewExt(release, u"sha256sums"_s);
    names << release << NewExt(release, u"md5"_s) << NewExt(release, u"sha256"_s)
          << AddExt(release, u"sig"_s, AddExtMode::Append) << sha256List << NewExt(release, u"md5sums"_s)
          << AddExt(sha256List, u"sig"_s, AddExtMode::Append);
    for (const FileEntry &file : task.AdditionalFiles)
        names << additionalName(task, file);
    if (!task.VersionInfoFile.isEmpty())
        names << fileNameOf(NewExt(task.VersionInfoFile, u"ver"_s))
              << fileNameOf(NewExt(task.VersionInfoFile, u"loc"_s));
    for (const HtmlPageEntry &page : task.HtmlPages)
        names << fileNameOf(NewExt(page.Template, u"html"_s));
    return names;
}

} // namespace

std::optional<QString> FirstNameOutsideFolder(const CopyTask &task)
{
    for (const QString &name : namesFromTask(task))
        if (!IsPlainFileName(name))
            return name;
    return std::nullopt;
}

QList<TReleaseFile> ReleaseFilesFor(const CopyTask &task, const TReleaseState &state, bool versionFiles)
{
    QList<TReleaseFile> files;
    // Must stay first: the local copy loop skips files that follow the setup until the setup has
    // arrived.
    files.append(formatted(TReleaseFileKind::Setup, tx("  Setup file: %s"), state.releaseFile,
                           QFileInfo(state.releaseFile).fileName()));
    // The MD5 path stands for both files; the SHA-256 path is added without a test of its own.
    if (task.CreateMd5 && !state.md5File.isEmpty()) {
        files.append(labelled(TReleaseFileKind::Checksum, tx("  MD5 checksum"), state.md5File));
        files.append(labelled(TReleaseFileKind::Checksum, tx("  SHA256 checksum"), state.sha256File));
    }
    if (state.signatureAvailable)
        files.append(labelled(TReleaseFileKind::Signature, tx("  OpenPGP signature"), state.signatureFile));
    for (const FileEntry &file : task.AdditionalFiles)
        files.append(formatted(TReleaseFileKind::Additional, tx("  Additional file: %s"), file.Name,
                               additionalName(task, file)));
    if (!state.sha256List.isEmpty())
        files.append(labelled(TReleaseFileKind::ChecksumList, tx("  Checksum list"), state.sha256List));
    // Has the kind of a list, not of a signature, though its status line uses the same label as
    // the setup's signature.
    if (state.listSignatureAvailable)
        files.append(labelled(TReleaseFileKind::ChecksumList, tx("  OpenPGP signature"), state.listSignatureFile));
    if (!state.md5List.isEmpty())
        files.append(labelled(TReleaseFileKind::ChecksumList, tx("  Checksum list"), state.md5List));
    if (state.versionInfoAvailable && versionFiles) {
        files.append(labelled(TReleaseFileKind::VersionInfo, tx("  Version info"), state.verFile));
        files.append(labelled(TReleaseFileKind::Location, tx("  Download location"), state.locFile));
    }
    return files;
}

namespace {

QString heldBackText(const TReleaseFile &file)
{
    if (file.kind == TReleaseFileKind::ChecksumList)
        return tx("Checksum list not sent: the release did not arrive whole");
    return tx("Version files not sent: the release did not arrive whole");
}

} // namespace

TPublishingOrder::TPublishingOrder(const QList<TReleaseFile> &files)
    : m_hasSetup(std::any_of(files.begin(), files.end(),
                             [](const TReleaseFile &f) { return f.kind == TReleaseFileKind::Setup; }))
{
}

bool TPublishingOrder::admits(const TReleaseFile &file, QString &line)
{
    line.clear();
    // A list naming a file that is missing fails "sha256sum -c"; version
    // files would send update checks to a release that is not there.
    if (file.vouchesForOthers() && !m_whole) {
        const QString held = heldBackText(file);
        if (!m_told.contains(held)) {
            m_told.insert(held);
            line = held;
        }
        return false;
    }
    if (m_cancelled)
        return false;
    if (file.isOptional() && !QFileInfo::exists(file.source)) {
        line = SafeFormat(tx("  Version file not found, skipped: %s"), {file.targetName});
        return false;
    }
    // Nothing that refers to the setup goes where the setup is missing.
    return !(m_hasSetup && file.followsSetup() && !m_setupArrived);
}

void TPublishingOrder::cancel()
{
    m_cancelled = true;
    m_whole = false;
}

void TPublishingOrder::sent(const TReleaseFile &file, bool arrived)
{
    m_whole = m_whole && arrived;
    m_setupArrived = m_setupArrived || (file.kind == TReleaseFileKind::Setup && arrived);
}

QString TemporaryName(const QString &name, const QString &runToken)
{
    return u'.' + name + u'.' + runToken + u".part"_s;
}

QString TransferTarget(const QString &temporaryName)
{
    if (!IsTemporaryName(temporaryName))
        return {};
    // Six characters go: the leading dot and ".part". From ".setup.exe.1a2b3c4d.part" (24
    // characters) the middle 18 are "setup.exe.1a2b3c4d", and removing the token leaves
    // "setup.exe".
    QString name = temporaryName.mid(1, temporaryName.size() - 6);
    // Files in transit of older versions carry no run token.
    static const QRegularExpression token(u"\\.[0-9a-f]{8}$"_s);
    name.remove(token);
    return name;
}

QString NewRunToken()
{
    // The set bit keeps the top hex digit from being zero, so the token has exactly the eight
    // digits TransferTarget() looks for: 0x2a becomes "1000002a", not "2a".
    return QString::number(QRandomGenerator::global()->generate() | 0x10000000u, 16);
}

bool IsTemporaryName(const QString &name)
{
    // Longer than six, so a name remains between the dot and ".part": ".a.part" passes, "..part"
    // does not.
    return name.size() > 6 && name.startsWith(u'.') && name.endsWith(u".part"_s);
}

TReleaseFile PageFile(const QString &page)
{
    return formatted(TReleaseFileKind::Page, tx("  HTML page: %s"), page, QFileInfo(page).fileName());
}

} // namespace relayon
