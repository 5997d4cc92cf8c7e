// The relayon executable publishes a whole release over FTPS to every kind
// of server the tests start, each held to TLS 1.2 or to TLS 1.3, with
// explicit and implicit TLS, passive and active data connections. Servers
// differ in which TLS sessions they let a data connection resume: vsftpd
// and ProFTPD take each TLS 1.3 ticket only once, ProFTPD hands out none on
// a resumed upload, and both refuse a data connection that resumes none.

#include "reliability/ReleaseTree.h"

#include <tuple>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// How the client reaches the server's data port.
enum class DataMode { Passive, Active };

using FtpsCase = std::tuple<FtpServerKind, FtpServerTlsVersion, FtpServerTls, DataMode>;

std::string caseName(const ::testing::TestParamInfo<FtpsCase> &info)
{
    const auto [kind, version, tls, data] = info.param;
    std::string name = kind == FtpServerKind::PyFtpd ? "PyFtpd" : kind == FtpServerKind::Vsftpd ? "Vsftpd" : "ProFtpd";
    name += version == FtpServerTlsVersion::Tls12 ? "_Tls12" : "_Tls13";
    name += tls == FtpServerTls::Implicit ? "_Implicit" : "_Explicit";
    name += data == DataMode::Active ? "_Active" : "_Passive";
    return name;
}

class FtpsServers : public ReleaseTree, public ::testing::WithParamInterface<FtpsCase> {
protected:
    void SetUp() override
    {
        ReleaseTree::SetUp();
        if (HasFatalFailure())
            return;
        signWith(m_gpg);
        if (HasFatalFailure())
            return;
        task.CreateChecksumList = true;
    }

    GpgHome m_gpg;
};

} // namespace

// The setup, its checksum files and list, the signatures, the additional
// file and the version files all arrive whole, and the run ends with 0.
TEST_P(FtpsServers, PublishTheWholeRelease)
{
    const auto [kind, version, tls, data] = GetParam();
    FtpTestServer server({.kind = kind, .tls = tls, .tlsVersion = version});
    RELAYON_REQUIRE_FTP_SERVER(server);
    TFtpSettings settings = TaskServerFor(server, 0);
    settings.FtpPar.SecureMode = tls == FtpServerTls::Implicit ? 3 : 2;
    settings.FtpPar.Passive = data == DataMode::Passive;
    publishTo(settings);

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText()) << server.log().toStdString();
    expectReleaseComplete(server.rootDir(), true);
    expectSourcesUntouched();
    for (const QString &name : {releaseName, u"MyAppSetup-4.7.0312.sha256sums"_s}) {
        const QString path = server.rootDir() + u'/' + name;
        EXPECT_EQ(m_gpg.verify(path + u".sig"_s, path), 0) << name.toStdString() << " and its signature";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FtpsServers,
    ::testing::Combine(::testing::Values(FtpServerKind::PyFtpd, FtpServerKind::Vsftpd, FtpServerKind::ProFtpd),
                       ::testing::Values(FtpServerTlsVersion::Tls12, FtpServerTlsVersion::Tls13),
                       ::testing::Values(FtpServerTls::Explicit, FtpServerTls::Implicit),
                       ::testing::Values(DataMode::Passive, DataMode::Active)),
    caseName);
