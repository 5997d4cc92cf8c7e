#include "platform/SecretStore.h"

#include "testsupport/CoreApp.h"
#include "testsupport/PrivateKeyring.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

constexpr int kTimeoutMs = 20000;

} // namespace

// A password goes in, comes out byte for byte, and is gone after removal;
// another key of the same service is another entry.
TEST(SecretStore, StoresReadsAndRemovesThroughTheSecretService)
{
    RELAYON_IN_PRIVATE_KEYRING(SecretStore, StoresReadsAndRemovesThroughTheSecretService);
    EnsureCoreApp();
    const TSecretStore store(u"relayon-test"_s, kTimeoutMs);
    const QByteArray secret = "p\xE4ss w\xF6rd:1";
    const QString key = u"deploy@ftp.example.org:21"_s;
    const TSecretResult written = store.write(key, secret);
    ASSERT_TRUE(written.ok()) << written.error.toStdString();
    const TSecretResult read = store.read(key);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.secret, secret);
    EXPECT_EQ(store.read(u"deploy@ftp.example.org:2121"_s).kind, TSecretResult::TKind::NotFound);

    EXPECT_TRUE(store.remove(key).ok());
    EXPECT_EQ(store.read(key).kind, TSecretResult::TKind::NotFound);
}

// Without a session bus there is no secret service: every request fails
// with the keyring's reason, soon, and never as "not found".
TEST(SecretStore, WithoutASecretServiceEveryRequestFailsWithAReason)
{
    EnsureCoreApp();
    EnvironmentVariable noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/relayon-test-bus");
    EnvironmentVariable noDisplay("DISPLAY", {});
    const TSecretStore store(u"relayon-test"_s, kTimeoutMs);
    for (const TSecretResult &result :
         {store.write(u"k"_s, "secret"), store.read(u"k"_s), store.remove(u"k"_s)}) {
        EXPECT_EQ(result.kind, TSecretResult::TKind::Failed);
        EXPECT_FALSE(result.error.isEmpty());
    }
}
