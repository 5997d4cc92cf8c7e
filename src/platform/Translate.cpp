#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libintl.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

constexpr char kDomain[] = "relayon";
constexpr char kDialogsDomain[] = "dialogs";

QString g_language;
// LANGUAGE as it was before a language other than English set it: going back
// to English restores it, so the system's own messages (strerror) follow.
std::optional<QByteArray> g_previousLanguageEnv;
bool g_languageEnvSet = false;

void restoreLanguageEnv()
{
    if (!g_languageEnvSet)
        return;
    if (g_previousLanguageEnv)
        setenv("LANGUAGE", g_previousLanguageEnv->constData(), 1);
    else
        unsetenv("LANGUAGE");
    g_languageEnvSet = false;
}

QString catalogueFile(const QString &language)
{
    return language + u"/LC_MESSAGES/"_s + QString::fromLatin1(kDomain) + u".mo"_s;
}

// A shared locale folder counts only when one of its languages has our
// catalogue; the system's always exists.
bool holdsOurCatalogue(const QString &dir)
{
    const QDir root(dir);
    const QStringList languages = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(languages.begin(), languages.end(),
                       [&root](const QString &language) { return root.exists(catalogueFile(language)); });
}

QString lookUp(const char *domain, const char *msgid)
{
    if (g_language.isEmpty())
        return QString::fromUtf8(msgid);
    return QString::fromUtf8(dgettext(domain, msgid));
}

} // namespace

QString tx(const char *msgid)
{
    return lookUp(kDomain, msgid);
}

QString txd(const char *msgid)
{
    return lookUp(kDialogsDomain, msgid);
}

QString ActiveLanguage()
{
    return g_language.isEmpty() ? u"en"_s : g_language;
}

QString FindCatalogDir(const QString &programDir, const QString &compiledInDir)
{
    for (const QString &dir : {QDir::cleanPath(programDir + u"/../share/locale"_s), compiledInDir})
        if (!dir.isEmpty() && holdsOurCatalogue(dir))
            return dir;
    return programDir + u"/locale"_s;
}

QString DefaultCatalogDir()
{
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return exe.isEmpty() ? u"locale"_s : FindCatalogDir(exe, QStringLiteral(RELAYON_LOCALEDIR));
}

void ActivateLanguage(const QString &language, const QString &catalogDir)
{
    g_language.clear();
    const QString code = language.left(2).toLower();
    if (code.isEmpty() || code == u"en"_s) {
        restoreLanguageEnv();
        return;
    }
    if (!QFileInfo::exists(catalogDir + u'/' + catalogueFile(code)))
        return;
    // gettext takes the language from LANGUAGE, which it ignores while the
    // messages locale is plain "C"; C.UTF-8 is the same but for that.
    if (!g_languageEnvSet) {
        const char *previous = std::getenv("LANGUAGE");
        g_previousLanguageEnv = previous ? std::optional<QByteArray>(previous) : std::nullopt;
        g_languageEnvSet = true;
    }
    setenv("LANGUAGE", code.toLatin1().constData(), 1);
    const char *current = setlocale(LC_MESSAGES, nullptr);
    if (!current || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)
        setlocale(LC_MESSAGES, "C.UTF-8");
    // Binding again also makes gettext forget what it looked up before.
    const QByteArray dir = QFile::encodeName(catalogDir);
    for (const char *domain : {kDomain, kDialogsDomain}) {
        bindtextdomain(domain, dir.constData());
        bind_textdomain_codeset(domain, "UTF-8");
    }
    g_language = code;
}

} // namespace relayon
