/*
 * Connects to a server, notes what it can do and turns the notes into log lines. ProbeAbilities
 * fills the struct in a fixed order: connection, features, then the optional write test.
 * AbilityLines works from that struct alone and needs no connection. The `failure` text is shared:
 * it belongs to the connection while `reached` is false, and to the write test otherwise.
 */
#include "remote/ServerAbilities.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QTemporaryFile>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString yesNo(bool value)
{
    return value ? tx("yes") : tx("no");
}

QString line(const QString &label, const QString &value)
{
    return label + u": "_s + value;
}

QString writableText(const TServerAbilities &a)
{
    // Also still empty when the local probe file could not be written, as no upload was tried
    // then.
    if (!a.loginFolderWritable)
        return tx("not checked");
    QString text = yesNo(*a.loginFolderWritable);
    if (!*a.loginFolderWritable && !a.failure.isEmpty())
        text += u" ("_s + a.failure + u')';
    if (!a.probeLeftover.isEmpty())
        text += u"; "_s + SafeFormat(tx("ERROR: the probe file %s could not be deleted (%s); delete it by hand"),
                                      {a.probeLeftover, a.failure});
    return text;
}

QString resumedText(const TServerAbilities &a)
{
    if (!a.tls)
        return tx("not applicable");
    return a.tlsSessionResumed ? yesNo(*a.tlsSessionResumed) : tx("not known");
}

QStringList ftpLines(const TServerAbilities &a)
{
    return {line(tx("TLS"), yesNo(a.tls)),
            line(tx("TLS session resumed on data connections"), resumedText(a)),
            line(u"MLSD"_s, yesNo(a.mlsd)),
            line(u"MFMT"_s, yesNo(a.mfmt)),
            line(u"MDTM"_s, yesNo(a.mdtm)),
            line(u"SIZE"_s, yesNo(a.size)),
            line(u"REST STREAM"_s, yesNo(a.restStream)),
            line(tx("Hash commands"), a.hashCommands.isEmpty() ? tx("none") : a.hashCommands.join(u", "_s))};
}

// The name is there after all: a delete that failed may still have worked.
bool stillThere(TRemoteTarget &target, const QString &name)
{
    // Only the status matters, the size is dropped. A query that fails for whatever reason counts
    // as "gone".
    qint64 bytes = 0;
    return target.size(name, bytes).ok();
}

void probeWriting(TRemoteTarget &target, const QString &name, TServerAbilities &abilities)
{
    // Deletes itself from the local disk when it goes out of scope, so it has to outlive the
    // upload.
    QTemporaryFile source;
    // upload() gets the file by name; without the flush the 12 bytes could still sit in Qt's
    // buffer and an empty file would be sent.
    if (!source.open() || source.write("write probe\n") < 0 || !source.flush()) {
        abilities.failure = source.errorString();
        return;
    }
    const TRemoteStatus sent = target.upload(source.fileName(), name, [](qint64, qint64) {});
    abilities.loginFolderWritable = sent.ok();
    if (!sent.ok())
        abilities.failure = sent.text;
    // A refused upload may still have left a part of the file behind.
    const TRemoteStatus removed = target.remove(name);
    // After a refused upload there is often nothing to delete, so a failed remove alone proves no
    // leftover. If the file is there, the delete's error replaces that of the upload.
    if (!removed.ok() && stillThere(target, name)) {
        abilities.probeLeftover = name;
        abilities.failure = removed.text;
    }
}

} // namespace

QStringList AbilityLines(const TServerAbilities &a)
{
    if (!a.reached) {
        const QString why = a.failure.isEmpty() ? QString() : u" ("_s + a.failure + u')';
        return {SafeFormat(tx("Server %s: could not be reached%s"), {a.server, why})};
    }
    QStringList lines{SafeFormat(tx("Server %s:"), {a.server}), line(tx("Protocol"), a.protocol)};
    if (a.protocol == u"SFTP"_s)
        lines << line(tx("TLS, MLSD, MFMT, MDTM, SIZE, REST STREAM, hash commands"), tx("not applicable"));
    else
        lines << ftpLines(a);
    lines << line(tx("Login folder writable"), writableText(a));
    return lines;
}

void ProbeAbilities(TRemoteTarget &target, const TAbilityProbe &probe, TServerAbilities &abilities)
{
    const TRemoteStatus connected = target.connect();
    abilities.reached = connected.ok();
    if (!connected.ok()) {
        abilities.failure = connected.text;
        return;
    }
    // Has to run while the connection is up, and before the write test sends commands of its own.
    if (probe.readConnection)
        probe.readConnection(abilities);
    if (!probe.probeName.isEmpty()) {
        // upload() and remove() act on the current folder, so the login folder must be entered
        // before the test.
        if (probe.enterLoginFolder)
            probe.enterLoginFolder();
        probeWriting(target, probe.probeName, abilities);
    }
    target.disconnect();
}

} // namespace relayon
