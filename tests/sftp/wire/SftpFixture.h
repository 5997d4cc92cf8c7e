#pragma once

#include "SftpPeerProcess.h"

#include "sftp/wire/SftpWireClient.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace relayon::test {

// A client talking to a real peer over pipes: OpenSSH's sftp-server in a
// folder of its own, or the scripted peer of ScriptedSftpPeer.py.
class SftpFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts sftp-server in root() with `arguments` added, and the client
    // on its pipes, with `settings`.
    sftp::TSftpStatus startServer(const QStringList &arguments = {}, const sftp::TSftpClientSettings &settings = {});
    // Starts the scripted peer with its mode words.
    sftp::TSftpStatus startScriptedPeer(const QStringList &mode, const sftp::TSftpClientSettings &settings = {});

    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString remote(const QString &name) const { return root() + u'/' + name; }
    QString scratch(const QString &name) const { return m_dir.filePath(name); }
    QString serverLog() const;

    QTemporaryDir m_dir;
    TSftpPeerProcess m_peer;
    std::unique_ptr<sftp::TSftpWireClient> m_client;

private:
    sftp::TSftpStatus startPeer(const QStringList &command, const sftp::TSftpClientSettings &settings);
};

QByteArray ReadWhole(const QString &path);
void WriteWhole(const QString &path, const QByteArray &bytes);
// Bytes that differ from their neighbours, so that a chunk written at the
// wrong offset shows.
QByteArray PatternBytes(qint64 size);

// gtest's view of a status.
::testing::AssertionResult IsOk(const sftp::TSftpStatus &status);

} // namespace relayon::test
