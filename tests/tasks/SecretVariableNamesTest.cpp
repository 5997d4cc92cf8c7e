// A server's secrets are read from variables named after its host. Hosts
// that only look alike, or differ in a hyphen, must never read each other's
// secret; the common names stay as they were.

#include "tasks/ServerSecrets.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

bool isVariableChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// ASCII letters are the only ones whose case a host name ignores.
QString asciiLower(const QString &host)
{
    QString folded = host;
    for (QChar &c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return folded;
}

} // namespace

TEST(SecretVariableNames, LookAlikeHostsGetNamesOfTheirOwn)
{
    const struct {
        QString host;
        QString name;
    } rows[] = {
        {u"files.example.com"_s, u"FILES_EXAMPLE_COM"_s},
        {u"FILES.Example.COM"_s, u"FILES_EXAMPLE_COM"_s}, // the same host
        {u"files-example.com"_s, u"FILES__2D_EXAMPLE_COM"_s},
        {u"files_example.com"_s, u"FILES__5F_EXAMPLE_COM"_s},
        {u"f\u0131les.example.com"_s, u"F__131_LES_EXAMPLE_COM"_s},  // dotless i
        {u"\uFB01les.example.com"_s, u"__FB01_LES_EXAMPLE_COM"_s},   // ligature fi
        {u"\uFF46iles.example.com"_s, u"__FF46_ILES_EXAMPLE_COM"_s}, // fullwidth f
        {u"localho\u017Ft"_s, u"LOCALHO__17F_T"_s},                   // long s
        {u"files.example.com."_s, u"FILES_EXAMPLE_COM__2E_"_s},
        {u"files..example.com"_s, u"FILES__2E___2E_EXAMPLE_COM"_s},
        {u".files.example.com"_s, u"__2E_FILES_EXAMPLE_COM"_s},
        {u"ftp.example.com:2121"_s, u"FTP_EXAMPLE_COM__3A_2121"_s},
        {u"xn--bcher-kva.example"_s, u"XN__2D___2D_BCHER__2D_KVA_EXAMPLE"_s},
        {u"b\u00FCcher.example"_s, u"B__FC_CHER_EXAMPLE"_s},
        {u"\U0001F600.example"_s, u"__1F600___2E_EXAMPLE"_s},
        {u"192.168.1.20"_s, u"192_168_1_20"_s},
        {u"::1"_s, u"__3A___3A_1"_s},
        {u"sftp-host"_s, u"SFTP__2D_HOST"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.host.toStdString());
        EXPECT_EQ(ServerVariableName(row.host), row.name);
        EXPECT_EQ(IsPlainServerName(row.host), !row.name.contains(u"__"_s));
    }
}

// Every host made of these characters, up to four of them: no two that
// differ in more than the case of ASCII letters share a name, and every
// name is one a shell can set.
TEST(SecretVariableNames, DistinctHostsNeverShareAName)
{
    const QStringList alphabet = {u"a"_s, u"A"_s, u"f"_s, u"1"_s,      u"."_s,      u"-"_s,      u"_"_s,
                                  u":"_s, u"\u0131"_s, u"\uFB01"_s, u"\uFF46"_s, u"\u00E9"_s, u"\U0001F600"_s,
                                  u"2D"_s, u"E_"_s};
    QStringList hosts = {QString()};
    QStringList generation = hosts;
    for (int length = 1; length <= 4; ++length) {
        QStringList next;
        for (const QString &prefix : generation)
            for (const QString &c : alphabet)
                next << prefix + c;
        hosts += next;
        generation = next;
    }
    QHash<QString, QString> hostOfName;
    for (const QString &host : hosts) {
        const QString name = ServerVariableName(host);
        ASSERT_TRUE(std::all_of(name.begin(), name.end(), isVariableChar)) << name.toStdString();
        const QString earlier = hostOfName.value(name, asciiLower(host));
        ASSERT_EQ(earlier, asciiLower(host)) << "both named " << name.toStdString();
        hostOfName.insert(name, earlier);
    }
}

// The line of a run that lacks a secret names the variable and, when the
// host's name had to be escaped, how.
TEST(SecretVariableNames, TheMissingSecretLineExplainsAnEscapedName)
{
    TFtpParams par;
    par.Host = u"files.example.com"_s;
    EXPECT_EQ(MissingSecretText(TServerSecret::Password, par),
              u"No password was given for server \"files.example.com\": set the environment variable "
              "RELAYON_PASSWORD_FILES_EXAMPLE_COM"_s);
    par.Host = u"files-example.com"_s;
    const QString line = MissingSecretText(TServerSecret::Password, par);
    EXPECT_TRUE(line.contains(u"RELAYON_PASSWORD_FILES__2D_EXAMPLE_COM (in the name, every character"_s))
        << line.toStdString();
}
