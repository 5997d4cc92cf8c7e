// Times uploads through the SFTP protocol layer against OpenSSH's own sftp
// client, both to OpenSSH's sftp-server over pipes (no ssh, no network, so
// the protocol layers alone are compared):
//
//   relayon_sftp_bench [SIZE_MIB [RUNS]]
//
// Writes a file of SIZE_MIB mebibytes (1024 by default) in a temporary
// folder and sends it RUNS times (3 by default) each way: through
// TSftpWireClient::upload, and with `sftp -D sftp-server -b` and put. Every
// copy is compared with the source; the best time of each is printed.

#include "sftp/wire/SftpWireClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

extern char **environ;

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::sftp;

namespace {

constexpr char kServer[] = "/usr/lib/openssh/sftp-server";

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

bool writeSource(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 x = 88172645u;
    for (qint64 done = 0; done < bytes; done += block.size()) {
        for (char &c : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        const qint64 part = std::min<qint64>(block.size(), bytes - done);
        if (file.write(block.constData(), part) != part)
            return false;
    }
    return true;
}

// sftp-server as a child on two pipes, as ssh would run it.
struct TServer {
    pid_t pid = -1;
    TUniqueFd toServer;
    TUniqueFd fromServer;

    bool start(const QByteArray &folder)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        TUniqueFd childIn(in[0]), childOut(out[1]);
        toServer = TUniqueFd(in[1]);
        fromServer = TUniqueFd(out[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childIn.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, childOut.get(), 1);
        char program[] = "/usr/lib/openssh/sftp-server";
        char dashD[] = "-d";
        QByteArray dir = folder;
        char *argv[] = {program, dashD, dir.data(), nullptr};
        const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    ~TServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Seconds for one upload through the layer; negative on failure.
double layerUpload(const QString &source, const QString &folder, const QString &target, bool fsync)
{
    TServer server;
    if (!server.start(folder.toLocal8Bit()))
        return -1;
    QElapsedTimer timer;
    timer.start();
    TSftpWireClient client(std::move(server.toServer), std::move(server.fromServer));
    QFile file(source);
    TSftpUploadOptions options;
    options.fsync = fsync;
    TSftpStatus status = client.start();
    if (status.ok())
        status = file.open(QIODevice::ReadOnly) ? client.upload(file, target, options)
                                                : TSftpStatus::fail(TSftpErrorKind::Local, file.errorString());
    client.close();
    if (!status.ok()) {
        std::fprintf(stderr, "layer: %s\n", qPrintable(status.message));
        return -1;
    }
    return timer.elapsed() / 1000.0;
}

// Seconds for one upload with OpenSSH's sftp client; negative on failure.
double sftpUpload(const QString &source, const QString &target)
{
    QProcess sftp;
    QElapsedTimer timer;
    timer.start();
    sftp.start(u"sftp"_s, {u"-q"_s, u"-D"_s, QString::fromLatin1(kServer), u"-b"_s, u"-"_s});
    if (!sftp.waitForStarted())
        return -1;
    sftp.write(u"put \"%1\" \"%2\"\n"_s.arg(source, target).toLocal8Bit());
    sftp.closeWriteChannel();
    if (!sftp.waitForFinished(-1) || sftp.exitCode() != 0) {
        std::fprintf(stderr, "sftp: %s\n", sftp.readAllStandardError().constData());
        return -1;
    }
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    if (mib <= 0 || runs <= 0) {
        std::fputs("usage: relayon_sftp_bench [SIZE_MIB [RUNS]]\n", stderr);
        return 64;
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(u"source.bin"_s);
    if (!dir.isValid() || !writeSource(source, mib << 20))
        return 1;
    const QByteArray expected = digestOf(source);
    // The layer asks the server to fsync before close; sftp's put does not,
    // so the layer is timed both ways.
    const char *labels[] = {"protocol layer, fsync", "protocol layer", "sftp -b put"};
    double best[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max()};
    const QString target = dir.filePath(u"target.bin"_s);
    for (int run = 0; run < runs; ++run) {
        for (int way = 0; way < 3; ++way) {
            const double seconds = way < 2 ? layerUpload(source, dir.path(), target, way == 0) : sftpUpload(source, target);
            if (seconds < 0 || digestOf(target) != expected) {
                std::fprintf(stderr, "%s: the upload failed or arrived damaged\n", labels[way]);
                return 1;
            }
            best[way] = std::min(best[way], seconds);
            QFile::remove(target);
        }
    }
    std::printf("%lld MiB, best of %d\n", static_cast<long long>(mib), runs);
    for (int way = 0; way < 3; ++way)
        std::printf("  %-22s %7.2f s  %8.1f MiB/s\n", labels[way], best[way], double(mib) / best[way]);
    return 0;
}
