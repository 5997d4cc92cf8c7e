/*
 * Checks how settings are read, written and located, and how they select the interface language
 * and the password key. Settings travel as TIniFile text into TConfig and back to disk, while
 * TAppPaths and TCommandLine decide which files count. Several tests change state shared by the
 * whole process, namely environment variables, the umask and the cipher key. The cipher tests
 * therefore end by applying an empty TIniFile, which brings the built-in key back.
 */
#include "app/Config.h"
#include "app/Language.h"
#include "app/Startup.h"
#include "crypt/PasswordCipher.h"
#include "testsupport/FileModes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(Settings, TaskHistoryMovesKnownEntriesUpAndKeepsFifty)
{
    // Newest entries come first. Adding /t/0 to /t/51 makes 52, so the two oldest, /t/0 and /t/1,
    // drop out and /t/2 is last.
    TTaskHistory history;
    for (int i = 0; i < 52; ++i)
        history.add(u"/t/%1.rlt"_s.arg(i));
    EXPECT_EQ(history.entries().size(), 50);
    EXPECT_EQ(history.first(), u"/t/51.rlt"_s);
    EXPECT_EQ(history.entries().last(), u"/t/2.rlt"_s);
    // This entry is still in the list, so adding it again moves it to the front: the size stays 50
    // and no second copy appears.
    history.add(u"/t/10.rlt"_s);
    EXPECT_EQ(history.entries().size(), 50);
    EXPECT_EQ(history.first(), u"/t/10.rlt"_s);
    EXPECT_EQ(history.entries().count(u"/t/10.rlt"_s), 1);
}

TEST(Settings, ConfigReadsDefaultsSkipsEmptyHistoryEntriesAndKeepsCipherOnRewrite)
{
    // TaskCount=3 covers Task00 to Task02. The empty Task01 is skipped on reading, so two entries
    // remain.
    const TIniFile ini = TIniFile::fromText(
        u"[Config]\nLastDir=/home/u/tasks/\nTaskCount=3\nTask00=/a.rlt\nTask01=\nTask02=/c.rlt\n"_s);
    const TConfig config = TConfig::read(ini, u"/home/u/Documents/"_s);
    EXPECT_EQ(config.history.entries(), (QStringList{u"/a.rlt"_s, u"/c.rlt"_s}));
    EXPECT_EQ(config.lastExe, u"/home/u/tasks/"_s) << "defaults to LastDir";
    EXPECT_EQ(TConfig::read(TIniFile(), u"/docs/"_s).lastDir, u"/docs/"_s);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"relayon.ini"_s);
    // The old file has one section that must survive the rewrite, Cipher, and one that must not,
    // View.
    TIniFile old;
    old.writeString(u"Cipher"_s, u"Mask"_s, u"47"_s);
    old.writeString(u"View"_s, u"Font"_s, u"Mono"_s);
    ASSERT_TRUE(old.save(file));
    ASSERT_TRUE(RewriteSettingsFile(file, config));
    const TIniFile written = ReadSettingsFile(file);
    EXPECT_EQ(written.sectionNames(), (QStringList{u"Unicode"_s, u"Config"_s, u"Cipher"_s}));
    // Entries are numbered anew on writing: /c.rlt was read from Task02 and is stored as Task01,
    // with TaskCount 2.
    EXPECT_EQ(written.readString(u"Config"_s, u"Task01"_s), u"/c.rlt"_s);
    EXPECT_EQ(written.readInteger(u"Config"_s, u"TaskCount"_s, 0), 2);
}

TEST(Settings, LanguageConfigurationFileLocation)
{
    TAppPaths paths;
    paths.programDir = u"/opt/relayon/bin/"_s;
    paths.programName = u"relayon"_s;
    paths.appPath = u"/home/u/.config/relayon/"_s;
    const QString cwd = u"/work"_s;
    struct Case {
        QString ini;
        bool portable;
        QString expected;
    };
    // In portable mode the ini name is taken relative to the program folder and its extension
    // becomes cfg. Otherwise only the folder part of the ini path counts, relative to cwd, and the
    // file is named after the program. So conf/my.ini gives /opt/relayon/bin/conf/my.cfg or
    // /work/conf/relayon.cfg, and a bare my.ini without portable mode falls back to appPath.
    const Case cases[] = {
        {{}, false, u"/home/u/.config/relayon/relayon.cfg"_s},
        {{}, true, u"/opt/relayon/bin/relayon.cfg"_s},
        {u"my.ini"_s, true, u"/opt/relayon/bin/my.cfg"_s},
        {u"conf/my.ini"_s, true, u"/opt/relayon/bin/conf/my.cfg"_s},
        {u"my.ini"_s, false, u"/home/u/.config/relayon/relayon.cfg"_s},
        {u"conf/my.ini"_s, false, u"/work/conf/relayon.cfg"_s},
        {u"/etc/relayon/"_s, false, u"/etc/relayon/relayon.cfg"_s},
        {u"/etc/relayon/x.ini"_s, false, u"/etc/relayon/relayon.cfg"_s},
        {u"%PROGPATH%/lang/"_s, false, u"/opt/relayon/bin/lang/relayon.cfg"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini.toStdString());
        TCommandLine cmd;
        cmd.iniPath = c.ini;
        cmd.portable = c.portable;
        EXPECT_EQ(LanguageConfigFile(cmd, paths, cwd), c.expected);
    }
}

TEST(Settings, LanguageChoiceOrder)
{
    QTemporaryDir dir;
    TAppPaths paths;
    paths.programName = u"relayon"_s;
    // Both folders are the same temporary one, which holds no relayon.cfg yet, so the first two
    // calls have only the locale to go by.
    paths.programDir = paths.appPath = dir.path() + u'/';
    TCommandLine cmd;
    // These three take precedence over LANG, so they are emptied to let LANG decide.
    qputenv("LANGUAGE", "");
    qputenv("LC_ALL", "");
    qputenv("LC_MESSAGES", "");
    qputenv("LANG", "de_AT.UTF-8");
    EXPECT_EQ(ChooseLanguage(cmd, paths, dir.path()), u"de"_s) << "from the locale";
    qputenv("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(ChooseLanguage(cmd, paths, dir.path()), QString()) << "a language the program does not know";

    // LANG still names the unknown language, so the result fr can only come from LangID, whose
    // value fren is reduced to the two-letter code.
    TIniFile cfg;
    cfg.writeString(u"Language"_s, u"LangID"_s, u"fren"_s);
    ASSERT_TRUE(cfg.save(dir.filePath(u"relayon.cfg"_s)));
    EXPECT_EQ(ChooseLanguage(cmd, paths, dir.path()), u"fr"_s) << "the configuration file";
    // The file still says fren, which shows that the command line outranks it.
    cmd.lang = u"en"_s;
    EXPECT_EQ(ChooseLanguage(cmd, paths, dir.path()), u"en"_s) << "the command line first";
    qunsetenv("LANG");
}

TEST(Settings, CipherSectionChangesTheKeyOfStoredPasswords)
{
    // Enciphered under the key in force at the start, the built-in one, and used below to tell
    // which key is active.
    const QString stored = crypt::EncipherPassword("secret");
    ApplyCipherSettings(TIniFile::fromText(u"[Cipher]\nMask=17\n"_s));
    EXPECT_TRUE(crypt::DecipherPassword(stored).isEmpty()) << "another mask, another key";
    EXPECT_EQ(crypt::DecipherPassword(crypt::EncipherPassword("secret")), QByteArray("secret"));
    // The mask 17 of the previous call is not carried over: each call starts again from the
    // built-in key, so the first password can be read once more.
    ApplyCipherSettings(TIniFile::fromText(u"[Cipher]\nKeyText=not hex\n"_s));
    EXPECT_EQ(crypt::DecipherPassword(stored), QByteArray("secret")) << "invalid values keep the built-in key";
    ApplyCipherSettings(TIniFile());
}

TEST(Settings, ACipherKeyWithoutPassphraseLeavesTheBuiltInKey)
{
    ApplyCipherSettings(TIniFile::fromText(u"[Cipher]\nKeyText=00\n"_s));
    // Enciphered while the KeyText setting is applied and deciphered after the reset. The round
    // trip works only if both steps use the same key.
    const QString stored = crypt::EncipherPassword("secret");
    ApplyCipherSettings(TIniFile());
    EXPECT_EQ(crypt::DecipherPassword(stored), QByteArray("secret")) << "stored under the built-in key";
}

// The settings folder holds the cipher key and the communication log: made
// for its owner alone, as is the settings file. What the owner changed
// later stays.
TEST(Settings, SettingsFolderAndFileAreTheOwnersAlone)
{
    // Under umask 022 a plainly created folder gets 0777 & ~022 = 0755, so a mode of 0700 must
    // have been asked for explicitly.
    const test::ScopedUmask umask(022);
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // The config folder does not exist yet, so detect() has to create it as well as the relayon
    // folder inside.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
    const TAppPaths paths = TAppPaths::detect(u"/opt/relayon/bin/relayon"_s);
    const QString folder = home.filePath(u"config/relayon"_s);
    EXPECT_EQ(paths.appPath, folder + u'/');
    EXPECT_EQ(test::ModeOf(folder), 0700);
    EXPECT_EQ(test::ModeOf(home.filePath(u"config"_s)), 0755) << "the parents are made as usual";

    ASSERT_TRUE(RewriteSettingsFile(paths.iniName, TConfig()));
    EXPECT_EQ(test::ModeOf(paths.iniName), 0600);
    // Both modes are loosened by hand, then the rewrite and detect() run again. They must apply
    // the strict modes only to what they create.
    ASSERT_EQ(::chmod(QFile::encodeName(paths.iniName).constData(), 0640), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    ASSERT_TRUE(RewriteSettingsFile(paths.iniName, TConfig()));
    TAppPaths::detect(u"/opt/relayon/bin/relayon"_s);
    EXPECT_EQ(test::ModeOf(paths.iniName), 0640);
    EXPECT_EQ(test::ModeOf(folder), 0750);
    // A null value means the variable was not set, which differs from set but empty, so it is
    // removed instead of being set to nothing.
    if (previous.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
}
